#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "data/SystemConfig.h"
#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/CMD_KN_PING.h"
#include "net/DevGameServer.h"
#include "net/NetManager.h"
#include "net/NetworkHelper.h"
#include "net/TCP_Head.h"
#include "net/ThreadCommunicationEventServer.h"
#include "net/TimeManager.h"
#include "tests/net/NetTestSupport.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#include <sanitizer/allocator_interface.h>
#define BRIO_SANITIZED_HEAP 1
#endif
#endif

using namespace net;
using namespace std::chrono_literals;
using engine::LogCapture;
using engine::LogLevel;
using Fault = DevGameServer::Fault;
using Bridge = ThreadCommunicationEventServer;

namespace {

using nettest::Plain;
using nettest::WaitFor;

void SetHeartBeatCheck(bool on) {
    Custom::SystemConfig::LoadFromText(
        engine::Format(
            "<r><row><id>0</id><IsOpenHeartBeatCheck>{0}</IsOpenHeartBeatCheck></row></r>",
            on ? 1 : 0),
        "Config/SystemConfig.xml");
    Custom::SystemConfig::IsInit = true;
}

std::string BurstRequest(uint32_t count, uint16_t size) {
    BufferWriter w(8);
    w.WriteUInt(count);
    w.WriteUShort(size);
    return std::string(w.Data());
}

uint16_t ClosedPort() {
    DevGameServer probe;
    probe.Start();
    uint16_t port = probe.Port();
    probe.Stop();
    return port;
}

// A server on loopback that sends fixed bytes to its one client and then stays
// silent: for streams the development server would never send.
class RawServer {
public:
    explicit RawServer(std::string bytes) : m_Bytes(std::move(bytes)) {
        m_Listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(a);
        if (bind(m_Listen, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(m_Listen, 1) != 0 ||
            getsockname(m_Listen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_Port = ntohs(a.sin_port);
        m_Thread = std::thread([this] {
            m_Client = accept(m_Listen, nullptr, nullptr);
            if (m_Client >= 0) (void)!write(m_Client, m_Bytes.data(), m_Bytes.size());
        });
    }
    ~RawServer() {
        shutdown(m_Listen, SHUT_RDWR);
        if (m_Thread.joinable()) m_Thread.join();
        if (m_Client >= 0) close(m_Client);
        close(m_Listen);
    }
    uint16_t Port() const { return m_Port; }

private:
    std::string m_Bytes;
    int m_Listen = -1;
    int m_Client = -1;
    uint16_t m_Port = 0;
    std::thread m_Thread;
};

// One packet as the scripts' handler saw it.
struct Got {
    NetManager* manager;
    uint16_t mainId, subId;
    uint8_t dataKind, checkCode;
    uint16_t size;
    std::string body;
};

class NetManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHeartBeatCheck(true);
        NetManager::DispatchSocketMsg = [this](const std::shared_ptr<NetManager>& m,
                                               const TCP_Buffer& b) {
            got.push_back({m.get(), b.Head.CommandInfo.main_id, b.Head.CommandInfo.sub_id,
                           b.Head.TCPInfo.cbDataKind, b.Head.TCPInfo.cbCheckCode,
                           b.Head.TCPInfo.wPacketSize, b.cbBuffer.value_or(std::string())});
            if (onPacket) onPacket(m, b);
        };
        NetManager::ShowPing = [this](int64_t ping) { pings.push_back(ping); };
        server.SetPacketObserver([this](const DevGameServer::Packet& p) {
            std::lock_guard lock(seenLock);
            seen.push_back(p);
        });
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        NetManager::CloseAll();
        NetManager::DispatchSocketMsg = nullptr;
        NetManager::ShowPing = nullptr;
        NetManager::WorkerFactory = nullptr;
        NetworkHelper::SetTiming({});
        if (NetworkHelper::HasInstance())
            engine::World::Instance().DestroyImmediate(NetworkHelper::Instance()->GetNode());
        // What is still posted is dropped unrun (it may point into a finished test body).
        Bridge::Clear();
        Bridge::DrainQueue();
        // Every worker's threads joined before the process ends.
        NetManager::FlushRetiredWorkers();
    }

    // A connected manager; `lost` counts its disconnect notices.
    std::shared_ptr<NetManager> Connect(int* lost = nullptr, uint16_t port = 0) {
        auto m = NetManager::Create();
        std::vector<bool> results;
        m->AsyncConnect(
            "127.0.0.1", port ? port : server.Port(), [&](bool ok) { results.push_back(ok); },
            [lost] {
                if (lost) ++*lost;
            });
        EXPECT_TRUE(WaitFor([&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector<bool>{true});
        return m;
    }
    std::vector<DevGameServer::Packet> Seen() {
        std::lock_guard lock(seenLock);
        return seen;
    }
    // Frames (bridge drain + Dispatch) until `n` packets reached the handler.
    bool DispatchUntil(size_t n) {
        return WaitFor([&] {
            NetManager::Dispatch();
            return got.size() >= n;
        });
    }
    // Waits until `bytes` have arrived on the manager's worker (so they are queued).
    bool Arrived(const NetManager& m, uint64_t bytes) {
        auto w = m.Worker();
        bool ok = WaitFor([&] { return w->GetTotalReceiveByteNum() >= bytes; });
        std::this_thread::sleep_for(20ms);  // the receive thread queues right after counting
        return ok;
    }
    std::vector<uint32_t> Sequence(size_t from, size_t to) {
        std::vector<uint32_t> out;
        for (size_t i = from; i < to && i < got.size(); ++i)
            out.push_back(BufferReader(got[i].body).ReadUInt());
        return out;
    }

    LogCapture log;
    std::mutex seenLock;
    std::vector<DevGameServer::Packet> seen;  // written by the server thread
    DevGameServer server;
    std::vector<Got> got;
    std::vector<int64_t> pings;
    std::function<void(const std::shared_ptr<NetManager>&, const TCP_Buffer&)> onPacket;
};

// Bytes the program has allocated and not freed.
size_t HeapInUse() {
#ifdef BRIO_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The process's memory mappings (each thread stack not yet given back is one).
size_t MappingCount() {
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);) ++n;
    return n;
}

std::vector<uint32_t> Range(uint32_t from, uint32_t to) {
    std::vector<uint32_t> out;
    for (uint32_t i = from; i < to; ++i) out.push_back(i);
    return out;
}

}  // namespace

TEST_F(NetManagerTest, EverySendFormBuildsTheRightPacket) {
    auto m = NetManager::Create();
    // Before any connect: logged, dropped.
    m->Send(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "early");
    EXPECT_TRUE(log.Contains("NetManager.Send: no connection", LogLevel::Exception)) << log.Dump();

    std::vector<bool> results;
    m->AsyncConnect(
        "127.0.0.1", server.Port(), [&](bool ok) { results.push_back(ok); }, nullptr);
    // Queued while the connect is under way; it leaves once connected.
    m->Send(7, 1, "queued");
    EXPECT_TRUE(WaitFor([&] { return !results.empty(); }));

    BufferWriter three(64);  // storage longer than what was written
    three.WriteBytes("xyz");
    struct Case {
        std::function<void()> send;
        uint16_t mainId, subId;
        std::string body;
    } cases[] = {
        {[&] { m->SendBuffWriter(5, 7, nullptr); }, 5, 7, ""},
        {[&] { m->SendBuffWriter(5, 8, &three); }, 5, 8, "xyz"},
        {[&] { m->Send(6, 1, std::nullopt); }, 6, 1, ""},
        {[&] { m->Send(6, 2, "abcdef", 3); }, 6, 2, "abc"},
        {[&] { m->Send(6, 3, "", 0); }, 6, 3, ""},
        {[&] { m->Send(0x10006, 0x20004, "low"); }, 6, 4, "low"},  // low 16 bits of each id
        // A whole packet: bytes 0..3 are replaced by the scrambler.
        {[&] { m->Send("\xff\xff\xff\xff" + Plain(6, 5, "raw").substr(4)); }, 6, 5, "raw"},
    };
    for (auto& c : cases) c.send();
    // Refused before anything is queued.
    m->Send(6, 9, "abc", 4);
    m->Send(6, 9, "abc", -1);
    m->Send(6, 9, std::string(65534 - 8 + 1, 'b'));
    m->Send("short");
    EXPECT_EQ(log.Count("is outside the buffer of 3 bytes", LogLevel::Error), 2u);
    EXPECT_TRUE(log.Contains("makes a packet longer than 65534 bytes", LogLevel::Error));
    EXPECT_TRUE(
        log.Contains("a packet of 5 bytes is shorter than the 8-byte header", LogLevel::Exception));

    ASSERT_TRUE(WaitFor([&] { return Seen().size() == 1 + std::size(cases); })) << log.Dump();
    auto s = Seen();
    EXPECT_EQ(s[0].mainId, 7);
    EXPECT_EQ(s[0].body, "queued");
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i + 1].mainId, cases[i].mainId);
        EXPECT_EQ(s[i + 1].subId, cases[i].subId);
        EXPECT_EQ(s[i + 1].body, cases[i].body);
        EXPECT_TRUE(s[i + 1].checkOk);
    }
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(Seen().size(), 1 + std::size(cases));  // nothing refused went out
    EXPECT_EQ(m->Worker()->GetTotalSendByteNum(), 8u * 8 + 6 + 3 + 3 + 3 + 3);
}

