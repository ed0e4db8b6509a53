#pragma once
// Little-endian value writer over a growable byte buffer. Packet bodies are built
// with it. Owned by one thread; no locking.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace net {

class BufferWriter {
public:
    explicit BufferWriter(int32_t size = 0);
    static std::shared_ptr<BufferWriter> Create(int32_t size) {
        return std::make_shared<BufferWriter>(size);
    }

    // Bytes written since construction or the last Clear.
    int32_t UsedLength() const { return static_cast<int32_t>(m_Position); }
    int32_t GetUsedSize() const { return UsedLength(); }
    // The whole storage: at least GetUsedSize() bytes, possibly more.
    const std::string& GetBuffer() const { return m_Storage; }
    // The written bytes alone.
    std::string_view Data() const { return std::string_view(m_Storage.data(), m_Position); }
    void Clear() { m_Position = 0; }

    void Write(int8_t v) { WriteSByte(v); }
    void Write(uint8_t v) { WriteByte(v); }
    void Write(int16_t v) { WriteShort(v); }
    void Write(uint16_t v) { WriteUShort(v); }
    void Write(int32_t v) { WriteInt(v); }
    void Write(uint32_t v) { WriteUInt(v); }
    void Write(int64_t v) { WriteLong(v); }
    void Write(uint64_t v) { WriteULong(v); }
    void Write(float v) { WriteFloat(v); }
    void Write(double v) { WriteDouble(v); }
    void Write(bool v) { WriteBool(v); }
    void Write(std::string_view bytes) { WriteBytes(bytes); }
    void Write(const char* bytes) = delete;  // raw bytes go through string_view
    void Write(char) = delete;               // say which width is meant
    void Write(std::string_view bytes, int32_t index, int32_t count) {
        WriteBytes(bytes, index, count);
    }

    void WriteSByte(int8_t v) { Put(&v, 1); }
    void WriteByte(uint8_t v) { Put(&v, 1); }
    void WriteShort(int16_t v) { PutLE(static_cast<uint16_t>(v)); }
    void WriteUShort(uint16_t v) { PutLE(v); }
    void WriteInt(int32_t v) { PutLE(static_cast<uint32_t>(v)); }
    void WriteUInt(uint32_t v) { PutLE(v); }
    void WriteLong(int64_t v) { PutLE(static_cast<uint64_t>(v)); }
    void WriteULong(uint64_t v) { PutLE(v); }
    void WriteFloat(float v);
    void WriteDouble(double v);
    void WriteBool(bool v) { WriteByte(v ? 1 : 0); }
    void WriteBytes(std::string_view bytes) { Put(bytes.data(), bytes.size()); }
    // `count` bytes of `bytes` from `index`; throws std::out_of_range outside the array.
    void WriteBytes(std::string_view bytes, int32_t index, int32_t count);

    // Exactly charCount * 2 bytes of UTF-16LE: shorter text is padded with zeros,
    // longer text is cut.
    void WriteUnicodeString(std::string_view str, int32_t charCount);
    void WriteString(std::string_view str, int32_t charCount) {
        WriteUnicodeString(str, charCount);
    }

private:
    void Put(const void* data, size_t size);
    template <typename U>
    void PutLE(U v) {
        unsigned char b[sizeof(U)];
        for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
        Put(b, sizeof(U));
    }

    std::string m_Storage;  // size() is the capacity
    size_t m_Position = 0;
};

}  // namespace net
