#pragma once
// Name resolution for the TCP worker.
#include <optional>
#include <string>

#include "net/IPAddress.h"

namespace net {

class IPTool {
public:
    // The address of `host` (a name or a literal) through the system resolver: the
    // first of the list, or on iOS the first IPv6 one when there is one. None, with
    // a logged error, when it does not resolve. Names under the reserved ".invalid"
    // domain never resolve and are not sent to the resolver.
    static std::optional<IPAddress> GetIPAddress(const std::string& host);
};

}  // namespace net
