#include "net/TCPClientWorker.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

#include "data/NumberParser.h"
#include "engine/Debug.h"
#include "engine/Settings.h"
#include "net/Callback.h"
#include "net/IPTool.h"
#include "net/ThreadCommunicationEventServer.h"

namespace net {

using engine::Debug;
using namespace std::chrono_literals;

namespace {

constexpr auto kSendPause = 50ms;
constexpr auto kReceivePause = 10ms;
// How long the destructor waits for the threads before leaving them to end alone.
constexpr auto kJoinWait = 500ms;

// One MB is 1048576 bytes, so 0.5 becomes 524288. Zero and negative settings give the fallback, so
// they cannot switch a limit off.
size_t MegabytesSetting(const char* name, double fallback) {
    double mb = engine::Settings::Instance().GetNumber(name, fallback);
    if (mb <= 0) mb = fallback;
    return static_cast<size_t>(mb * 1024 * 1024);
}

// Worker threads never log an escaping error themselves: the main thread does.
void PostErrorRecord(const std::exception& e) {
    std::string type = DemangledTypeName(typeid(e));
    std::string message = e.what();
    ThreadCommunicationEventServer::DoAction(
        [type, message] { Debug::LogException(type, message); });
}

bool ReadSendWakeOnQueue() {
    auto value = engine::Settings::Instance().Get(TCPClientWorker::SendWakeOnQueueSetting);
    if (!value) return false;
    try {
        return Custom::NumberParser::ParseBool(*value);
    } catch (const std::exception&) {
        Debug::LogErrorFormat("Setting {0} = \"{1}\" is not true or false; false is used",
                              TCPClientWorker::SendWakeOnQueueSetting, *value);
        return false;
    }
}

// A pause that Wake cuts short (and that remembers a wake given before it).
class Pause {
public:
    void Wait(std::chrono::milliseconds length) {
        std::unique_lock lock(m_Mutex);
        // The predicate ignores spurious wakeups and returns at once if the flag is already set.
        // Clearing the flag afterwards uses up the wake, so several wakes before one Wait shorten
        // just that one.
        m_Cv.wait_for(lock, length, [this] { return m_Woken; });
        m_Woken = false;
    }
    void Wake() {
        {
            std::lock_guard lock(m_Mutex);
            m_Woken = true;
        }
        m_Cv.notify_all();
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Woken = false;
};

// Packets oldest first. Unlike a std::deque it holds no memory while empty, and
// it gives back its room once a long queue has drained: a worker that has ended
// costs little while its owner keeps it.
class PacketQueue {
public:
    bool empty() const { return m_Head == m_Items.size(); }
    std::string& front() { return m_Items[m_Head]; }
    void push_back(std::string packet) { m_Items.push_back(std::move(packet)); }
    void pop_front() {
        std::string().swap(m_Items[m_Head++]);
        if (m_Head == m_Items.size()) {
            if (m_Items.capacity() > kKeptRoom)
                Release();
            else
                m_Items.clear();
            m_Head = 0;
        } else if (m_Head >= kKeptRoom && m_Head * 2 >= m_Items.size()) {
            m_Items.erase(m_Items.begin(), m_Items.begin() + static_cast<ptrdiff_t>(m_Head));
            m_Head = 0;
        }
    }
    void Release() {
        std::vector<std::string>().swap(m_Items);
        m_Head = 0;
    }

private:
    static constexpr size_t kKeptRoom = 1024;
    std::vector<std::string> m_Items;
    size_t m_Head = 0;
};

}  // namespace

// Everything the threads touch; it lives as long as the worker or any thread.
struct TCPClientWorker::Core {
    Core()
        : recvLimit(MegabytesSetting("net.RecvQueueMB", 64)),
          sendLimit(MegabytesSetting("net.SendQueueMB", 16)),
          connectTimeout(engine::Settings::Instance().GetNumber("net.ConnectTimeoutSeconds", 10)),
          sendWakeOnQueue(ReadSendWakeOnQueue()) {}

    mutable std::mutex tcpClientLocker;
    std::mutex sendQueueLocker;
    mutable std::mutex recvQueueLocker;

