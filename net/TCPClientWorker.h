#pragma once
// One TCP connection to a game server: a send thread that writes queued packets
// in batches every 50 ms, a receive thread that reads every 10 ms and cuts the
// stream into whole packets with a message tool, and locked queues between them
// and the caller. Scrambling is the caller's business. Close ends a worker for
// good; a new connection takes a new worker.
//
// Locks: m_TcpClientLocker (the socket and its state), m_SendQueueLocker,
// m_RecvQueueLocker; no operation holds two at once, and no callback runs while
// one is held. The worker's own threads raise OnNetworkDisconnected and
// connectedAction.
//
// Bounds: the receive queue holds at most the setting net.RecvQueueMB (64) of
// bytes; past it the receive thread stops reading, so TCP pushes back on the
// server, and resumes once Recv has drained it. The send queue holds at most
// net.SendQueueMB (16); past it Send refuses the packet with an error line. Both
// connects give up after net.ConnectTimeoutSeconds (10).
//
// Lifetime: the threads work on a core that lives as long as any of them, so the
// worker may be destroyed anywhere, from one of its own callbacks or by a garbage
// collector while a thread waits to post: the destructor closes the connection,
// waits a moment for the threads and leaves those still busy to end on their own.
// Each thread frees its 64 KiB buffer when it ends, and the send thread drops
// what never left: a closed worker that its owner still holds (a script's, until
// the collector runs) keeps only its received packets.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/Variant.h"
#include "net/SocketMsgTool.h"
#include "net/TcpSocket.h"

namespace net {

// Connect or AsyncConnect on a worker that is already connected.
class AlreadyConnectedError : public std::logic_error {
public:
    AlreadyConnectedError() : std::logic_error("Exception. The TcpClient Has Connectted.") {}
};

class TCPClientWorker {
    struct Core;

public:
    static constexpr int32_t MAX_BUFFER_SIZE = 65535;
    // Largest batch (and so largest packet) the send thread writes at once.
    static constexpr int32_t MAX_BATCH_SIZE = 65534;
    // Setting (default false): Send wakes the send thread instead of leaving the
    // packet for its next 50 ms tick.
    static constexpr std::string_view SendWakeOnQueueSetting = "net.SendWakeOnQueue";

    // Frames with the base tool (4-byte length prefix).
    TCPClientWorker();
    explicit TCPClientWorker(std::shared_ptr<const SocketMsgTool> msgHeadLengthTool);
    // Closes the connection; see Lifetime above.
    virtual ~TCPClientWorker();
    TCPClientWorker(const TCPClientWorker&) = delete;
    TCPClientWorker& operator=(const TCPClientWorker&) = delete;

    // Blocking connect; false (logged) on failure. Throws AlreadyConnectedError.
    bool Connect(const std::string& ip, int port);
    // Reports the outcome once through connectedAction: false at once on this thread
    // when the name does not resolve, else later on a connect thread. Throws
    // AlreadyConnectedError.
    void AsyncConnect(const std::string& ip, int port, std::function<void(bool)> connectedAction);
    bool Connected() const;

    // Queues one whole packet; the send thread sends it unchanged. A packet longer
    // than MAX_BATCH_SIZE, or one that would take the queue past net.SendQueueMB,
    // is refused with a logged error: false.
    bool Send(std::string bytes);
    // The oldest received packet, if any.
    std::optional<std::string> Recv();
    void Close();

    void PrintStatisticsInfo() const;
    uint64_t GetTotalSendByteNum() const;
    uint64_t GetTotalReceiveByteNum() const;
    // Bytes waiting in the receive and send queues.
    size_t QueuedReceiveBytes() const;
    size_t QueuedSendBytes() const;

    // Raised on a worker thread when a send or receive fails or the server closes
    // the connection, and after a framing error has closed the worker.
    void SetOnNetworkDisconnected(std::function<void()> callback);
    std::function<void()> GetOnNetworkDisconnected() const;
    void OnNetworkDisconnect();
    // The script function behind OnNetworkDisconnected, when a script set one.
    engine::FunctionPtr m_ScriptOnNetworkDisconnected;

    // Appends bytes as if received and cuts them into packets; returns how many
    // were taken (at most the free room). For a worker without a connection
    // (tests, tools): the receive buffer belongs to the receive thread.
    size_t Feed(std::string_view bytes);

    // Cuts m_RecvBuffer into whole packets and queues them; on a declared length
    // that can never be valid, logs "SplitPackets error.", closes the worker and
    // has OnNetworkDisconnected raised once the cut is over. Runs on the receive
    // thread (and in Feed); call it only on a worker without a connection.
    virtual void SplitPackets();

protected:
    // Owned by the core, so that they outlive the worker while its threads run.
    std::vector<char>& m_RecvBuffer;
    int32_t& m_nRecvBufferSize;
    const std::shared_ptr<const SocketMsgTool> m_SocketMsgTool;

private:
    explicit TCPClientWorker(std::shared_ptr<const SocketMsgTool> tool, std::shared_ptr<Core> core);
    const std::shared_ptr<Core> m_Core;
};

}  // namespace net
