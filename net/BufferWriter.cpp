#include "net/BufferWriter.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "net/Utf16Text.h"

namespace net {

BufferWriter::BufferWriter(int32_t size)
    : m_Storage(static_cast<size_t>(std::max(size, 0)), '\0') {}

void BufferWriter::Put(const void* data, size_t size) {
    if (size == 0) return;
    size_t end = m_Position + size;
    if (end > m_Storage.size()) {
        size_t grown = std::max<size_t>(std::max<size_t>(m_Storage.size() * 2, 256), end);
        m_Storage.resize(grown, '\0');
    }
    std::memcpy(m_Storage.data() + m_Position, data, size);
    m_Position = end;
}

void BufferWriter::WriteFloat(float v) {
    PutLE(std::bit_cast<uint32_t>(v));
}

void BufferWriter::WriteDouble(double v) {
    PutLE(std::bit_cast<uint64_t>(v));
}

void BufferWriter::WriteBytes(std::string_view bytes, int32_t index, int32_t count) {
    if (index < 0 || count < 0 ||
        static_cast<size_t>(index) + static_cast<size_t>(count) > bytes.size())
        throw std::out_of_range("BufferWriter.WriteBytes: index and count outside the array");
    Put(bytes.data() + index, static_cast<size_t>(count));
}

void BufferWriter::WriteUnicodeString(std::string_view str, int32_t charCount) {
    WriteBytes(EncodeFixedUtf16(str, charCount));
}

}  // namespace net
