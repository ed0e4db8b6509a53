// Unscrambling arbitrary packets never reads or writes outside them, and what the
// server side scrambles the client restores exactly, with a passing check.
#include <cstdlib>
#include <string>

#include "net/MahjongSocketMsgTool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const net::PacketByteMaps maps = net::PacketByteMaps::Default();
    static const net::MahjongSocketMsgTool client(maps);
    static const net::MahjongSocketMsgTool server = net::MahjongSocketMsgTool::ServerSide(maps);
    std::string packet(reinterpret_cast<const char*>(data), size);
    // The declared size may differ from the array's: it is clamped.
    int32_t declared = size > 2 ? static_cast<int32_t>(data[0]) * 300 : static_cast<int32_t>(size);
    std::string received = packet;
    client.Decrypt(received, declared);
    if (received.size() != size) std::abort();

    std::string wire = packet;
    bool encoded = server.Encrypt(wire, static_cast<int32_t>(size));
    if (encoded != (size >= 4)) std::abort();
    if (!encoded) return 0;
    if (!client.Decrypt(wire, static_cast<int32_t>(size))) std::abort();
    if (wire.compare(4, std::string::npos, packet, 4, std::string::npos) != 0) std::abort();
    return 0;
}
