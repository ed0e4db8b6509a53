#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>

#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/CMD_KN_PING.h"
#include "net/DevGameServer.h"
#include "net/IPTool.h"
#include "net/MahjongSocketMsgTool.h"
#include "net/NetCommands.h"
#include "net/TCPClientWorker.h"
#include "net/TCP_Head.h"
#include "net/ThreadCommunicationEventServer.h"
#include "tests/net/NetTestSupport.h"

using namespace net;
using namespace std::chrono_literals;
using engine::LogCapture;
using engine::LogLevel;
using Fault = DevGameServer::Fault;

namespace {

using nettest::Plain;
using nettest::WaitFor;

std::string Prefixed(std::string_view body) {
    BufferWriter w(0);
    w.WriteUInt(static_cast<uint32_t>(body.size() + 4));
    w.WriteBytes(body);
    return std::string(w.Data());
}

std::vector<std::string> Drain(TCPClientWorker& worker) {
    std::vector<std::string> out;
    while (auto p = worker.Recv()) out.push_back(*p);
    return out;
}

uint16_t ClosedPort() {
    DevGameServer probe(PacketByteMaps::Default());
    probe.Start();
    uint16_t port = probe.Port();
    probe.Stop();
    return port;
}

}  // namespace

// ---------- framing, without a socket ----------

TEST(SplitPackets, CutsWholePacketsInOrder) {
    auto tool = std::make_shared<MahjongSocketMsgTool>(PacketByteMaps::Default());
    TCPClientWorker worker(tool);
    EXPECT_EQ(worker.Recv(), std::nullopt);

    std::string a = Plain(1, 1, "first"), b = Plain(1, 2, "second!"),
                c = Plain(2, 3, std::string(300, 'c'));
    worker.Feed(a + b);
    EXPECT_EQ(Drain(worker), (std::vector<std::string>{a, b}));

    // One packet in three pieces comes out once, whole, after the last piece.
    worker.Feed(c.substr(0, 3));
    worker.Feed(c.substr(3, 100));
    EXPECT_TRUE(Drain(worker).empty());
    worker.Feed(c.substr(103));
    EXPECT_EQ(Drain(worker), (std::vector<std::string>{c}));

    // A lone header-only packet is whole as it stands: queued at once, not after
    // one more byte (which may never come).
    std::string head = Plain(5, 5, "");
    std::string next = Plain(6, 6, "x");
    worker.Feed(head);
    EXPECT_EQ(Drain(worker), (std::vector<std::string>{head}));
    worker.Feed(next.substr(0, 8));  // a whole head of a longer packet waits
    EXPECT_TRUE(Drain(worker).empty());
    worker.Feed(next.substr(8));
    EXPECT_EQ(Drain(worker), (std::vector<std::string>{next}));

    // A buffer filled exactly by packets.
    std::string many;
    for (int i = 0; i < 3276; ++i) many += Plain(9, 9, std::string(12, static_cast<char>(i)));
    EXPECT_EQ(worker.Feed(many), many.size());
    EXPECT_EQ(Drain(worker).size(), 3276u);
    EXPECT_EQ(worker.GetTotalReceiveByteNum(),
              a.size() + b.size() + c.size() + head.size() + next.size() + many.size());
}

TEST(SplitPackets, BaseToolFramesByLengthPrefix) {
    TCPClientWorker worker;
    std::string a = Prefixed("abc"), b = Prefixed("");
    worker.Feed(a + b + Prefixed("partial").substr(0, 6));
    EXPECT_EQ(Drain(worker), (std::vector<std::string>{a, b}));
    // An empty message alone (its 4-byte prefix only) is queued at once.
    TCPClientWorker lone;
    lone.Feed(Prefixed(""));
    EXPECT_EQ(Drain(lone), (std::vector<std::string>{Prefixed("")}));
}

TEST(SplitPackets, ImpossibleLengthsCloseTheWorker) {
    struct Case {
        const char* name;
        bool packetTool;
        std::string stream;
    } cases[] = {
        {"zero length", true, std::string(9, '\0')},
        {"below the header", true, std::string("\x01\x00\x07\x00\x01\x00\x01\x00\x00", 9)},
        {"base tool, above the buffer", false, std::string("\x00\x00\x01\x00\x01", 5)},
        {"base tool, below the prefix", false, std::string("\x02\x00\x00\x00\x01", 5)},
    };
    for (auto& c : cases) {
        LogCapture log;
        std::shared_ptr<const SocketMsgTool> tool =
            c.packetTool ? std::make_shared<MahjongSocketMsgTool>(PacketByteMaps::Default())
                         : std::make_shared<SocketMsgTool>();
        TCPClientWorker worker(tool);
        std::atomic<int> lost{0};
        worker.SetOnNetworkDisconnected([&] { ++lost; });
        std::string good = c.packetTool ? Plain(1, 1, "ok") : Prefixed("ok");
        worker.Feed(good + c.stream);
        EXPECT_EQ(log.Count("SplitPackets error.", LogLevel::Error), 1u) << c.name;
        EXPECT_EQ(lost, 1) << c.name;
        EXPECT_FALSE(worker.Connected()) << c.name;
        // The packet before the bad one is kept; nothing is queued over and over.
        EXPECT_EQ(Drain(worker), (std::vector<std::string>{good})) << c.name;
    }
}