    std::shared_ptr<TcpSocket> socket;            // under tcpClientLocker
    std::function<void()> onNetworkDisconnected;  // under tcpClientLocker
    bool receiveStarted = false;                  // under tcpClientLocker
    PacketQueue sendQueue;                        // under sendQueueLocker
    size_t sendQueueBytes = 0;                    // under sendQueueLocker
    PacketQueue recvQueue;                        // under recvQueueLocker
    size_t recvQueueBytes = 0;                    // under recvQueueLocker
    // Each thread's buffer exists while the thread has a connection to serve, so a
    // closed worker that its owner keeps (a script's, until the collector runs)
    // holds no buffers.
    std::vector<char> sendBuffer;  // send thread only
    std::vector<char> recvBuffer;  // receive thread only (Feed without one)
    int32_t recvSize = 0;          // receive thread only

    const size_t recvLimit;
    const size_t sendLimit;
    const double connectTimeout;
    const bool sendWakeOnQueue;  // Send wakes the send thread (else its 50 ms tick takes it)

    std::atomic<bool> running{true};
    std::atomic<bool> recvPaused{false};
    std::atomic<bool> splitFailed{false};
    Pause sendWake, receiveWake;
    std::atomic<uint64_t> totalSend{0};
    std::atomic<uint64_t> totalReceive{0};

    // The worker while it lives: the receive thread cuts packets through it.
    std::mutex ownerMutex;
    // ownerMutex is held during a cut, which takes recvQueueLocker and, through Close,
    // tcpClientLocker. Code holding either of those must not take ownerMutex, or two threads could
    // deadlock.
    TCPClientWorker* owner = nullptr;

    // Threads still running, for the destructor's wait. The threads are detached
    // from the start, so that each one's stack goes as soon as it ends, not when a
    // worker that its owner keeps is destroyed at last.
    std::mutex exitMutex;
    std::condition_variable exited;
    int liveThreads = 0;

    // ---- run by the threads, on the core only ----

    // Counts a thread from its start to its end, and marks it as this core's.
    struct Running {
        explicit Running(Core& c) : core(c) { t_Core = &c; }
        ~Running() {
            {
                std::lock_guard lock(core.exitMutex);
                --core.liveThreads;
            }
            core.exited.notify_all();
        }
        Core& core;
    };
    // The core whose thread this is, if any.
    static inline thread_local const Core* t_Core = nullptr;

    // Starts a counted, detached thread.
    template <typename... Args>
    void StartThread(Args&&... args) {
        {
            std::lock_guard lock(exitMutex);
            ++liveThreads;
        }
        try {
            std::thread(std::forward<Args>(args)...).detach();
        } catch (...) {
            std::lock_guard lock(exitMutex);
            --liveThreads;
            throw;
        }
    }

    // The returned shared_ptr keeps the socket object alive during a read or write even when Close
    // drops the Core's reference, and the lock is not held meanwhile.
    std::shared_ptr<TcpSocket> ConnectedSocket() {
        std::lock_guard lock(tcpClientLocker);
        if (!socket || !socket->Connected()) return nullptr;
        return socket;
    }

    // The callback is copied under the lock and called after its release, so it may itself call
    // Connect or Close, which take the same non-recursive mutex.
    void RaiseDisconnect() {
        std::function<void()> callback;
        {
            std::lock_guard lock(tcpClientLocker);
            callback = onNetworkDisconnected;
        }
        if (callback) callback();
    }

    bool HasDisconnectCallback() const {
        std::lock_guard lock(tcpClientLocker);
        return static_cast<bool>(onNetworkDisconnected);
    }

    void LostConnection(TcpSocket& s, const std::exception& error) {
        {
            // The owner hears of the loss through its callback: no fault of the run.
            engine::ReportedToGame told(HasDisconnectCallback());
            Debug::LogException(error);
        }
        // Both threads may see the same loss; only the first reports it.
        if (s.MarkDisconnected()) RaiseDisconnect();
    }

