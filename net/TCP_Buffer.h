#pragma once
// One received packet as the scripts get it: the header (whose wPacketSize holds
// the body length) and the decoded body. A new buffer owns a new head and no
// body; a received one has a body, empty for a header-only packet.
#include <optional>
#include <string>

#include "net/TCP_Head.h"

namespace net {

class TCP_Buffer {
public:
    TCP_Head Head;
    std::optional<std::string> cbBuffer;
};

}  // namespace net
