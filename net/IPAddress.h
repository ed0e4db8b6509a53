#pragma once
// An IPv4 or IPv6 address.
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace net {

class IPAddress {
public:
    IPAddress() = default;
    IPAddress(const sockaddr* address, socklen_t length);
    // A numeric literal ("127.0.0.1", "::1"); none for anything else.
    static std::optional<IPAddress> Parse(const std::string& literal);

    int Family() const { return m_Storage.ss_family; }  // AF_INET or AF_INET6
    bool IsIPv6() const { return Family() == AF_INET6; }
    std::string ToString() const;

    // The socket address of this address and `port`.
    sockaddr_storage WithPort(uint16_t port, socklen_t& length) const;

private:
    sockaddr_storage m_Storage{};
    socklen_t m_Length = 0;
};

}  // namespace net
