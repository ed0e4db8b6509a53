#include "net/TCPClientWorker.h"

#include <algorithm>
#include <chrono>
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

void JoinOrDetach(std::thread& t) {
    if (!t.joinable()) return;
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

}  // namespace

TCPClientWorker::TCPClientWorker() : TCPClientWorker(std::make_shared<SocketMsgTool>()) {}

TCPClientWorker::TCPClientWorker(std::shared_ptr<const SocketMsgTool> msgHeadLengthTool)
    : m_RecvBuffer(MAX_BUFFER_SIZE),
      m_SocketMsgTool(msgHeadLengthTool ? std::move(msgHeadLengthTool)
                                        : std::make_shared<SocketMsgTool>()),
      m_SendBuffer(MAX_BUFFER_SIZE),
      m_SendWakeOnQueue(ReadSendWakeOnQueue()) {
    Debug::Log("Init AsynSend");
    Debug::LogFormat("Start AsynSend: {0}", m_RunningSwitch.load());
    m_SendThread = std::thread(&TCPClientWorker::SendLoop, this);
}

TCPClientWorker::~TCPClientWorker() {
    Close();
    std::vector<std::thread> connects;
    {
        std::lock_guard lock(m_TcpClientLocker);
        connects = std::move(m_ConnectThreads);
    }
    for (auto& t : connects) JoinOrDetach(t);
    JoinOrDetach(m_ReceiveThread);
    JoinOrDetach(m_SendThread);
}

std::shared_ptr<TcpSocket> TCPClientWorker::MakeSocket(const std::string& ip, int port,
                                                       IPAddress& address) {
    if (!m_RunningSwitch) throw SocketError("the worker is closed", 0);
    if (port < 0 || port > 65535)
        throw std::out_of_range("port " + std::to_string(port) + " is outside 0..65535");
    auto resolved = IPTool::GetIPAddress(ip);
    if (!resolved) throw SocketError("no address for host " + ip, 0);
    address = *resolved;
    auto socket = TcpSocket::Create(address.Family());
    socket->SetReceiveBufferSize(MAX_BUFFER_SIZE);
    socket->SetNoDelay(true);
    return socket;
}

bool TCPClientWorker::Connect(const std::string& ip, int port) {
    std::lock_guard lock(m_TcpClientLocker);
    if (m_Socket && m_Socket->Connected()) throw AlreadyConnectedError();
    try {
        IPAddress address;
        auto socket = MakeSocket(ip, port, address);
        m_Socket = socket;
        socket->Connect(address, static_cast<uint16_t>(port), m_RunningSwitch);
        StartReceiveThread();
        return true;
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("TCPClientWorker.Connect:连接服务器{0}失败", ip);
        Debug::LogException(e);
        return false;
    }
}

void TCPClientWorker::AsyncConnect(const std::string& ip, int port,
                                   std::function<void(bool)> connectedAction) {
    {
        std::lock_guard lock(m_TcpClientLocker);
        if (m_Socket && m_Socket->Connected()) throw AlreadyConnectedError();
        try {
            IPAddress address;
            auto socket = MakeSocket(ip, port, address);
            m_Socket = socket;
            m_ConnectThreads.emplace_back([this, socket, address, port, connectedAction] {
                ConnectCallback(socket, address, static_cast<uint16_t>(port), connectedAction);
            });
            return;
        } catch (const std::exception& e) {
            Debug::LogErrorFormat("TCPClientWorker.AsyncConnect:连接服务器{0}失败", ip);
            Debug::LogException(e);
        }
    }
    if (connectedAction) connectedAction(false);
}

void TCPClientWorker::ConnectCallback(std::shared_ptr<TcpSocket> socket, const IPAddress& address,
                                      uint16_t port, std::function<void(bool)> connectedAction) {
    try {
        socket->Connect(address, port, m_RunningSwitch);
        {
            std::lock_guard lock(m_TcpClientLocker);
            StartReceiveThread();
        }
        if (connectedAction) connectedAction(true);
    } catch (const std::exception& e) {
        Debug::LogError("TCPClientWorker.ConnectCallback:连接服务器失败");
        Debug::LogException(e);
        if (connectedAction) connectedAction(false);
    }
}

