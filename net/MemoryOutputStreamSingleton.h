#pragma once
// One shared 4096-byte output stream for the life of the process.
#include "net/MemoryOutputStream.h"

namespace net {

class MemoryOutputStreamSingleton : public MemoryOutputStream {
public:
    static constexpr int32_t DefaultSize = 4096;
    // Created on first use; owned by one thread, like every buffer.
    static MemoryOutputStreamSingleton& GetInstance();

private:
    MemoryOutputStreamSingleton() : MemoryOutputStream(DefaultSize) {}
};

}  // namespace net