TEST_F(NetManagerTest, WakingTheSendThreadOnEachSendKeepsPacketsWholeAndInOrder) {
    auto& settings = engine::Settings::Instance();
    settings.Set(TCPClientWorker::SendWakeOnQueueSetting, "maybe");
    NetManager::Create()->AsyncConnect("127.0.0.1", server.Port(), nullptr, nullptr);
    EXPECT_TRUE(log.Contains("Setting net.SendWakeOnQueue = \"maybe\" is not true or false",
                             LogLevel::Error));

    settings.Set(TCPClientWorker::SendWakeOnQueueSetting, "true");
    auto m = Connect();
    // Two senders (the main thread and the heartbeat's, say) wake it concurrently.
    auto sender = [&](uint16_t subId) {
        for (uint32_t i = 0; i < 500; ++i) {
            BufferWriter w(4);
            w.WriteUInt(i);
            m->SendBuffWriter(7, subId, &w);
        }
    };
    std::thread other(sender, 2);
    sender(1);
    other.join();
    ASSERT_TRUE(WaitFor([&] { return Seen().size() == 1000; })) << Seen().size();
    std::vector<uint32_t> next(3, 0);
    for (const auto& p : Seen()) {
        ASSERT_TRUE(p.checkOk);
        ASSERT_EQ(p.body.size(), 4u);
        EXPECT_EQ(BufferReader(p.body).ReadUInt(), next[p.subId]++);
    }
    settings.Remove(TCPClientWorker::SendWakeOnQueueSetting);
}

