#pragma once
// Reads from one fixed-size byte array at an explicit position. Running out of
// data never fails: it logs and pins the position at the end.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Debug.h"

namespace net {

class MemoryInputStream {
public:
    // The first `bufferSize` bytes of `buffer` (at most its length), from `startPos`.
    MemoryInputStream(std::string buffer, int32_t bufferSize, int32_t startPos);
    explicit MemoryInputStream(std::string buffer);

    // Nothing for a size of 0, a negative size or a pop past the end.
    std::optional<std::string> PopByteArray(int32_t size);

    // A fixed-layout record from its packed native image; all zero past the end.
    template <typename T>
    requires(std::is_trivially_copyable_v<T>&& std::is_default_constructible_v<T>) T Pop() {
        T value{};
        if (static_cast<int64_t>(_pos) + static_cast<int64_t>(sizeof(T)) <= _bufferSize) {
            std::memcpy(&value, _buffer.data() + _pos, sizeof(T));
            _pos += static_cast<int32_t>(sizeof(T));
        } else {
            engine::Debug::LogError("MemoryInputStream.Pop: Reach Buffer End");
            _pos = _bufferSize;
        }
        return value;
    }

    bool IsEnd() const { return _pos >= _bufferSize; }
    int32_t Position() const { return _pos; }

private:
    std::string _buffer;
    int32_t _bufferSize = 0;
    int32_t _pos = 0;
};

}  // namespace net
