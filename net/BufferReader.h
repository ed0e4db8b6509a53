#pragma once
// Little-endian value reader over bytes read in place. Packet bodies are parsed
// with it. Owned by one thread; no locking.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace net {

class BufferReader {
public:
    // Reads `data` in place: the bytes must outlive the reader.
    explicit BufferReader(std::string_view data, std::string buffName = {});
    // `size` bytes of `data` from `index` (clamped to the array).
    BufferReader(std::string_view data, int32_t index, int32_t size, std::string buffName = {});
    // A reader that keeps its own copy of the bytes (for callers that hand them
    // over), named `buffName` in its bounds messages.
    static std::shared_ptr<BufferReader> Create(std::string data, std::string buffName = {});

    int32_t Length() const { return static_cast<int32_t>(m_Data.size()); }
    int32_t Position() const { return static_cast<int32_t>(m_Position); }
    const std::string& BuffName() const { return m_BuffName; }

    // Single bytes: 255 (-1 signed) at the end of the data, without failing.
    int8_t ReadSByte() { return static_cast<int8_t>(NextByte()); }
    uint8_t ReadByte() { return NextByte(); }
    // Wider values throw EndOfDataError when fewer bytes remain than their width.
    int16_t ReadShort() { return static_cast<int16_t>(TakeLE<uint16_t>()); }
    uint16_t ReadUShort() { return TakeLE<uint16_t>(); }
    int32_t ReadInt() { return static_cast<int32_t>(TakeLE<uint32_t>()); }
    uint32_t ReadUInt() { return TakeLE<uint32_t>(); }
    int64_t ReadLong() { return static_cast<int64_t>(TakeLE<uint64_t>()); }
    uint64_t ReadULong() { return TakeLE<uint64_t>(); }
    float ReadFloat();
    double ReadDouble();
    bool ReadBool();  // any non-zero byte is true

    void Read(int8_t& v) { v = ReadSByte(); }
    void Read(uint8_t& v) { v = ReadByte(); }
    void Read(int16_t& v) { v = ReadShort(); }
    void Read(uint16_t& v) { v = ReadUShort(); }
    void Read(int32_t& v) { v = ReadInt(); }
    void Read(uint32_t& v) { v = ReadUInt(); }
    void Read(int64_t& v) { v = ReadLong(); }
    void Read(uint64_t& v) { v = ReadULong(); }
    void Read(float& v) { v = ReadFloat(); }
    void Read(double& v) { v = ReadDouble(); }
    void Read(bool& v) { v = ReadBool(); }

    // Always `size` bytes: past the end of the data, logs the bounds message and
    // fills the rest with zeros. A negative size reads nothing.
    std::string ReadBytes(int32_t size);
    // charCount UTF-16LE code units (past the end of the data the bytes read as
    // zeros, as ReadBytes fills them), as UTF-8 text up to the first NUL.
    std::string ReadUnicodeString(int32_t charCount);
    std::string ReadString(int32_t charCount) { return ReadUnicodeString(charCount); }

private:
    uint8_t NextByte() {
        if (m_Position >= m_Data.size()) return 255;
        return static_cast<uint8_t>(m_Data[m_Position++]);
    }
    template <typename U>
    U TakeLE() {
        if (m_Data.size() - m_Position < sizeof(U)) ThrowEndOfData();
        U v = 0;
        for (size_t i = 0; i < sizeof(U); ++i)
            v |= static_cast<U>(static_cast<uint8_t>(m_Data[m_Position + i])) << (8 * i);
        m_Position += sizeof(U);
        return v;
    }
    [[noreturn]] static void ThrowEndOfData();

    std::shared_ptr<const std::string> m_Owned;  // set by Create
    std::string_view m_Data;
    size_t m_Position = 0;
    std::string m_BuffName;
};

}  // namespace net