void TCPClientWorker::StartReceiveThread() {
    if (!m_ReceiveThread.joinable())
        m_ReceiveThread = std::thread(&TCPClientWorker::ReceiveLoop, this);
}

bool TCPClientWorker::Connected() const {
    std::lock_guard lock(m_TcpClientLocker);
    return m_Socket && m_Socket->Connected();
}

void TCPClientWorker::Send(std::string bytes) {
    if (bytes.size() > static_cast<size_t>(MAX_BATCH_SIZE)) {
        Debug::LogErrorFormat(
            "TCPClientWorker.Send: a packet of {0} bytes is longer than {1} bytes and was dropped",
            bytes.size(), MAX_BATCH_SIZE);
        return;
    }
    {
        std::lock_guard lock(m_SendQueueLocker);
        m_SendQueue.push_back(std::move(bytes));
    }
    if (m_SendWakeOnQueue) WakeSendThread();
}

void TCPClientWorker::WakeSendThread() {
    if (!m_SendWakePending.exchange(true)) m_SendWake.release();
}

std::optional<std::string> TCPClientWorker::Recv() {
    std::lock_guard lock(m_RecvQueueLocker);
    if (m_RecvQueue.empty()) return std::nullopt;
    std::string packet = std::move(m_RecvQueue.front());
    m_RecvQueue.pop_front();
    return packet;
}

void TCPClientWorker::Close() {
    // The switch first: it also ends a connect that is still waiting.
    bool wasRunning = m_RunningSwitch.exchange(false);
    std::shared_ptr<TcpSocket> socket;
    {
        std::lock_guard lock(m_TcpClientLocker);
        socket = std::move(m_Socket);
    }
    if (socket) socket->Shutdown();
    if (wasRunning) {
        WakeSendThread();
        m_ReceiveWake.release();
    }
}

void TCPClientWorker::PrintStatisticsInfo() const {
    Debug::LogFormat("Total Send Byte:{0}, Total Receive Byte:{1}", m_TotalSendBytesNum.load(),
                     m_TotalReceiveBytesNum.load());
}

void TCPClientWorker::SetOnNetworkDisconnected(std::function<void()> callback) {
    std::lock_guard lock(m_TcpClientLocker);
    m_OnNetworkDisconnected = std::move(callback);
}

std::function<void()> TCPClientWorker::GetOnNetworkDisconnected() const {
    std::lock_guard lock(m_TcpClientLocker);
    return m_OnNetworkDisconnected;
}

void TCPClientWorker::OnNetworkDisconnect() {
    auto callback = GetOnNetworkDisconnected();
    if (callback) callback();
}

void TCPClientWorker::LostConnection(TcpSocket& socket, const std::exception& error) {
    Debug::LogException(error);
    // Both threads may see the same loss; only the first reports it.
    if (socket.MarkDisconnected()) OnNetworkDisconnect();
}

// One worker thread: a step, then a pause that Close cuts short, while running.
void TCPClientWorker::RunLoop(void (TCPClientWorker::*step)(), std::binary_semaphore& wake,
                              std::chrono::milliseconds pause) {
    while (m_RunningSwitch) {
        try {
            (this->*step)();
        } catch (const std::exception& e) {
            PostErrorRecord(e);
            return;
        }
        if (wake.try_acquire_for(pause) && &wake == &m_SendWake) m_SendWakePending = false;
    }
}

void TCPClientWorker::SendLoop() {
    RunLoop(&TCPClientWorker::DoSend, m_SendWake, kSendPause);
}

void TCPClientWorker::ReceiveLoop() {
    RunLoop(&TCPClientWorker::DoReceive, m_ReceiveWake, kReceivePause);
}

std::shared_ptr<TcpSocket> TCPClientWorker::ConnectedSocket() {
    std::lock_guard lock(m_TcpClientLocker);
    if (!m_Socket || !m_Socket->Connected()) return nullptr;
    return m_Socket;
}

