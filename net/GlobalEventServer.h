#pragma once
// A process-wide event server, created on first use. Like EventServer, it takes no
// lock: use it from one thread.
#include "net/EventServer.h"

namespace net {

class GlobalEventServer {
public:
    static GlobalEventServer& Instance();

    EventServer mEventServer;

private:
    GlobalEventServer() = default;
};

}  // namespace net
