#include "net/NetManager.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <stdexcept>
#include <thread>

#include "data/SystemConfig.h"
#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "net/CMD_KN_PING.h"
#include "net/NetCommands.h"
#include "net/PacketByteMaps.h"
#include "net/SystemTimer.h"
#include "net/TCP_Head.h"
#include "net/ThreadCommunicationEventServer.h"
#include "net/TimeManager.h"

namespace net {

using engine::Debug;
using Bridge = ThreadCommunicationEventServer;

namespace {

// Destroys retired workers on a thread of its own (started when one is retired,
// ending when none is left). A worker's destructor joins its threads, which may
// be waiting to post to the thread bridge; the main thread may hold the bridge's
// lock (a script that reconnects from a posted callback), so no worker is
// destroyed there. The reaper lives as long as the process.
class WorkerReaper {
public:
    static WorkerReaper& Instance() {
        static WorkerReaper* reaper = new WorkerReaper();
        return *reaper;
    }

    void Add(std::shared_ptr<TCPClientWorker> worker) {
        std::lock_guard lock(m_Lock);
        m_Retired.push_back(std::move(worker));
        if (!m_ThreadAlive) {
            m_ThreadAlive = true;
            std::thread([this] { Run(); }).detach();
        }
    }

    void WaitIdle() {
        std::unique_lock lock(m_Lock);
        m_Done.wait(lock, [this] { return !m_ThreadAlive; });
    }

private:
    WorkerReaper() = default;

    void Run() {
        std::unique_lock lock(m_Lock);
        while (!m_Retired.empty()) {
            std::deque<std::shared_ptr<TCPClientWorker>> batch;
            batch.swap(m_Retired);
            lock.unlock();
            batch.clear();  // the last owner usually: the destructors run here
            lock.lock();
        }
        m_ThreadAlive = false;
        m_Done.notify_all();
    }

