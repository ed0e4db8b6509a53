#pragma once
// Writes into one fixed-size byte array at an explicit position. Running out of
// room never fails: it logs and pins the position at the end.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/Debug.h"

namespace net {

class MemoryOutputStream {
public:
    // A zeroed array of `bufferSize` bytes.
    explicit MemoryOutputStream(int32_t bufferSize);
    // Writes into `buffer`; the usable size is `bufferSize`, at most the array's length.
    MemoryOutputStream(std::string buffer, int32_t bufferSize);
    virtual ~MemoryOutputStream() = default;

    void PushByteArray(std::string_view data);

    // The packed native image of a fixed-layout record.
    template <typename T>
    requires std::is_trivially_copyable_v<T>
    void Push(const T& value) {
        if (static_cast<int64_t>(_pos) + static_cast<int64_t>(sizeof(T)) > _bufferSize) {
            engine::Debug::LogError("MemoryOutputStream.Push: Reach Buffer End");
            _pos = _bufferSize;
            return;
        }
        std::memcpy(_buffer.data() + _pos, &value, sizeof(T));
        _pos += static_cast<int32_t>(sizeof(T));
    }

    const std::string& GetBuffer() const { return _buffer; }
    int32_t GetUsedBufferSize() const { return _pos; }
    void Clear() { _pos = 0; }

protected:
    std::string _buffer;
    int32_t _bufferSize = 0;
    int32_t _pos = 0;
};

}  // namespace net