void TCPClientWorker::DoSend() {
    std::shared_ptr<TcpSocket> socket = ConnectedSocket();
    if (!socket) return;
    size_t batch = 0;
    {
        std::lock_guard lock(m_SendQueueLocker);
        while (!m_SendQueue.empty()) {
            const std::string& packet = m_SendQueue.front();
            if (batch + packet.size() > static_cast<size_t>(MAX_BATCH_SIZE)) break;
            std::memcpy(m_SendBuffer.data() + batch, packet.data(), packet.size());
            batch += packet.size();
            m_SendQueue.pop_front();
        }
    }
    if (batch == 0) return;
    try {
        m_TotalSendBytesNum += socket->Send(m_SendBuffer.data(), batch);
    } catch (const std::exception& e) {
        // A socket shut down by Close ends quietly; anything else is a lost connection.
        if (!socket->IsClosed()) LostConnection(*socket, e);
    }
    std::memset(m_SendBuffer.data(), 0, batch);
}

void TCPClientWorker::DoReceive() {
    std::shared_ptr<TcpSocket> socket = ConnectedSocket();
    if (!socket) return;
    int32_t room = MAX_BUFFER_SIZE - m_nRecvBufferSize;
    if (room <= 0) {
        Debug::LogWarning("buffer not enough");
    } else {
        size_t n = 0;
        try {
            n = socket->Receive(m_RecvBuffer.data() + m_nRecvBufferSize, static_cast<size_t>(room));
            if (n == 0 && !socket->IsClosed())
                throw SocketError("recv: the server closed the connection", 0);
        } catch (const std::exception& e) {
            if (socket->IsClosed())
                Debug::LogError("tcp close");
            else
                LostConnection(*socket, e);
            return;
        }
        if (n == 0) {
            Debug::LogError("tcp close");
            return;
        }
        m_nRecvBufferSize += static_cast<int32_t>(n);
        m_TotalReceiveBytesNum += n;
    }
    SplitPackets();
}

size_t TCPClientWorker::Feed(std::string_view bytes) {
    size_t room = static_cast<size_t>(MAX_BUFFER_SIZE - m_nRecvBufferSize);
    size_t n = std::min(room, bytes.size());
    std::memcpy(m_RecvBuffer.data() + m_nRecvBufferSize, bytes.data(), n);
    m_nRecvBufferSize += static_cast<int32_t>(n);
    m_TotalReceiveBytesNum += n;
    SplitPackets();
    return n;
}

void TCPClientWorker::SplitPackets() {
    const uint32_t head = static_cast<uint32_t>(m_SocketMsgTool->MsgHeadLength());
    size_t offset = 0;
    std::vector<std::string> packets;
    try {
        std::optional<uint32_t> badLength;
        while (m_nRecvBufferSize > static_cast<int32_t>(head)) {
            uint32_t length = 0;
            try {
                std::string_view data(m_RecvBuffer.data(),
                                      offset + static_cast<size_t>(m_nRecvBufferSize));
                length = m_SocketMsgTool->GetMsgLength(data, offset);
            } catch (const std::exception& e) {
                Debug::LogException(e);
                break;
            }
            // A length below the head cannot advance; one above the buffer can never
            // be completed.
            if (length < head || length > static_cast<uint32_t>(MAX_BUFFER_SIZE)) {
                badLength = length;
                break;
            }
            if (static_cast<uint32_t>(m_nRecvBufferSize) < length) break;
            packets.emplace_back(m_RecvBuffer.data() + offset, length);
            m_nRecvBufferSize -= static_cast<int32_t>(length);
            offset += length;
        }
        if (!packets.empty()) {
            std::lock_guard lock(m_RecvQueueLocker);
            for (auto& p : packets) m_RecvQueue.push_back(std::move(p));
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
        m_nRecvBufferSize = 0;
        Close();
        // The connection is gone: tell the owner, as a lost connection does.
        OnNetworkDisconnect();
    }
}

}  // namespace net