TEST_F(NetManagerTest, TheEchoReachesTheScriptsWithTheBodyLength) {
    auto m = Connect();
    BufferWriter w(16);
    w.WriteInt(42);
    w.WriteUnicodeString("hi", 4);
    m->SendBuffWriter(DevGameServer::EchoMainId, DevGameServer::EchoSubId, &w);
    ASSERT_TRUE(DispatchUntil(1));
    EXPECT_EQ(got[0].manager, m.get());
    EXPECT_EQ(got[0].mainId, DevGameServer::EchoMainId);
    EXPECT_EQ(got[0].subId, DevGameServer::EchoSubId);
    EXPECT_EQ(got[0].size, 12);  // the body's length, not the packet's
    EXPECT_EQ(got[0].dataKind, 1);
    BufferReader r(got[0].body);
    EXPECT_EQ(r.ReadInt(), 42);
    EXPECT_EQ(r.ReadUnicodeString(4), "hi");
}

// A script leaves each manager it is done with to the collector: until that runs,
// a disconnected manager's worker holds neither its buffers nor its threads' stacks.
TEST_F(NetManagerTest, DisconnectedManagersLeftToTheirOwnerHoldLittle) {
    constexpr size_t kManagers = 40;
    engine::Settings::Instance().Set(TCPClientWorker::SendWakeOnQueueSetting, "true");
    const size_t heapBefore = HeapInUse();
    const size_t mapsBefore = MappingCount();
    std::vector<std::shared_ptr<NetManager>> kept;
    for (size_t i = 0; i < kManagers; ++i) {
        auto m = Connect();
        BufferWriter w(4);
        w.WriteUInt(static_cast<uint32_t>(i));
        m->SendBuffWriter(DevGameServer::EchoMainId, DevGameServer::EchoSubId, &w);
        ASSERT_TRUE(DispatchUntil(i + 1));
        m->Disconnect();
        kept.push_back(m);
    }
    // The closed workers' threads end on their own soon after, and give back their
    // buffers and their stacks (each stack kept would be a mapping or two).
    EXPECT_TRUE(WaitFor([&] {
        return HeapInUse() < heapBefore + kManagers * 16 * 1024 &&
               MappingCount() < mapsBefore + 2 * kManagers;
    })) << (HeapInUse() - heapBefore) / kManagers
        << " bytes a manager; mappings: " << MappingCount() - mapsBefore << " more";
    engine::Settings::Instance().Remove(TCPClientWorker::SendWakeOnQueueSetting);
}