    static void Loop(const std::shared_ptr<Core>& core, void (Core::*step)(), void (Core::*ended)(),
                     Pause Core::*wake, std::chrono::milliseconds pause) {
        Running counted(*core);
        while (core->running) {
            try {
                ((*core).*step)();
            } catch (const std::exception& e) {
                PostErrorRecord(e);
                break;
            }
            ((*core).*wake).Wait(pause);
        }
        ((*core).*ended)();
    }

    // What a thread leaves behind when it ends: nothing it alone would use again.
    void SendEnded() {
        std::vector<char>().swap(sendBuffer);
        std::lock_guard lock(sendQueueLocker);
        sendQueue.Release();  // never to be sent
        sendQueueBytes = 0;
    }
    void ReceiveEnded() {
        std::vector<char>().swap(recvBuffer);
        recvSize = 0;
    }

    void StartReceiveThread(const std::shared_ptr<Core>& self) {  // under tcpClientLocker
        if (receiveStarted) return;
        receiveStarted = true;
        StartThread(&Core::Loop, self, &Core::DoReceive, &Core::ReceiveEnded, &Core::receiveWake,
                    kReceivePause);
    }

    void DoSend() {
        std::shared_ptr<TcpSocket> s = ConnectedSocket();
        if (!s) return;
        if (sendBuffer.empty()) sendBuffer.resize(MAX_BUFFER_SIZE);
        size_t batch = 0;
        {
            std::lock_guard lock(sendQueueLocker);
            while (!sendQueue.empty()) {
                const std::string& packet = sendQueue.front();
                if (batch + packet.size() > static_cast<size_t>(MAX_BATCH_SIZE)) break;
                std::memcpy(sendBuffer.data() + batch, packet.data(), packet.size());
                batch += packet.size();
                sendQueueBytes -= packet.size();
                sendQueue.pop_front();
            }
        }
        if (batch == 0) return;
        try {
            totalSend += s->Send(sendBuffer.data(), batch);
        } catch (const std::exception& e) {
            // A socket shut down by Close ends quietly; anything else is a lost connection.
            if (!s->IsClosed()) LostConnection(*s, e);
        }
        std::memset(sendBuffer.data(), 0, batch);
    }

    // The receive ended because Close shut the socket (a Disconnect, a reconnect,
    // the quit): the end asked for, not an error.
    static void LogClosed() { Debug::Log("tcp close"); }

    void DoReceive() {
        std::shared_ptr<TcpSocket> s = ConnectedSocket();
        if (!s) return;
        // A full queue stops the reading: TCP pushes back until Recv drains it.
        {
            std::lock_guard lock(recvQueueLocker);
            if (recvQueueBytes >= recvLimit) {
                if (!recvPaused.exchange(true))
                    Debug::LogWarningFormat(
                        "TCPClientWorker: {0} bytes wait in the receive queue (setting "
                        "net.RecvQueueMB); reading pauses until they are taken",
                        recvQueueBytes);
                return;
            }
        }
        if (recvBuffer.empty()) recvBuffer.resize(MAX_BUFFER_SIZE);
        int32_t room = MAX_BUFFER_SIZE - recvSize;
        if (room <= 0) {
            Debug::LogWarning("buffer not enough");
        } else {
            size_t n = 0;
            try {
                n = s->Receive(recvBuffer.data() + recvSize, static_cast<size_t>(room));
                if (n == 0 && !s->IsClosed())
                    throw SocketError("recv: the server closed the connection", 0);
            } catch (const std::exception& e) {
                if (s->IsClosed())
                    LogClosed();
                else
                    LostConnection(*s, e);
                return;
            }
            if (n == 0) {
                LogClosed();
                return;
            }
            recvSize += static_cast<int32_t>(n);
            totalReceive += n;
        }
        {
            std::lock_guard lock(ownerMutex);
            if (!owner) return;  // the worker is gone: nobody takes packets any more
            owner->SplitPackets();
        }
        if (splitFailed.exchange(false)) RaiseDisconnect();
    }

