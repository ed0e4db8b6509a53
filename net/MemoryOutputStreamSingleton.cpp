/*
 * Hands out one heap-allocated stream, built on first call and never deleted.
 */
#include "net/MemoryOutputStreamSingleton.h"

namespace net {

MemoryOutputStreamSingleton& MemoryOutputStreamSingleton::GetInstance() {
    static MemoryOutputStreamSingleton* _instance = new MemoryOutputStreamSingleton();
    return *_instance;
}

}  // namespace net
