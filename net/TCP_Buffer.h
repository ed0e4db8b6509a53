#pragma once
// One received packet as the scripts get it: the header (whose wPacketSize holds
// the body length) and the decoded body.
#include <string>

#include "net/TCP_Head.h"

namespace net {

class TCP_Buffer {
public:
    TCP_Head Head;
    std::string cbBuffer;
};

}  // namespace net
