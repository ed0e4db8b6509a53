#pragma once
// One TCP connection to a game server: a send thread that writes queued packets
// in batches every 50 ms, a receive thread that reads every 10 ms and cuts the
// stream into whole packets with a message tool, and locked queues between them
// and the caller. Scrambling is the caller's business. Close ends a worker for
// good; a new connection takes a new worker.
//
// Locks: m_TcpClientLocker (the socket and its state), m_SendQueueLocker,
// m_RecvQueueLocker; no operation holds two at once. The worker's own threads
// raise OnNetworkDisconnected and connectedAction: those callbacks must only post
// to the main thread (ThreadCommunicationEventServer), and must not destroy the
// worker.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/SocketMsgTool.h"
#include "net/TcpSocket.h"

namespace net {

// Connect or AsyncConnect on a worker that is already connected.
class AlreadyConnectedError : public std::logic_error {
public:
    AlreadyConnectedError() : std::logic_error("Exception. The TcpClient Has Connectted.") {}
};

class TCPClientWorker {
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
    // Closes the connection and waits for the worker's threads.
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
    // than MAX_BATCH_SIZE is refused with a logged error.
    void Send(std::string bytes);
    // The oldest received packet, if any.
    std::optional<std::string> Recv();
    void Close();

    void PrintStatisticsInfo() const;
    uint64_t GetTotalSendByteNum() const { return m_TotalSendBytesNum; }
    uint64_t GetTotalReceiveByteNum() const { return m_TotalReceiveBytesNum; }

    // Raised on a worker thread when a send or receive fails or the server closes
    // the connection, and after a framing error has closed the worker.
    void SetOnNetworkDisconnected(std::function<void()> callback);
    std::function<void()> GetOnNetworkDisconnected() const;
    void OnNetworkDisconnect();

    // Appends bytes as if received and cuts them into packets; returns how many
    // were taken (at most the free room). For a worker without a connection
    // (tests, tools): the receive buffer belongs to the receive thread.
    size_t Feed(std::string_view bytes);

protected:
    // Cuts m_RecvBuffer into whole packets and queues them; on a declared length
    // that can never be valid, logs "SplitPackets error." and closes the worker.
    virtual void SplitPackets();

    std::vector<char> m_RecvBuffer;
    int32_t m_nRecvBufferSize = 0;
    const std::shared_ptr<const SocketMsgTool> m_SocketMsgTool;

private:
    void RunLoop(void (TCPClientWorker::*step)(), std::binary_semaphore& wake,
                 std::chrono::milliseconds pause);
    void SendLoop();
    void ReceiveLoop();
    // The socket while connected, or null (takes the socket lock briefly).
    std::shared_ptr<TcpSocket> ConnectedSocket();
    void DoSend();
    void DoReceive();
    void ConnectCallback(std::shared_ptr<TcpSocket> socket, const IPAddress& address, uint16_t port,
                         std::function<void(bool)> connectedAction);
    // Resolves `ip` and makes the configured socket (the caller holds m_TcpClientLocker).
    std::shared_ptr<TcpSocket> MakeSocket(const std::string& ip, int port, IPAddress& address);
    void StartReceiveThread();  // under m_TcpClientLocker
    void LostConnection(TcpSocket& socket, const std::exception& error);
    // Releases the send thread's pause once, however often it is called before
    // the thread takes it.
    void WakeSendThread();

    mutable std::mutex m_TcpClientLocker;
    std::mutex m_SendQueueLocker;
    std::mutex m_RecvQueueLocker;

    std::shared_ptr<TcpSocket> m_Socket;            // under m_TcpClientLocker
    std::function<void()> m_OnNetworkDisconnected;  // under m_TcpClientLocker
    std::deque<std::string> m_SendQueue;            // under m_SendQueueLocker
    std::deque<std::string> m_RecvQueue;            // under m_RecvQueueLocker
    std::vector<char> m_SendBuffer;                 // send thread only

    std::atomic<bool> m_RunningSwitch{true};
    // The loops' pauses; Close releases them so that the threads end at once.
    std::binary_semaphore m_SendWake{0};
    std::binary_semaphore m_ReceiveWake{0};
    std::atomic<bool> m_SendWakePending{false};  // m_SendWake released, not yet taken
    const bool m_SendWakeOnQueue;
    std::atomic<uint64_t> m_TotalSendBytesNum{0};
    std::atomic<uint64_t> m_TotalReceiveBytesNum{0};

    std::thread m_SendThread;
    std::thread m_ReceiveThread;                // started under m_TcpClientLocker
    std::vector<std::thread> m_ConnectThreads;  // under m_TcpClientLocker
};

}  // namespace net
