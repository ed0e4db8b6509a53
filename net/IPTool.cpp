/*
 * Turns a host into one address in three steps: filter out names that must not be looked up,
 * collect the resolver's IPv4 and IPv6 results, then choose by platform. An empty host, a reserved
 * name and an unknown name all end with an empty list and share one error message.
 */
#include "net/IPTool.h"

#include <netdb.h>

#include <vector>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Text.h"

namespace net {

namespace {

bool IsReservedInvalid(std::string_view name) {
    // Case and trailing dots are removed first, so "Foo.INVALID." becomes "foo.invalid" and
    // matches. The suffix includes its dot, so "myinvalid" doesn't match.
    std::string host = engine::ToLowerAscii(name);
    while (!host.empty() && host.back() == '.') host.pop_back();
    constexpr std::string_view suffix = ".invalid";
    return host == "invalid" ||
           (host.size() > suffix.size() &&
            host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
}

}  // namespace

std::optional<IPAddress> IPTool::GetIPAddress(const std::string& host) {
    std::vector<IPAddress> addresses;
    if (!host.empty() && !IsReservedInvalid(host)) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        // Asking for one socket type keeps the resolver from listing the same address once per
        // type.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
        if (rc == 0) {
            for (addrinfo* a = list; a; a = a->ai_next)
                if (a->ai_family == AF_INET || a->ai_family == AF_INET6)
                    addresses.emplace_back(a->ai_addr, a->ai_addrlen);
            freeaddrinfo(list);
        } else if (rc != EAI_NONAME && rc != EAI_NODATA && rc != EAI_FAMILY) {
            engine::Debug::LogException("SocketException",
                                        engine::Format("{0} ({1})", gai_strerror(rc), host));
            return std::nullopt;
        }
    }
    if (addresses.empty()) {
        engine::Debug::LogErrorFormat("GetIPAddress:Dns.GetHostAddresses Error, URL is {0}", host);
        return std::nullopt;
    }
    // Without an IPv6 result the loop finds nothing, and the first address is used as on other
    // platforms.
    if (addresses.size() > 1 &&
        engine::Platform::Instance().platform == engine::RuntimePlatform::IPhonePlayer) {
        for (const auto& a : addresses)
            if (a.IsIPv6()) return a;
    }
    return addresses.front();
}

}  // namespace net