TEST_F(NetManagerTest, FortyFiveWaitingPacketsArriveThirtyThenFifteen) {
    auto m = Connect();
    m->Send(DevGameServer::EchoMainId, DevGameServer::BurstSubId, BurstRequest(45, 4));
    ASSERT_TRUE(Arrived(*m, 45 * 12));
    NetManager::Dispatch();
    EXPECT_EQ(Sequence(0, got.size()), Range(0, 30));
    NetManager::Dispatch();
    EXPECT_EQ(Sequence(0, got.size()), Range(0, 45));
    NetManager::Dispatch();
    EXPECT_EQ(got.size(), 45u);

    // Connected twice: listed twice, so one frame drains through both entries.
    m->AsyncConnect("127.0.0.1", server.Port(), nullptr, nullptr);
    ASSERT_EQ(NetManager::m_ListNetManager.size(), 2u);
    EXPECT_EQ(NetManager::m_ListNetManager[0], m);
    EXPECT_EQ(NetManager::m_ListNetManager[1], m);
    ASSERT_TRUE(WaitFor([&] { return m->Worker()->Connected(); }));
    got.clear();
    m->Send(DevGameServer::EchoMainId, DevGameServer::BurstSubId, BurstRequest(45, 4));
    ASSERT_TRUE(Arrived(*m, 45 * 12));
    NetManager::Dispatch();
    EXPECT_EQ(Sequence(0, got.size()), Range(0, 45));

    // Disconnect removes one entry.
    m->Disconnect();
    EXPECT_EQ(NetManager::m_ListNetManager.size(), 1u);
    NetManager::CloseAll();
    EXPECT_TRUE(NetManager::m_ListNetManager.empty());
}

TEST_F(NetManagerTest, ALostConnectionIsReportedAndItsPacketsStayQueued) {
    int lost = 0;
    auto m = Connect(&lost);
    m->Send(DevGameServer::EchoMainId, DevGameServer::BurstSubId, BurstRequest(5, 4));
    ASSERT_TRUE(Arrived(*m, 5 * 12));
    server.DropClients();
    ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
    EXPECT_FALSE(m->Worker()->Connected());
    NetManager::Dispatch();
    EXPECT_TRUE(got.empty());  // skipped while not connected
    EXPECT_TRUE(m->Worker()->Recv().has_value());

    // The reachability check's notice goes the same way.
    m->NoticeNetworkDisconnected();
    EXPECT_EQ(lost, 1);  // posted, not called
    Bridge::DrainQueue();
    EXPECT_EQ(lost, 2);
    // After Disconnect nothing more is reported.
    m->Disconnect();
    m->NoticeNetworkDisconnected();
    Bridge::DrainQueue();
    EXPECT_EQ(lost, 2);
}

