/*
 * Builds the one instance on first call and never destroys it.
 */
#include "net/GlobalEventServer.h"

namespace net {

GlobalEventServer& GlobalEventServer::Instance() {
    static GlobalEventServer* mInstance = new GlobalEventServer();
    return *mInstance;
}

}  // namespace net