    std::mutex m_Lock;
    std::condition_variable m_Done;
    std::deque<std::shared_ptr<TCPClientWorker>> m_Retired;
    bool m_ThreadAlive = false;
};

// The bridge runs everything the connections post; it must exist to drain.
void EnsureBridge() {
    if (!Bridge::HasInstance()) Bridge::Instance();
}

bool IsPing(const TCP_Head& head) {
    return head.CommandInfo.main_id == static_cast<uint16_t>(MAIN_CMD::MDM_KN_COMMAND) &&
           head.CommandInfo.sub_id == static_cast<uint16_t>(MDM_KN_COMMAND::SUB_KN_PING_TIME);
}

void ShowPingOnPanel(int64_t ping) {
    if (NetManager::ShowPing)
        NetManager::ShowPing(ping);
    else
        Debug::LogFormat("Ping:{0}ms", ping);
}

}  // namespace

std::shared_ptr<NetManager> NetManager::Create() {
    return std::make_shared<NetManager>();
}

NetManager::~NetManager() {
    std::shared_ptr<TCPClientWorker> worker;
    {
        std::lock_guard lock(m_WorkerLock);
        worker = std::move(m_TCPClientWorker);
    }
    if (worker) Retire(std::move(worker));
}

const std::shared_ptr<const MahjongSocketMsgTool>& NetManager::MsgTool() {
    static const std::shared_ptr<const MahjongSocketMsgTool> tool =
        std::make_shared<MahjongSocketMsgTool>(PacketByteMaps::FromSettings());
    return tool;
}

std::shared_ptr<TCPClientWorker> NetManager::Worker() const {
    std::lock_guard lock(m_WorkerLock);
    return m_TCPClientWorker;
}

std::shared_ptr<TCPClientWorker> NetManager::SharedWorker() const {
    std::shared_ptr<TCPClientWorker> worker = Worker();
    if (!worker) return nullptr;
    TCPClientWorker* raw = worker.get();
    return std::shared_ptr<TCPClientWorker>(raw,
                                            [keep = std::move(worker)](TCPClientWorker*) mutable {
                                                WorkerReaper::Instance().Add(std::move(keep));
                                            });
}

void NetManager::Retire(std::shared_ptr<TCPClientWorker> worker) {
    if (!worker) return;
    try {
        worker->SetOnNetworkDisconnected(nullptr);
        worker->Close();
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
    WorkerReaper::Instance().Add(std::move(worker));
}

void NetManager::FlushRetiredWorkers() {
    SystemTimer::WaitIdle();
    WorkerReaper::Instance().WaitIdle();
}

void NetManager::AsyncConnect(const std::string& ip, int port, ConnectedAction connectedAction,
                              DisconnectedAction networkDisconnectedAction) {
    std::shared_ptr<NetManager> self = weak_from_this().lock();
    if (!self) {
        Debug::LogError("NetManager.AsyncConnect: the manager was not made by NetManager.Create");
        return;
    }
    EnsureBridge();
    std::shared_ptr<TCPClientWorker> worker =
        WorkerFactory ? WorkerFactory() : std::make_shared<TCPClientWorker>(MsgTool());
    if (!worker) {
        Debug::LogError("NetManager.AsyncConnect: no worker was made");
        return;
    }
    std::shared_ptr<TCPClientWorker> old;
    {
        std::lock_guard lock(m_WorkerLock);
        old = std::exchange(m_TCPClientWorker, worker);
    }
    ++m_Generation;
    Retire(std::move(old));

    // Only an action the scripts gave is posted: the worker then knows the game
    // hears of a failed connect or a lost connection, and its records of them are
    // no fault of the run.
    if (networkDisconnectedAction)
        worker->SetOnNetworkDisconnected(
            [networkDisconnectedAction = std::move(networkDisconnectedAction)] {
                Bridge::DoAction([networkDisconnectedAction] { networkDisconnectedAction(); });
            });
    m_ListNetManager.push_back(self);
    std::function<void(bool)> result;
    if (connectedAction)
        result = [connectedAction = std::move(connectedAction)](bool ok) {
            Bridge::DoAction([connectedAction](bool flag) { connectedAction(flag); }, ok);
        };
    try {
        worker->AsyncConnect(ip, port, std::move(result));
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

void NetManager::Send(std::string bytes) {
    try {
        if (bytes.size() < static_cast<size_t>(TCP_Head::Size))
            throw std::length_error(
                engine::Format("NetManager.Send: a packet of {0} bytes is shorter than the "
                               "{1}-byte header; dropped",
                               bytes.size(), TCP_Head::Size));
        if (bytes.size() > static_cast<size_t>(TCPClientWorker::MAX_BATCH_SIZE))
            throw std::length_error(engine::Format(
                "NetManager.Send: a packet of {0} bytes is longer than {1} bytes; dropped",
                bytes.size(), TCPClientWorker::MAX_BATCH_SIZE));
        std::shared_ptr<TCPClientWorker> worker = Worker();
        if (!worker)
            throw std::logic_error(
                "NetManager.Send: no connection (AsyncConnect first); the packet is dropped");
        MsgTool()->Encrypt(bytes, static_cast<int32_t>(bytes.size()));
        worker->Send(std::move(bytes));
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

void NetManager::Send(int64_t wMainCmdID, int64_t wSubCmdID,
                      std::optional<std::string_view> buffer) {
    Send(wMainCmdID, wSubCmdID, buffer, buffer ? static_cast<int64_t>(buffer->size()) : 0);
}

void NetManager::Send(int64_t wMainCmdID, int64_t wSubCmdID, std::optional<std::string_view> buffer,
                      int64_t wSize) {
    size_t body = 0;
    if (buffer) {
        if (wSize < 0 || static_cast<uint64_t>(wSize) > buffer->size()) {
            Debug::LogErrorFormat(
                "NetManager.Send: size {0} is outside the buffer of {1} bytes; the packet is "
                "dropped",
                wSize, buffer->size());
            return;
        }
        body = static_cast<size_t>(wSize);
    }
    const size_t length = static_cast<size_t>(TCP_Head::Size) + body;
    if (length > static_cast<size_t>(TCPClientWorker::MAX_BATCH_SIZE)) {
        Debug::LogErrorFormat(
            "NetManager.Send: a body of {0} bytes makes a packet longer than {1} bytes; dropped",
            body, TCPClientWorker::MAX_BATCH_SIZE);
        return;
    }
    TCP_Head head;
    head.CommandInfo.main_id = static_cast<uint16_t>(wMainCmdID);
    head.CommandInfo.sub_id = static_cast<uint16_t>(wSubCmdID);
    head.TCPInfo.wPacketSize = static_cast<uint16_t>(length);
    std::string packet = head.Pack();
    if (body) packet.append(buffer->data(), body);
    Send(std::move(packet));
}

void NetManager::SendBuffWriter(int64_t wMainCmdID, int64_t wSubCmdID, const BufferWriter* writer) {
    if (!writer) return Send(wMainCmdID, wSubCmdID, std::nullopt, 0);
    Send(wMainCmdID, wSubCmdID, writer->Data(), writer->GetUsedSize());
}

std::shared_ptr<TCP_Buffer> NetManager::DecodePacket(std::string& bytes) {
    auto buffer = std::make_shared<TCP_Buffer>();
    if (!DecodePacket(bytes, *buffer)) return nullptr;
    return buffer;
}

bool NetManager::DecodePacket(std::string& bytes, TCP_Buffer& into) {
    if (bytes.size() < static_cast<size_t>(TCP_Head::Size)) return false;
    // The check's result is not acted on: the packet is delivered either way.
    MsgTool()->Decrypt(bytes, static_cast<int32_t>(bytes.size()));
    into.Head.UnPack(bytes);
    bytes.erase(0, TCP_Head::Size);
    into.Head.TCPInfo.wPacketSize = static_cast<uint16_t>(bytes.size());
    into.cbBuffer = std::move(bytes);
    return true;
}

void NetManager::Dispatch() {
    // By index: a handler may connect, disconnect or close everything meanwhile.
    for (size_t i = 0; i < m_ListNetManager.size(); ++i) {
        std::shared_ptr<NetManager> manager = m_ListNetManager[i];
        std::shared_ptr<TCPClientWorker> worker = manager->Worker();
        if (!worker || !worker->Connected()) continue;
        manager->DeliverFrame(worker, manager->m_Generation);
        // Replaced by a handler: never the last owner here (see WorkerReaper).
        if (manager->Worker() != worker) Retire(std::move(worker));
    }
}

void NetManager::DeliverFrame(const std::shared_ptr<TCPClientWorker>& worker, uint64_t generation) {
    std::shared_ptr<NetManager> self = shared_from_this();
    // Each packet of the frame is decoded into this one buffer (its body taking
    // the received bytes): the hook copies what it keeps.
    TCP_Buffer buffer;
    for (uint16_t n = 0; n < MAX_PACKETS_PER_FRAME; ++n) {
        std::optional<std::string> bytes = worker->Recv();
        if (!bytes || bytes->empty()) break;
        const size_t size = bytes->size();
        if (!DecodePacket(*bytes, buffer)) {
            Debug::LogWarningFormat(
                "NetManager.Dispatch: a packet of {0} bytes is shorter than the {1}-byte header; "
                "dropped",
                size, TCP_Head::Size);
            continue;
        }
        try {
            if (IsPing(buffer.Head))
                DealPingFromServer(buffer);
            else if (DispatchSocketMsg)
                DispatchSocketMsg(self, buffer);
            else
                NoteUndelivered(buffer.Head);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
        // A handler replaced or closed this connection: the rest is not for the scripts.
        if (m_Generation != generation) break;
    }
}

namespace {
// NoteUndelivered has spoken (until CloseAll).
std::atomic<bool> g_UndeliveredSaid{false};
}  // namespace

void NetManager::NoteUndelivered(const TCP_Head& head) {
    if (g_UndeliveredSaid.exchange(true)) return;
    Debug::LogWarningFormat(
        "NetManager.Dispatch: a packet (main {0}, sub {1}) arrived while no MsgManager.DispatchMsg "
        "exists (the script host looks it up once the entry script has run, under brio script "
        "in Host.StartMain()); it was dropped, as later ones will be without a word",
        head.CommandInfo.main_id, head.CommandInfo.sub_id);
}

void NetManager::Disconnect() {
    try {
        auto it = std::find_if(m_ListNetManager.begin(), m_ListNetManager.end(),
                               [this](const auto& m) { return m.get() == this; });
        if (it != m_ListNetManager.end()) m_ListNetManager.erase(it);
        ++m_Generation;
        if (std::shared_ptr<TCPClientWorker> worker = Worker()) {
            worker->SetOnNetworkDisconnected(nullptr);
            worker->Close();
        }
    } catch (const std::exception& e) {
        Debug::LogException(e);
    }
}

void NetManager::CloseAll() {
    g_UndeliveredSaid = false;
    std::vector<std::shared_ptr<NetManager>> listed;
    listed.swap(m_ListNetManager);
    for (const auto& manager : listed) {
        ++manager->m_Generation;
        try {
            if (std::shared_ptr<TCPClientWorker> worker = manager->Worker()) {
                worker->SetOnNetworkDisconnected(nullptr);
                worker->Close();
            }
        } catch (const std::exception& e) {
            Debug::LogException(e);
        }
    }
}

void NetManager::SendPingToServer() {
    CMD_KN_PING ping;
    ping.dwClientTime = engine::DateTime::Now().ToBinary();
    ping.dwServerTime = 0;
    BufferWriter body = ping.Pack();
    SendBuffWriter(static_cast<uint16_t>(MAIN_CMD::MDM_KN_COMMAND),
                   static_cast<uint16_t>(MDM_KN_COMMAND::SUB_KN_PING_TIME), &body);
}

void NetManager::DealPingFromServer(const TCP_Buffer& buffer) {
    try {
        CMD_KN_PING ping;
        ping.UnPack(buffer.cbBuffer.value_or(std::string()));
        TimeManager::Instance().SetTimeFromServer(ping.dwServerTime);
        const engine::DateTime sent = engine::DateTime::FromBinary(ping.dwClientTime);
        // A server may echo anything: keep the milliseconds within a 64-bit integer.
        double elapsed = (engine::DateTime::Now() - sent) * 1000.0;
        elapsed = std::clamp(elapsed, -9.0e15, 9.0e15);
        const int64_t value = static_cast<int64_t>(elapsed) / 2;
        Bridge::DoAction([value] { ShowPingOnPanel(value); });
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("NetManager.DealPingFromServer: bad ping reply of {0} bytes: {1}",
                              buffer.cbBuffer ? buffer.cbBuffer->size() : 0, e.what());
    }
}

void NetManager::SetHeartBeatTimeOutAction(HeartBeatTimeOutAction action) {
    m_OnHeartBeatTimeOut = std::move(action);
}

void NetManager::NoticeHeartBeatTimeOut(bool isShowReconnectDialog) {
    std::shared_ptr<Custom::SystemConfig> config = Custom::SystemConfig::Instance();
    if (!config || !config->IsOpenHeartBeatCheck || !m_OnHeartBeatTimeOut) return;
    Bridge::DoAction(m_OnHeartBeatTimeOut, isShowReconnectDialog);
}

void NetManager::NoticeNetworkDisconnected() {
    std::shared_ptr<TCPClientWorker> worker = Worker();
    if (!worker) return;
    if (std::function<void()> notice = worker->GetOnNetworkDisconnected()) Bridge::DoAction(notice);
}

}  // namespace net
