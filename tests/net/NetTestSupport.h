#pragma once
// Shared by the networking tests: waiting while the thread bridge drains, and
// packets with a plain header.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "net/TCP_Head.h"
#include "net/ThreadCommunicationEventServer.h"

namespace nettest {

// Polls `done`, draining the thread bridge as the main thread's frames do;
// false when `limit` passes first.
template <typename P>
bool WaitFor(P done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        net::ThreadCommunicationEventServer::DrainQueue();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// A packet of `body` under a plain header with the command ids.
inline std::string Plain(uint16_t mainId, uint16_t subId, std::string_view body) {
    net::TCP_Head head;
    head.CommandInfo.main_id = mainId;
    head.CommandInfo.sub_id = subId;
    head.TCPInfo.wPacketSize = static_cast<uint16_t>(net::TCP_Head::Size + body.size());
    return head.Pack() + std::string(body);
}

}  // namespace nettest