TEST_F(NetManagerTest, EachFaultyServerEndsAsOneDisconnectNotice) {
    struct Case {
        const char* name;
        Fault fault;
        bool reported;
    } cases[] = {
        {"close mid-packet", Fault::CloseMidPacket, true},
        {"reset", Fault::Reset, true},
        {"bad length", Fault::BadLength, true},
        {"trickle", Fault::Trickle, false},
        {"hold replies", Fault::HoldReplies, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.SetFault(Fault::None);
        got.clear();
        int lost = 0;
        auto m = Connect(&lost);
        server.SetFault(c.fault);
        m->Send(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "0123456789");
        if (c.reported) {
            EXPECT_TRUE(WaitFor([&] {
                NetManager::Dispatch();
                return lost > 0;
            }));
        } else if (c.fault == Fault::Trickle) {
            EXPECT_TRUE(DispatchUntil(1));
            EXPECT_EQ(got[0].body, "0123456789");
        } else {
            EXPECT_FALSE(WaitFor(
                [&] {
                    NetManager::Dispatch();
                    return !got.empty() || lost > 0;
                },
                150ms));
        }
        std::this_thread::sleep_for(30ms);
        Bridge::DrainQueue();
        EXPECT_EQ(lost, c.reported ? 1 : 0);
        m->Disconnect();
    }
}

TEST_F(NetManagerTest, FailedConnectsReportFalseOnTheMainThread) {
    struct Case {
        std::string host;
        uint16_t port;
    } cases[] = {{"127.0.0.1", ClosedPort()}, {"game.invalid", 7777}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.host);
        auto m = NetManager::Create();
        std::vector<bool> results;
        m->AsyncConnect(
            c.host, c.port, [&](bool ok) { results.push_back(ok); }, nullptr);
        EXPECT_TRUE(results.empty());  // never called inside AsyncConnect
        EXPECT_TRUE(WaitFor([&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector<bool>{false});
        NetManager::Dispatch();  // listed, but skipped
        EXPECT_EQ(NetManager::m_ListNetManager.back(), m);
    }
}

TEST_F(NetManagerTest, AWorkerWaitingToPostIsNotAwaitedInsideTheBridgesDrain) {
    // Inside a posted callback the main thread holds the bridge's lock. A worker
    // whose connect fails meanwhile waits for that lock to post its result; giving
    // the worker up there (reconnecting, or dropping the manager) must not wait for it.
    const uint16_t closed = ClosedPort();
    struct Case {
        const char* name;
        std::function<void(std::shared_ptr<NetManager>&)> giveUp;
    } cases[] = {
        {"reconnect",
         [&](std::shared_ptr<NetManager>& m) {
             m->AsyncConnect("127.0.0.1", server.Port(), nullptr, nullptr);
         }},
        {"drop the manager",
         [](std::shared_ptr<NetManager>& m) {
             m->Disconnect();
             m.reset();
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = NetManager::Create();
        bool done = false;
        Bridge::DoAction([&] {
            m->AsyncConnect("127.0.0.1", closed, nullptr, nullptr);
            std::this_thread::sleep_for(100ms);  // the refused connect now waits to post
            c.giveUp(m);
            done = true;
        });
        Bridge::DrainQueue();
        EXPECT_TRUE(done);
        NetManager::CloseAll();
    }
}

TEST_F(NetManagerTest, PingRepliesStayInsideAndShowHalfTheRoundTrip) {
    auto m = Connect();
    m->SendPingToServer();
    m->Send(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "after");
    ASSERT_TRUE(DispatchUntil(1));
    ASSERT_TRUE(WaitFor([&] { return !pings.empty(); }));
    ASSERT_EQ(got.size(), 1u);  // the ping reply never reached the scripts
    EXPECT_EQ(got[0].body, "after");
    EXPECT_EQ(Seen().front().body.size(), 12u);  // 20-byte packet
    EXPECT_GE(pings[0], 0);
    EXPECT_LT(pings[0], 1000);
    EXPECT_NEAR(TimeManager::Instance().GetSecondFromServer(),
                static_cast<double>(std::time(nullptr)), 2.0);

    // A reply to a ping sent 400 ms ago shows 200; the server second is taken.
    TCP_Buffer reply;
    CMD_KN_PING ping;
    ping.dwClientTime = engine::DateTime::Now().AddMilliseconds(-400).ToBinary();
    ping.dwServerTime = 86400;
    reply.cbBuffer = std::string(ping.Pack().Data());
    m->DealPingFromServer(reply);
    EXPECT_EQ(TimeManager::Instance().GetSecondFromServer(), 86400);
    ASSERT_TRUE(WaitFor([&] { return pings.size() == 2; }));
    EXPECT_GE(pings[1], 200);
    EXPECT_LT(pings[1], 450);

    // A hostile reply: too short, or any 64 bits as the client time.
    reply.cbBuffer = "short";
    m->DealPingFromServer(reply);
    EXPECT_TRUE(
        log.Contains("NetManager.DealPingFromServer: bad ping reply of 5 bytes", LogLevel::Error));
    ping.dwClientTime = INT64_MIN;
    reply.cbBuffer = std::string(ping.Pack().Data());
    m->DealPingFromServer(reply);
    ASSERT_TRUE(WaitFor([&] { return pings.size() == 3; }));

    // Unset, the ping panel hook logs the ping.
    NetManager::ShowPing = nullptr;
    ping.dwClientTime = engine::DateTime::Now().ToBinary();
    reply.cbBuffer = std::string(ping.Pack().Data());
    m->DealPingFromServer(reply);
    EXPECT_TRUE(WaitFor([&] { return log.Contains("Ping:", LogLevel::Info); }));
}

TEST_F(NetManagerTest, HostileStreamsAreDeliveredOrDroppedOnePacketAtATime) {
    const PacketByteMaps maps = PacketByteMaps::Default();
    const MahjongSocketMsgTool serverTool = MahjongSocketMsgTool::ServerSide(maps);
    auto scrambled = [&](uint16_t mainId, std::string body) {
        std::string p = Plain(mainId, 1, body);
        serverTool.Encrypt(p, static_cast<int32_t>(p.size()));
        return p;
    };
    std::string badCheck = scrambled(2, "bad");
    badCheck[9] ^= 0x5a;
    std::string unscrambled = Plain(3, 1, "plain");  // flag 0: passes unchanged
    unscrambled[1] = 0x77;

    struct Case {
        const char* name;
        bool packetTool;
        std::string stream;
        std::vector<uint16_t> mainIds;
        bool droppedShort;
    } cases[] = {
        {"packet tool", true, scrambled(1, "good") + badCheck + unscrambled, {1, 2, 3}, false},
        // Framed by a 4-byte length prefix, a 5-byte packet has no whole header.
        {"short packet",
         false,
         std::string("\x05\x00\x00\x00X", 5) + std::string("\x0c\x00\x00\x00\x09\x00\x01\x00", 8) +
             "body",
         {9},
         true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        got.clear();
        log.Clear();
        RawServer raw(c.stream);
        ASSERT_NE(raw.Port(), 0);
        NetManager::WorkerFactory = [&c] {
            return c.packetTool ? std::make_shared<TCPClientWorker>(NetManager::MsgTool())
                                : std::make_shared<TCPClientWorker>();
        };
        auto m = Connect(nullptr, raw.Port());
        EXPECT_TRUE(DispatchUntil(c.mainIds.size()));
        std::vector<uint16_t> ids;
        for (auto& g : got) ids.push_back(g.mainId);
        EXPECT_EQ(ids, c.mainIds);
        EXPECT_EQ(log.Contains("a packet of 5 bytes is shorter than the 8-byte header; dropped",
                               LogLevel::Warning),
                  c.droppedShort);
        if (c.packetTool) {
            EXPECT_EQ(got[1].body.size(), 3u);  // delivered although its check failed
            EXPECT_EQ(got[2].body, "plain");
            EXPECT_EQ(got[2].dataKind, 0);
            EXPECT_EQ(got[2].checkCode, 0x77);
        } else {
            EXPECT_EQ(got[0].body, "body");
        }
        m->Disconnect();
    }
}

TEST_F(NetManagerTest, HandlersMayRaiseDisconnectOrReconnectDuringTheWalk) {
    enum class Act { Throw, Disconnect, Reconnect, CloseAll };
    struct Case {
        const char* name;
        Act act;
        size_t firstFrame;  // packets delivered in the first frame, both managers
        size_t secondFrame;
    } cases[] = {
        // a: 3 packets, b: 3 packets; the handler acts on a's first packet.
        {"raises", Act::Throw, 6, 0},
        // a leaves the list: b moves to a's index and waits for the next frame.
        {"disconnects", Act::Disconnect, 1, 3},
        // a's new worker is not connected yet; b is walked on.
        {"reconnects", Act::Reconnect, 4, 0},
        {"closes everything", Act::CloseAll, 1, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        NetManager::CloseAll();
        got.clear();
        log.Clear();
        auto a = Connect();
        auto b = Connect();
        for (auto* m : {a.get(), b.get()})
            m->Send(DevGameServer::EchoMainId, DevGameServer::BurstSubId, BurstRequest(3, 4));
        ASSERT_TRUE(Arrived(*a, 36));
        ASSERT_TRUE(Arrived(*b, 36));
        bool acted = false;
        onPacket = [&](const std::shared_ptr<NetManager>& m, const TCP_Buffer&) {
            if (m != a || acted) return;
            acted = true;
            switch (c.act) {
                case Act::Throw:
                    throw std::runtime_error("handler failed");
                case Act::Disconnect:
                    a->Disconnect();
                    break;
                case Act::Reconnect:
                    a->AsyncConnect("127.0.0.1", server.Port(), nullptr, nullptr);
                    break;
                case Act::CloseAll:
                    NetManager::CloseAll();
                    break;
            }
        };
        NetManager::Dispatch();
        EXPECT_EQ(got.size(), c.firstFrame);
        NetManager::Dispatch();
        EXPECT_EQ(got.size(), c.firstFrame + c.secondFrame);
        EXPECT_EQ(log.Contains("handler failed", LogLevel::Exception), c.act == Act::Throw);
        onPacket = nullptr;
    }
}

// ---------- the heartbeat ----------

class HeartbeatTest : public NetManagerTest {
protected:
    void SetUp() override {
        NetManagerTest::SetUp();
        // Timers that never fire by themselves unless a case shortens them.
        NetworkHelper::Timing t;
        t.pingDue = t.pingPeriod = t.tickDue = t.tickPeriod = 1h;
        t.now = [this] { return now; };
        NetworkHelper::SetTiming(t);
        helper = NetworkHelper::Instance();
        ASSERT_NE(helper, nullptr);
    }
    void TearDown() override {
        helper = nullptr;
        NetManagerTest::TearDown();
    }
    std::shared_ptr<NetManager> Watched() {
        auto m = Connect();
        m->SetHeartBeatTimeOutAction([this](bool dialog) { timeOuts.push_back(dialog); });
        helper->StartSendPingTimer(m);
        return m;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) helper->UpdateLocalServerTime({});
        Bridge::DrainQueue();
    }

    NetworkHelper* helper = nullptr;
    engine::DateTime now{2024, 5, 1, 12, 0, 0, 0, engine::DateTimeKind::Local};
    std::vector<bool> timeOuts;
};

TEST_F(HeartbeatTest, TimesOutAtTheEighthTickWithoutAReplyWhenTheFlagIsOn) {
    for (bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        SetHeartBeatCheck(flag);
        timeOuts.clear();
        auto m = Watched();
        TimeManager::Instance().SetTimeFromServer(1000);
        Ticks(7);
        EXPECT_TRUE(timeOuts.empty());
        Ticks(1);
        EXPECT_EQ(timeOuts, flag ? std::vector<bool>{true} : std::vector<bool>{});
        // The count starts again from the report.
        EXPECT_FALSE(TimeManager::Instance().IsExceedTimeError());
        Ticks(7);
        EXPECT_EQ(timeOuts.size(), flag ? 1u : 0u);
        // A reply resets it too.
        TimeManager::Instance().SetTimeFromServer(2000);
        Ticks(7);
        EXPECT_EQ(timeOuts.size(), flag ? 1u : 0u);
        Ticks(1);
        EXPECT_EQ(timeOuts.size(), flag ? 2u : 0u);
        helper->CloseTimer();
        m->Disconnect();
    }
}

TEST_F(HeartbeatTest, RealTimersPingAnAnsweringServerAndTimeOutOnASilentOne) {
    NetworkHelper::Timing t = NetworkHelper::GetTiming();
    t.pingDue = 10ms;
    t.pingPeriod = 30ms;
    t.tickDue = 20ms;
    t.tickPeriod = 20ms;
    NetworkHelper::SetTiming(t);
    struct Case {
        const char* name;
        bool silent, flag;
        bool timesOut;
    } cases[] = {
        {"answering", false, true, false},
        {"silent", true, true, true},
        {"silent, check off", true, false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetHeartBeatCheck(c.flag);
        server.SetFault(c.silent ? Fault::HoldReplies : Fault::None);
        timeOuts.clear();
        pings.clear();
        auto m = Watched();
        ASSERT_TRUE(helper->HasTimers());
        // At least 20 ticks: more than twice the time-out.
        auto until = std::chrono::steady_clock::now() + 400ms;
        bool timedOut = WaitFor(
            [&] {
                NetManager::Dispatch();
                return !timeOuts.empty() && std::chrono::steady_clock::now() > until;
            },
            800ms);
        EXPECT_EQ(timedOut, c.timesOut);
        if (c.timesOut) EXPECT_EQ(timeOuts.front(), true);
        EXPECT_EQ(pings.empty(), c.silent);
        EXPECT_GE(server.PacketsReceived(), 1u);
        helper->CloseTimer();
        EXPECT_FALSE(helper->HasTimers());
        m->Disconnect();
        Bridge::DrainQueue();  // pings shown after the last frame
    }
}

TEST_F(HeartbeatTest, PausingRestartsTheTimersOrReportsATimeOut) {
    auto m = Watched();
    struct Case {
        int seconds;
        bool restarted;
        std::vector<bool> timeOuts;
    } cases[] = {{5, true, {}}, {10, false, {false}}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        timeOuts.clear();
        helper->StartSendPingTimer(m);
        engine::World::Instance().SetPaused(true);
        EXPECT_TRUE(helper->InBackground());
        EXPECT_FALSE(helper->HasTimers());
        // A tick that reports while in the background (a race with the pause) is dropped.
        TimeManager::Instance().SetTimeFromServer(0);
        Ticks(8);
        EXPECT_TRUE(timeOuts.empty());
        TimeManager::Instance().SetTimeFromServer(0);
        now = now.AddSeconds(c.seconds);
        engine::World::Instance().SetPaused(false);
        EXPECT_FALSE(helper->InBackground());
        EXPECT_EQ(helper->HasTimers(), c.restarted);
        Bridge::DrainQueue();
        EXPECT_EQ(timeOuts, c.timeOuts);
    }
    // Without a watched connection a pause changes only the flag.
    helper->StartSendPingTimer(nullptr);
    engine::World::Instance().SetPaused(true);
    EXPECT_TRUE(helper->HasTimers());
    engine::World::Instance().SetPaused(false);
}

TEST_F(HeartbeatTest, AnUnreachableNetworkIsReportedEverySecond) {
    int lost = 0;
    auto m = Connect(&lost);
    helper->StartSendPingTimer(m);
    auto& world = engine::World::Instance();
    world.RunFrames(12, 0.1);  // reachable: nothing
    EXPECT_EQ(lost, 0);
    engine::Platform::Instance().internetReachability = engine::NetworkReachability::NotReachable;
    world.RunFrames(35, 0.1);  // the bridge drains in the frames
    EXPECT_EQ(lost, 3);
    engine::Platform::Instance().internetReachability =
        engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    world.RunFrames(20, 0.1);
    EXPECT_EQ(lost, 3);
}