TEST(TCPClientWorker, RefusesPacketsLongerThanABatch) {
    LogCapture log;
    TCPClientWorker worker;
    worker.Send(std::string(65535, 'x'));
    EXPECT_TRUE(log.Contains("65535 bytes", LogLevel::Error));
    EXPECT_TRUE(log.Contains("Init AsynSend", LogLevel::Info));
    EXPECT_TRUE(log.Contains("Start AsynSend: True", LogLevel::Info));
}

TEST(IPTool, ResolvesLiteralsAndReportsUnknownNames) {
    LogCapture log;
    auto v4 = IPTool::GetIPAddress("127.0.0.1");
    ASSERT_TRUE(v4);
    EXPECT_EQ(v4->ToString(), "127.0.0.1");
    EXPECT_FALSE(v4->IsIPv6());
    auto v6 = IPTool::GetIPAddress("::1");
    ASSERT_TRUE(v6);
    EXPECT_TRUE(v6->IsIPv6());
    EXPECT_EQ(IPTool::GetIPAddress("game.invalid"), std::nullopt);
    EXPECT_TRUE(log.Contains("GetIPAddress:Dns.GetHostAddresses Error, URL is game.invalid",
                             LogLevel::Error));
    EXPECT_EQ(IPTool::GetIPAddress(""), std::nullopt);
    auto named = IPTool::GetIPAddress("localhost");
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->ToString() == "127.0.0.1" || named->ToString() == "::1")
        << named->ToString();
}

// ---------- against the development server on loopback ----------

class Loopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    std::string ClientPacket(uint16_t mainId, uint16_t subId, std::string_view body) const {
        std::string p = Plain(mainId, subId, body);
        tool->Encrypt(p, static_cast<int32_t>(p.size()));
        return p;
    }
    // Unscrambles a received packet: its head and body; false when the check fails.
    bool Decode(std::string packet, TCP_Head& head, std::string& body) const {
        bool ok = tool->Decrypt(packet, static_cast<int32_t>(packet.size()));
        head.UnPack(packet);
        body = packet.substr(TCP_Head::Size);
        return ok;
    }
    std::optional<std::string> WaitPacket(TCPClientWorker& worker,
                                          std::chrono::milliseconds limit = 3000ms) {
        std::optional<std::string> got;
        WaitFor([&] { return (got = worker.Recv()).has_value(); }, limit);
        return got;
    }

    LogCapture log;
    PacketByteMaps maps = PacketByteMaps::Default();
    std::shared_ptr<MahjongSocketMsgTool> tool = std::make_shared<MahjongSocketMsgTool>(maps);
    DevGameServer server{maps};
};

