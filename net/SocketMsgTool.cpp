/*
 * Reads a little-endian length prefix and supplies pass-through scrambling that reports success
 * without touching the buffer.
 */
#include "net/SocketMsgTool.h"

#include "net/EndOfDataError.h"

namespace net {

uint32_t SocketMsgTool::GetMsgLength(std::string_view data, size_t index) const {
    // Testing index first keeps the unsigned subtraction from wrapping to a huge value.
    if (index > data.size() || data.size() - index < 4) throw EndOfDataError();
    const auto* p = reinterpret_cast<const uint8_t*>(data.data() + index);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool SocketMsgTool::Encrypt(std::string&, int32_t) const {
    return true;
}

bool SocketMsgTool::Decrypt(std::string&, int32_t) const {
    return true;
}

}  // namespace net
