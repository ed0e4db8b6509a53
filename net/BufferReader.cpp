#include "net/BufferReader.h"

#include <algorithm>
#include <bit>

#include "engine/Debug.h"
#include "net/EndOfDataError.h"
#include "net/Utf16Text.h"

namespace net {

BufferReader::BufferReader(std::string_view data, std::string buffName)
    : m_Data(data), m_BuffName(std::move(buffName)) {}

BufferReader::BufferReader(std::string_view data, int32_t index, int32_t size, std::string buffName)
    : m_BuffName(std::move(buffName)) {
    size_t start = std::min(static_cast<size_t>(std::max(index, 0)), data.size());
    size_t count = std::min(static_cast<size_t>(std::max(size, 0)), data.size() - start);
    m_Data = data.substr(start, count);
}

std::shared_ptr<BufferReader> BufferReader::Create(std::string data, std::string buffName) {
    auto owned = std::make_shared<const std::string>(std::move(data));
    auto reader = std::make_shared<BufferReader>(std::string_view(*owned), std::move(buffName));
    reader->m_Owned = std::move(owned);
    return reader;
}

void BufferReader::ThrowEndOfData() {
    throw EndOfDataError();
}

float BufferReader::ReadFloat() {
    return std::bit_cast<float>(TakeLE<uint32_t>());
}

double BufferReader::ReadDouble() {
    return std::bit_cast<double>(TakeLE<uint64_t>());
}

bool BufferReader::ReadBool() {
    if (m_Position >= m_Data.size()) ThrowEndOfData();
    return m_Data[m_Position++] != 0;
}

std::string BufferReader::ReadBytes(int32_t size) {
    size_t remaining = m_Data.size() - m_Position;
    if (size < 0 || remaining < static_cast<size_t>(size))
        engine::Debug::LogErrorFormat("BufferReader.ReadBytes：{0}数据越界", m_BuffName);
    if (size <= 0) return {};
    std::string out(static_cast<size_t>(size), '\0');
    size_t n = std::min(remaining, out.size());
    std::copy_n(m_Data.data() + m_Position, n, out.data());
    m_Position += n;
    return out;
}

std::string BufferReader::ReadUnicodeString(int32_t charCount) {
    if (charCount <= 0) return {};
    // As ReadBytes(charCount * 2), without materialising the zero padding: the text
    // ends where the data does.
    size_t want = static_cast<size_t>(charCount) * 2;
    size_t remaining = m_Data.size() - m_Position;
    if (remaining < want)
        engine::Debug::LogErrorFormat("BufferReader.ReadBytes：{0}数据越界", m_BuffName);
    size_t n = std::min(remaining, want);
    std::string_view bytes = m_Data.substr(m_Position, n);
    m_Position += n;
    if (n % 2 == 0) return DecodeUtf16(bytes);
    // The zero fill completes the last code unit.
    std::string padded(bytes);
    padded.push_back('\0');
    return DecodeUtf16(padded);
}

}  // namespace net