TEST_F(Loopback, PingAndEchoRoundTrip) {
    TCPClientWorker worker(tool);
    ASSERT_TRUE(worker.Connect("127.0.0.1", server.Port()));
    EXPECT_TRUE(worker.Connected());
    EXPECT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    EXPECT_TRUE(log.Contains("DevGameServer: 127.0.0.1:"));

    CMD_KN_PING ping;
    ping.dwClientTime = engine::DateTime::Now().ToBinary();
    worker.Send(ClientPacket(0, 3, ping.Pack().Data()));
    worker.Send(ClientPacket(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "hello"));

    auto reply = WaitPacket(worker);
    ASSERT_TRUE(reply);
    TCP_Head head;
    std::string body;
    EXPECT_TRUE(Decode(*reply, head, body));
    EXPECT_EQ(head.CommandInfo.main_id, 0);
    EXPECT_EQ(head.CommandInfo.sub_id, 3);
    EXPECT_EQ(reply->size(), 20u);
    CMD_KN_PING back;
    back.UnPack(body);
    EXPECT_EQ(back.dwClientTime, ping.dwClientTime);
    EXPECT_NEAR(back.dwServerTime, static_cast<double>(std::time(nullptr)), 2.0);

    auto echo = WaitPacket(worker);
    ASSERT_TRUE(echo);
    EXPECT_TRUE(Decode(*echo, head, body));
    EXPECT_EQ(head.CommandInfo.main_id, DevGameServer::EchoMainId);
    EXPECT_EQ(body, "hello");

    // A second connect on a live worker is refused and keeps the connection.
    try {
        worker.Connect("127.0.0.1", server.Port());
        FAIL() << "no error";
    } catch (const AlreadyConnectedError& e) {
        EXPECT_STREQ(e.what(), "Exception. The TcpClient Has Connectted.");
    }
    EXPECT_THROW(worker.AsyncConnect("127.0.0.1", server.Port(), nullptr), AlreadyConnectedError);
    EXPECT_TRUE(worker.Connected());

    EXPECT_EQ(worker.GetTotalSendByteNum(), 20u + 13u);
    EXPECT_EQ(worker.GetTotalReceiveByteNum(), 20u + 13u);
    worker.PrintStatisticsInfo();
    EXPECT_TRUE(log.Contains("Total Send Byte:33, Total Receive Byte:33", LogLevel::Info));

    // Close: not connected, and no loss is reported.
    std::atomic<int> lost{0};
    worker.SetOnNetworkDisconnected([&] { ++lost; });
    worker.Close();
    EXPECT_FALSE(worker.Connected());
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(lost, 0);
}

TEST_F(Loopback, WorksOverIPv6) {
    DevGameServer v6(maps);
    if (!v6.Start("::1")) GTEST_SKIP() << "no IPv6 loopback";
    TCPClientWorker worker(tool);
    ASSERT_TRUE(worker.Connect("::1", v6.Port()));
    worker.Send(ClientPacket(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "six"));
    auto echo = WaitPacket(worker);
    ASSERT_TRUE(echo);
    TCP_Head head;
    std::string body;
    EXPECT_TRUE(Decode(*echo, head, body));
    EXPECT_EQ(body, "six");
}

TEST_F(Loopback, AsyncConnectReportsOnceThroughTheBridge) {
    struct Case {
        std::string host;
        uint16_t port;
        bool ok;
        const char* message;
    } cases[] = {
        {"127.0.0.1", server.Port(), true, nullptr},
        {"127.0.0.1", ClosedPort(), false, "TCPClientWorker.ConnectCallback:连接服务器失败"},
    };
    for (auto& c : cases) {
        log.Clear();
        TCPClientWorker worker(tool);
        std::vector<bool> results;
        worker.AsyncConnect(c.host, c.port, [&](bool ok) {
            ThreadCommunicationEventServer::DoAction([&results](bool v) { results.push_back(v); },
                                                     ok);
        });
        EXPECT_TRUE(WaitFor([&] { return !results.empty(); })) << c.host;
        EXPECT_EQ(results, (std::vector<bool>{c.ok})) << c.host;
        EXPECT_EQ(worker.Connected(), c.ok) << c.host;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message, LogLevel::Error)) << log.Dump();
        }
    }
}

TEST_F(Loopback, ConnectFailuresReturnFalse) {
    TCPClientWorker worker(tool);
    // A name that never resolves fails at once, on this thread.
    std::vector<bool> results;
    worker.AsyncConnect("server.invalid", server.Port(), [&](bool ok) { results.push_back(ok); });
    EXPECT_EQ(results, (std::vector<bool>{false}));
    EXPECT_TRUE(
        log.Contains("TCPClientWorker.AsyncConnect:连接服务器server.invalid失败", LogLevel::Error));
    EXPECT_TRUE(log.Contains("GetIPAddress:Dns.GetHostAddresses Error, URL is server.invalid"));

    EXPECT_FALSE(worker.Connect("127.0.0.1", ClosedPort()));
    EXPECT_TRUE(log.Contains("TCPClientWorker.Connect:连接服务器127.0.0.1失败", LogLevel::Error));
    EXPECT_FALSE(worker.Connect("127.0.0.1", 70000));
    EXPECT_FALSE(worker.Connected());
    // The worker still connects afterwards.
    EXPECT_TRUE(worker.Connect("127.0.0.1", server.Port()));
}

