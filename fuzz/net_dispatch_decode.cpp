// One packet as the server's stream delivers it, decoded the way the connection
// manager's Dispatch does (unscramble, header, body with its length), and its
// body read as a ping reply. Whatever the bytes, the body is the packet minus
// the header and the header's length field holds the body's length.
#include <cstdlib>
#include <string>

#include "engine/Debug.h"
#include "net/NetManager.h"
#include "net/TCP_Head.h"
#include "net/ThreadCommunicationEventServer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (engine::Debug::SetConsoleEnabled(false), true);
    (void)quiet;
    static auto manager = net::NetManager::Create();
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::shared_ptr<net::TCP_Buffer> buffer = net::NetManager::DecodePacket(bytes);
    if (size < static_cast<size_t>(net::TCP_Head::Size)) {
        if (buffer) std::abort();
        return 0;
    }
    if (!buffer || !buffer->cbBuffer || buffer->cbBuffer->size() != size - net::TCP_Head::Size ||
        buffer->Head.TCPInfo.wPacketSize != static_cast<uint16_t>(buffer->cbBuffer->size()))
        std::abort();
    manager->DealPingFromServer(*buffer);
    net::ThreadCommunicationEventServer::DrainQueue();  // the ping panel's post
    return 0;
}
