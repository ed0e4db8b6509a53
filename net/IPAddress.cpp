/*
 * Stores an address as raw socket bytes and converts it to and from text. Parse has the resolver
 * build the socket address and copies it in; ToString and WithPort pick the IPv4 or IPv6 layout by
 * the stored family.
 */
#include "net/IPAddress.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace net {

IPAddress::IPAddress(const sockaddr* address, socklen_t length) {
    // Capped so that the copy can't run past m_Storage.
    m_Length = std::min<socklen_t>(length, sizeof(m_Storage));
    std::memcpy(&m_Storage, address, m_Length);
}

std::optional<IPAddress> IPAddress::Parse(const std::string& literal) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Restricts getaddrinfo to numeric text, so a host name fails at once without a lookup.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(literal.c_str(), nullptr, &hints, &list) != 0 || !list) return std::nullopt;
    // Copies the bytes before freeaddrinfo releases the list that owns them.
    IPAddress address(list->ai_addr, list->ai_addrlen);
    freeaddrinfo(list);
    return address;
}

std::string IPAddress::ToString() const {
    // Large enough for either family; zeroed, so another family gives an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (Family() == AF_INET) {
        auto* a = reinterpret_cast<const sockaddr_in*>(&m_Storage);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
    } else if (Family() == AF_INET6) {
        auto* a = reinterpret_cast<const sockaddr_in6*>(&m_Storage);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
    }
    return text;
}

sockaddr_storage IPAddress::WithPort(uint16_t port, socklen_t& length) const {
    // Works on a copy, so one address can serve several ports. The port goes in network byte
    // order, and `length` receives the size of the family's own structure.
    sockaddr_storage out = m_Storage;
    if (Family() == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&out)->sin_port = htons(port);
        length = sizeof(sockaddr_in);
    } else {
        reinterpret_cast<sockaddr_in6*>(&out)->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
    }
    return out;
}

}  // namespace net