    void ConnectCallback(const std::shared_ptr<Core>& self, const std::shared_ptr<TcpSocket>& s,
                         IPAddress address, uint16_t port,
                         const std::function<void(bool)>& connectedAction) {
        Running counted(*this);
        try {
            s->Connect(address, port, running, connectTimeout);
            {
                std::lock_guard lock(tcpClientLocker);
                StartReceiveThread(self);
            }
            if (connectedAction) connectedAction(true);
        } catch (const std::exception& e) {
            {
                // connectedAction(false) tells the owner: no fault of the run.
                engine::ReportedToGame told(static_cast<bool>(connectedAction));
                Debug::LogError("TCPClientWorker.ConnectCallback:连接服务器失败");
                Debug::LogException(e);
            }
            if (connectedAction) connectedAction(false);
        }
    }

    // Resolves `ip` and makes the configured socket (the caller holds tcpClientLocker).
    std::shared_ptr<TcpSocket> MakeSocket(const std::string& ip, int port, IPAddress& address) {
        if (!running) throw SocketError("the worker is closed", 0);
        // Checked here because the callers narrow the port to uint16_t, where 65536 would silently
        // become 0.
        if (port < 0 || port > 65535)
            throw std::out_of_range("port " + std::to_string(port) + " is outside 0..65535");
        auto resolved = IPTool::GetIPAddress(ip);
        if (!resolved) throw SocketError("no address for host " + ip, 0);
        address = *resolved;
        auto created = TcpSocket::Create(address.Family());
        created->SetReceiveBufferSize(MAX_BUFFER_SIZE);
        created->SetNoDelay(true);
        return created;
    }
};

TCPClientWorker::TCPClientWorker() : TCPClientWorker(std::make_shared<SocketMsgTool>()) {}

TCPClientWorker::TCPClientWorker(std::shared_ptr<const SocketMsgTool> msgHeadLengthTool)
    : TCPClientWorker(std::move(msgHeadLengthTool), std::make_shared<Core>()) {}

TCPClientWorker::TCPClientWorker(std::shared_ptr<const SocketMsgTool> tool,
                                 std::shared_ptr<Core> core)
    : m_RecvBuffer(core->recvBuffer),
      m_nRecvBufferSize(core->recvSize),
      m_SocketMsgTool(tool ? std::move(tool) : std::make_shared<SocketMsgTool>()),
      m_Core(std::move(core)) {
    m_Core->owner = this;
    Debug::Log("Init AsynSend");
    Debug::LogFormat("Start AsynSend: {0}", m_Core->running.load());
    m_Core->StartThread(&Core::Loop, m_Core, &Core::DoSend, &Core::SendEnded, &Core::sendWake,
                        kSendPause);
}

TCPClientWorker::~TCPClientWorker() {
    Close();
    {
        std::lock_guard lock(m_Core->ownerMutex);
        m_Core->owner = nullptr;
    }
    // Destroyed from one of the worker's own threads (a callback): that one goes on
    // alone. A thread that waits to post, or sits in a callback, ends on its own later.
    const int self = Core::t_Core == m_Core.get() ? 1 : 0;
    std::unique_lock lock(m_Core->exitMutex);
    m_Core->exited.wait_for(lock, kJoinWait, [&] { return m_Core->liveThreads <= self; });
}

bool TCPClientWorker::Connect(const std::string& ip, int port) {
    Core& c = *m_Core;
    std::lock_guard lock(c.tcpClientLocker);
    if (c.socket && c.socket->Connected()) throw AlreadyConnectedError();
    try {
        IPAddress address;
        auto socket = c.MakeSocket(ip, port, address);
        c.socket = socket;
        socket->Connect(address, static_cast<uint16_t>(port), c.running, c.connectTimeout);
        c.StartReceiveThread(m_Core);
        return true;
    } catch (const std::exception& e) {
        engine::ReportedToGame told;  // the caller gets false
        Debug::LogErrorFormat("TCPClientWorker.Connect:连接服务器{0}失败", ip);
        Debug::LogException(e);
        return false;
    }
}

void TCPClientWorker::AsyncConnect(const std::string& ip, int port,
                                   std::function<void(bool)> connectedAction) {
    Core& c = *m_Core;
    {
        std::lock_guard lock(c.tcpClientLocker);
        if (c.socket && c.socket->Connected()) throw AlreadyConnectedError();
        // A failure here (the resolver's records too) reaches the owner as
        // connectedAction(false): no fault of the run.
        engine::ReportedToGame told(static_cast<bool>(connectedAction));
        try {
            IPAddress address;
            auto socket = c.MakeSocket(ip, port, address);
            c.socket = socket;
            c.StartThread(&Core::ConnectCallback, m_Core.get(), m_Core, socket, address,
                          static_cast<uint16_t>(port), std::move(connectedAction));
            return;
        } catch (const std::exception& e) {
            Debug::LogErrorFormat("TCPClientWorker.AsyncConnect:连接服务器{0}失败", ip);
            Debug::LogException(e);
        }
    }
    if (connectedAction) connectedAction(false);
}

bool TCPClientWorker::Connected() const {
    std::lock_guard lock(m_Core->tcpClientLocker);
    return m_Core->socket && m_Core->socket->Connected();
}

bool TCPClientWorker::Send(std::string bytes) {
    if (bytes.size() > static_cast<size_t>(MAX_BATCH_SIZE)) {
        Debug::LogErrorFormat(
            "TCPClientWorker.Send: a packet of {0} bytes is longer than {1} bytes and was dropped",
            bytes.size(), MAX_BATCH_SIZE);
        return false;
    }
    Core& c = *m_Core;
    const size_t size = bytes.size();
    size_t queued = 0;
    bool accepted = false;
    {
        std::lock_guard lock(c.sendQueueLocker);
        queued = c.sendQueueBytes;
        if (queued + size <= c.sendLimit) {
            c.sendQueueBytes += size;
            c.sendQueue.push_back(std::move(bytes));
            accepted = true;
        }
    }
    if (accepted) {
        if (c.sendWakeOnQueue) c.sendWake.Wake();
        return true;
    }
    Debug::LogErrorFormat(
        "TCPClientWorker.Send: {0} bytes wait to be sent (setting net.SendQueueMB); a packet of "
        "{1} bytes was refused",
        queued, size);
    return false;
}

std::optional<std::string> TCPClientWorker::Recv() {
    Core& c = *m_Core;
    std::string packet;
    {
        std::lock_guard lock(c.recvQueueLocker);
        if (c.recvQueue.empty()) return std::nullopt;
        packet = std::move(c.recvQueue.front());
        c.recvQueue.pop_front();
        c.recvQueueBytes -= packet.size();
        // The order of the tests matters: the flag must not be cleared while the queue is still at
        // its limit, or the later call that makes room would not wake the reader.
        if (c.recvQueueBytes >= c.recvLimit || !c.recvPaused.exchange(false)) return packet;
    }
    c.receiveWake.Wake();  // room again: reading resumes now
    return packet;
}

// Joins nothing, so a worker thread or SplitPackets may call it. A second call finds no socket and
// running already false, and does nothing.
void TCPClientWorker::Close() {
    Core& c = *m_Core;
    // The switch first: it also ends a connect that is still waiting.
    bool wasRunning = c.running.exchange(false);
    std::shared_ptr<TcpSocket> socket;
    {
        std::lock_guard lock(c.tcpClientLocker);
        socket = std::move(c.socket);
    }
    if (socket) socket->Shutdown();
    if (wasRunning) {
        c.sendWake.Wake();
        c.receiveWake.Wake();
    }
}

void TCPClientWorker::PrintStatisticsInfo() const {
    Debug::LogFormat("Total Send Byte:{0}, Total Receive Byte:{1}", m_Core->totalSend.load(),
                     m_Core->totalReceive.load());
}

uint64_t TCPClientWorker::GetTotalSendByteNum() const {
    return m_Core->totalSend;
}

uint64_t TCPClientWorker::GetTotalReceiveByteNum() const {
    return m_Core->totalReceive;
}

// Counts packets cut and not yet taken; bytes of an unfinished packet in the receive buffer are
// not included.
size_t TCPClientWorker::QueuedReceiveBytes() const {
    std::lock_guard lock(m_Core->recvQueueLocker);
    return m_Core->recvQueueBytes;
}

size_t TCPClientWorker::QueuedSendBytes() const {
    std::lock_guard lock(m_Core->sendQueueLocker);
    return m_Core->sendQueueBytes;
}

// RaiseDisconnect calls a copy, so the previous callback may still run after this returns.
void TCPClientWorker::SetOnNetworkDisconnected(std::function<void()> callback) {
    std::lock_guard lock(m_Core->tcpClientLocker);
    m_Core->onNetworkDisconnected = std::move(callback);
}

std::function<void()> TCPClientWorker::GetOnNetworkDisconnected() const {
    std::lock_guard lock(m_Core->tcpClientLocker);
    return m_Core->onNetworkDisconnected;
}

void TCPClientWorker::OnNetworkDisconnect() {
    m_Core->RaiseDisconnect();
}

size_t TCPClientWorker::Feed(std::string_view bytes) {
    if (m_RecvBuffer.empty()) m_RecvBuffer.resize(MAX_BUFFER_SIZE);
    size_t room = static_cast<size_t>(MAX_BUFFER_SIZE - m_nRecvBufferSize);
    size_t n = std::min(room, bytes.size());
    std::memcpy(m_RecvBuffer.data() + m_nRecvBufferSize, bytes.data(), n);
    m_nRecvBufferSize += static_cast<int32_t>(n);
    m_Core->totalReceive += n;
    SplitPackets();
    if (m_Core->splitFailed.exchange(false)) OnNetworkDisconnect();
    return n;
}

// With the base tool, take 15 bytes holding a 10-byte packet and the first 5 of an 8-byte one. The
// loop cuts 10, leaving offset 10 and size 5, stops because 5 < 8, and the 5 bytes move to the
// front for the next read.
void TCPClientWorker::SplitPackets() {
    const uint32_t head = static_cast<uint32_t>(m_SocketMsgTool->MsgHeadLength());
    size_t offset = 0;
    std::vector<std::string> packets;
    try {
        std::optional<uint32_t> badLength;
        // A packet no longer than its head (header only) is complete as it stands.
        while (m_nRecvBufferSize > 0 && static_cast<uint32_t>(m_nRecvBufferSize) >= head) {
            uint32_t length = 0;
            try {
                // The view ends at the last received byte: offset grows by what the size loses, so
                // their sum stays the same and stale bytes beyond it are left out.
                std::string_view data(m_RecvBuffer.data(),
                                      offset + static_cast<size_t>(m_nRecvBufferSize));
                length = m_SocketMsgTool->GetMsgLength(data, offset);
            } catch (const std::exception& e) {
                Debug::LogException(e);
                break;
            }
            // A length below the head cannot advance; one above the buffer can never
            // be completed.
            if (length < head || length > static_cast<uint32_t>(MAX_BUFFER_SIZE) || length == 0) {
                // Noted rather than thrown here, so that the valid packets cut before it are still
                // queued below.
                badLength = length;
                break;
            }
            if (static_cast<uint32_t>(m_nRecvBufferSize) < length) break;
            packets.emplace_back(m_RecvBuffer.data() + offset, length);
            m_nRecvBufferSize -= static_cast<int32_t>(length);
            offset += length;
        }
        if (!packets.empty()) {
            std::lock_guard lock(m_Core->recvQueueLocker);
            for (auto& p : packets) {
                m_Core->recvQueueBytes += p.size();
                m_Core->recvQueue.push_back(std::move(p));
            }
        }
        if (badLength)
            throw std::length_error(engine::Format("declared packet length {0} is outside {1}..{2}",
                                                   *badLength, head, MAX_BUFFER_SIZE));
        if (offset > 0 && m_nRecvBufferSize > 0)
            std::memmove(m_RecvBuffer.data(), m_RecvBuffer.data() + offset,
                         static_cast<size_t>(m_nRecvBufferSize));
    } catch (const std::exception& e) {
        Debug::LogException(e);
        Debug::LogError("SplitPackets error.");
        // After a failed cut the next packet boundary is unknown, so the rest of the buffer is
        // dropped.
        m_nRecvBufferSize = 0;
        Close();
        // The connection is gone: the owner is told, as a lost connection is, once
        // the cut is over (no callback runs from inside it).
        m_Core->splitFailed = true;
    }
}

}  // namespace net
