// Packet headers and the ping body from arbitrary bytes: a short input may only
// fail with the end-of-data error.
#include <string_view>

#include "net/CMD_KN_PING.h"
#include "net/EndOfDataError.h"
#include "net/TCP_Head.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        net::TCP_Head head;
        head.UnPack(bytes);
        // What unpacks packs back to the same 8 bytes.
        if (head.Pack() != bytes.substr(0, net::TCP_Head::Size)) __builtin_trap();
    } catch (const net::EndOfDataError&) {
        if (size >= static_cast<size_t>(net::TCP_Head::Size)) __builtin_trap();
    }
    try {
        net::TCP_Info info;
        info.UnPack(bytes);
    } catch (const net::EndOfDataError&) {
    }
    try {
        net::CMD_KN_PING ping;
        ping.UnPack(bytes);
    } catch (const net::EndOfDataError&) {
    }
    return 0;
}
