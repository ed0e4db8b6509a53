/*
 * Owns its bytes and reads them forward from _pos up to _bufferSize, which the constructors keep
 * within the array. A read either takes the full size and advances, or takes nothing and moves to
 * the end.
 */
#include "net/MemoryInputStream.h"

#include <algorithm>

namespace net {

MemoryInputStream::MemoryInputStream(std::string buffer, int32_t bufferSize, int32_t startPos)
    : _buffer(std::move(buffer)) {
    _bufferSize = static_cast<int32_t>(
        std::min<int64_t>(std::max(bufferSize, 0), static_cast<int64_t>(_buffer.size())));
    _pos = std::max(startPos, 0);
}

MemoryInputStream::MemoryInputStream(std::string buffer) : _buffer(std::move(buffer)) {
    _bufferSize = static_cast<int32_t>(std::min<size_t>(_buffer.size(), INT32_MAX));
}

std::optional<std::string> MemoryInputStream::PopByteArray(int32_t size) {
    if (size == 0) return std::nullopt;
    if (size < 0) {
        engine::Debug::LogError("MemoryInputStream.PopByteArray: size less than 0");
        return std::nullopt;
    }
    // Added in 64 bits so a large size can't overflow. With 10 bytes and position 8, popping 4
    // fails: the position becomes 10 and the last two bytes are skipped, not returned.
    if (static_cast<int64_t>(_pos) + size > _bufferSize) {
        engine::Debug::LogError("MemoryInputStream.PopByteArray: Reach Buffer End");
        _pos = _bufferSize;
        return std::nullopt;
    }
    std::string out = _buffer.substr(static_cast<size_t>(_pos), static_cast<size_t>(size));
    _pos += size;
    return out;
}

}  // namespace net