TEST_F(Loopback, BatchesHoldWholePacketsInQueueOrder) {
    std::mutex m;
    std::vector<size_t> bodies;  // in the order the server got them
    DevGameServer observed(maps);
    observed.SetPacketObserver([&](const DevGameServer::Packet& p) {
        std::lock_guard lock(m);
        bodies.push_back(p.body.size());
    });
    ASSERT_TRUE(observed.Start());
    TCPClientWorker client(tool);
    ASSERT_TRUE(client.Connect("127.0.0.1", observed.Port()));

    // 40000 + 30000 bytes do not fit one batch: two sends a tick apart, older first.
    client.Send(ClientPacket(7, 1, std::string(40000 - 8, 'a')));
    client.Send(std::string(65535, 'x'));  // refused; must not hold up the packet behind it
    client.Send(ClientPacket(7, 2, std::string(30000 - 8, 'b')));
    std::vector<uint64_t> totals{0};
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (totals.back() < 70000 && std::chrono::steady_clock::now() < deadline) {
        uint64_t t = client.GetTotalSendByteNum();
        if (t != totals.back()) totals.push_back(t);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(totals, (std::vector<uint64_t>{0, 40000, 70000}));
    EXPECT_TRUE(log.Contains("a packet of 65535 bytes", LogLevel::Error));
    EXPECT_TRUE(WaitFor([&] { return observed.PacketsReceived() == 2; }));
    std::lock_guard lock(m);
    EXPECT_EQ(bodies, (std::vector<size_t>{40000 - 8, 30000 - 8}));
}

TEST_F(Loopback, ABurstArrivesWholeAndInOrder) {
    TCPClientWorker worker(tool);
    ASSERT_TRUE(worker.Connect("127.0.0.1", server.Port()));
    constexpr uint32_t kCount = 20000;
    BufferWriter request(0);
    request.WriteUInt(kCount);
    request.WriteUShort(12);
    worker.Send(ClientPacket(DevGameServer::EchoMainId, DevGameServer::BurstSubId, request.Data()));
    uint32_t got = 0, outOfOrder = 0, badCheck = 0;
    EXPECT_TRUE(WaitFor([&] {
        while (auto p = worker.Recv()) {
            TCP_Head head;
            std::string body;
            badCheck += !Decode(*p, head, body);
            outOfOrder += BufferReader(body).ReadUInt() != got || head.CommandInfo.sub_id != 3;
            ++got;
        }
        return got == kCount;
    }));
    EXPECT_EQ(got, kCount);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(badCheck, 0u);

    // Broadcast reaches every client.
    TCPClientWorker second(tool);
    ASSERT_TRUE(second.Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 2; }));
    server.Broadcast(9, 9, "all", 2);
    for (TCPClientWorker* w : {&worker, &second}) {
        for (int i = 0; i < 2; ++i) {
            auto p = WaitPacket(*w);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->size(), 11u);
        }
    }
}

TEST_F(Loopback, ServerFaultsEndAsALostConnection) {
    struct Case {
        const char* name;
        std::function<void(DevGameServer&)> misbehave;
        bool splitError;
    } cases[] = {
        {"close mid-packet", [](DevGameServer& s) { s.SetFault(Fault::CloseMidPacket); }, false},
        {"reset", [](DevGameServer& s) { s.SetFault(Fault::Reset); }, false},
        {"bad length", [](DevGameServer& s) { s.SetFault(Fault::BadLength); }, true},
        {"server closes", [](DevGameServer& s) { s.DropClients(false); }, false},
        {"server resets", [](DevGameServer& s) { s.DropClients(true); }, false},
    };
    for (auto& c : cases) {
        log.Clear();
        server.SetFault(Fault::None);
        TCPClientWorker worker(tool);
        std::atomic<int> lost{0};
        worker.SetOnNetworkDisconnected([&] { ++lost; });
        ASSERT_TRUE(worker.Connect("127.0.0.1", server.Port())) << c.name;
        ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; })) << c.name;
        c.misbehave(server);
        worker.Send(
            ClientPacket(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "0123456789"));
        EXPECT_TRUE(WaitFor([&] { return lost > 0; })) << c.name;
        EXPECT_TRUE(WaitFor([&] { return !worker.Connected(); })) << c.name;
        std::this_thread::sleep_for(30ms);  // a few more loop turns: nothing else happens
        EXPECT_EQ(lost, 1) << c.name;
        EXPECT_EQ(worker.Recv(), std::nullopt) << c.name;
        EXPECT_EQ(log.Contains("SplitPackets error.", LogLevel::Error), c.splitError)
            << c.name << log.Dump();
        EXPECT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; })) << c.name;
    }
}

