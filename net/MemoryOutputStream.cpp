/*
 * Copies data into an array that never grows, advancing _pos up to _bufferSize. Clear only rewinds
 * the position, so old bytes stay until they are overwritten.
 */
#include "net/MemoryOutputStream.h"

#include <algorithm>

namespace net {

MemoryOutputStream::MemoryOutputStream(int32_t bufferSize)
    : _buffer(static_cast<size_t>(std::max(bufferSize, 0)), '\0'),
      _bufferSize(std::max(bufferSize, 0)) {}

MemoryOutputStream::MemoryOutputStream(std::string buffer, int32_t bufferSize)
    : _buffer(std::move(buffer)) {
    // The usable size may be smaller than the array; bytes beyond it are left untouched.
    _bufferSize = static_cast<int32_t>(
        std::min<int64_t>(std::max(bufferSize, 0), static_cast<int64_t>(_buffer.size())));
}

void MemoryOutputStream::PushByteArray(std::string_view data) {
    // An exact fit is accepted. In 8 bytes at position 6, pushing 2 succeeds, but pushing 3 copies
    // nothing and moves the position to 8.
    if (static_cast<int64_t>(_pos) + static_cast<int64_t>(data.size()) > _bufferSize) {
        engine::Debug::LogError("MemoryOutputStream.PushByteArray: Reach Buffer End");
        _pos = _bufferSize;
        return;
    }
    std::memcpy(_buffer.data() + _pos, data.data(), data.size());
    _pos += static_cast<int32_t>(data.size());
}

}  // namespace net