// A failure the owner hears of through its callback (or a return value) is
// logged as before, every record of it marked as told to the game: the run's
// error counts leave those out. Without a callback, and for a stream the
// server garbled, the records stay faults.
TEST_F(Loopback, RecordsOfFailuresTheOwnerHearsOfAreMarked) {
    struct Case {
        const char* name;
        bool callback;
        std::function<void(TCPClientWorker&, std::atomic<int>&)> fail;
        bool reported;
    } cases[] = {
        {"refused, with connectedAction", true,
         [](TCPClientWorker& w, std::atomic<int>& told) {
             w.AsyncConnect("127.0.0.1", ClosedPort(), [&told](bool) { ++told; });
             EXPECT_TRUE(WaitFor([&] { return told > 0; }));
         },
         true},
        {"refused, without connectedAction", false,
         [](TCPClientWorker& w, std::atomic<int>&) {
             w.AsyncConnect("127.0.0.1", ClosedPort(), nullptr);
             EXPECT_TRUE(WaitFor([&] { return !w.Connected(); }));
             std::this_thread::sleep_for(50ms);
         },
         false},
        {"unknown host, with connectedAction", true,
         [](TCPClientWorker& w, std::atomic<int>& told) {
             w.AsyncConnect("server.invalid", 1, [&told](bool) { ++told; });
             EXPECT_EQ(told, 1);
         },
         true},
        {"blocking connect refused", false,
         [](TCPClientWorker& w, std::atomic<int>&) {
             EXPECT_FALSE(w.Connect("127.0.0.1", ClosedPort()));
         },
         true},
        {"server closes, with a disconnect callback", true,
         [this](TCPClientWorker& w, std::atomic<int>& told) {
             ASSERT_TRUE(w.Connect("127.0.0.1", server.Port()));
             ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
             server.DropClients(false);
             EXPECT_TRUE(WaitFor([&] { return told > 0; }));
         },
         true},
        {"server closes, no callback", false,
         [this](TCPClientWorker& w, std::atomic<int>&) {
             ASSERT_TRUE(w.Connect("127.0.0.1", server.Port()));
             ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
             server.DropClients(false);
             EXPECT_TRUE(WaitFor([&] { return !w.Connected(); }));
         },
         false},
        {"a garbled stream, with a disconnect callback", true,
         [this](TCPClientWorker& w, std::atomic<int>& told) {
             server.SetFault(Fault::BadLength);
             ASSERT_TRUE(w.Connect("127.0.0.1", server.Port()));
             w.Send(ClientPacket(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "x"));
             EXPECT_TRUE(WaitFor([&] { return told > 0; }));
         },
         false},
    };
    for (auto& c : cases) {
        server.SetFault(Fault::None);
        log.Clear();
        std::atomic<int> told{0};
        {
            TCPClientWorker worker(tool);
            if (c.callback) worker.SetOnNetworkDisconnected([&] { ++told; });
            c.fail(worker, told);
        }
        size_t marked = 0, faults = 0;
        for (const auto& e : log.Entries()) {
            if (e.level < LogLevel::Error) continue;
            ++(e.reportedToGame ? marked : faults);
        }
        EXPECT_GT(marked + faults, 0u) << c.name << "\n" << log.Dump();
        EXPECT_EQ(c.reported ? faults : marked, 0u) << c.name << "\n" << log.Dump();
        EXPECT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; })) << c.name;
    }
}

TEST_F(Loopback, TrickledBytesMakeOnePacket) {
    server.SetFault(Fault::Trickle);
    TCPClientWorker worker(tool);
    ASSERT_TRUE(worker.Connect("127.0.0.1", server.Port()));
    worker.Send(ClientPacket(DevGameServer::EchoMainId, DevGameServer::EchoSubId, "slowly"));
    auto echo = WaitPacket(worker);
    ASSERT_TRUE(echo);
    TCP_Head head;
    std::string body;
    EXPECT_TRUE(Decode(*echo, head, body));
    EXPECT_EQ(body, "slowly");
    EXPECT_EQ(worker.Recv(), std::nullopt);
}

TEST_F(Loopback, ASilentServerKeepsTheConnectionUntilClose) {
    server.SetFault(Fault::HoldReplies);
    std::atomic<int> lost{0};
    auto worker = std::make_unique<TCPClientWorker>(tool);
    worker->SetOnNetworkDisconnected([&] { ++lost; });
    ASSERT_TRUE(worker->Connect("127.0.0.1", server.Port()));
    worker->Send(ClientPacket(0, 3, CMD_KN_PING().Pack().Data()));
    EXPECT_TRUE(WaitFor([&] { return server.PacketsReceived() == 1; }));
    EXPECT_FALSE(WaitFor([&] { return worker->Recv().has_value(); }, 150ms));
    EXPECT_TRUE(worker->Connected());
    // Destruction closes, wakes the blocked receive and joins both threads. The
    // receive ends as asked: a line, no error.
    worker.reset();
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(log.Contains("tcp close", LogLevel::Info));
    EXPECT_EQ(log.Count("", LogLevel::Error) + log.Count("", LogLevel::Exception), 0u)
        << log.Dump();
}
