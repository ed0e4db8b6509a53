// The TCP worker against hostile peers on loopback: bounded queues both ways,
// connect time-outs, and destruction that never waits for a blocked thread.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/Debug.h"
#include "engine/Settings.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/DevGameServer.h"
#include "net/MahjongSocketMsgTool.h"
#include "net/TCPClientWorker.h"
#include "net/TCP_Head.h"
#include "net/ThreadCommunicationEventServer.h"
#include "tests/net/NetTestSupport.h"

using namespace net;
using namespace std::chrono_literals;
using engine::LogCapture;
using engine::LogLevel;

namespace {

using nettest::WaitFor;

// A listener on 127.0.0.1 that accepts (or not) and never reads.
class DeafServer {
public:
    // The zeroed address asks for port 0, which lets the system choose a free port; getsockname
    // can report it only after bind. Connections complete in the kernel's backlog even if Accept
    // is never called.
    explicit DeafServer(int backlog) {
        m_Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_Fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_Fd, backlog);
        socklen_t len = sizeof a;
        ::getsockname(m_Fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_Port = ntohs(a.sin_port);
    }
    ~DeafServer() {
        for (int fd : m_Accepted) ::close(fd);
        ::close(m_Fd);
    }
    // Blocks until a connection is waiting. The descriptor stays owned by the server, which closes
    // it in its destructor, so callers must not close it.
    int Accept() {
        int fd = ::accept4(m_Fd, nullptr, nullptr, SOCK_CLOEXEC);
        m_Accepted.push_back(fd);
        return fd;
    }
    uint16_t Port() const { return m_Port; }
    int Fd() const { return m_Fd; }

private:
    int m_Fd = -1;
    uint16_t m_Port = 0;
    std::vector<int> m_Accepted;
};

std::string Packet(const MahjongSocketMsgTool& tool, uint16_t mainId, uint16_t subId,
                   std::string_view body) {
    TCP_Head head;
    head.CommandInfo.main_id = mainId;
    head.CommandInfo.sub_id = subId;
    // The size field has 16 bits and counts the head, so a body may be at most 65535 - 8 = 65527
    // bytes. It must be set before Pack, and Encrypt needs the finished packet.
    head.TCPInfo.wPacketSize = static_cast<uint16_t>(TCP_Head::Size + body.size());
    std::string p = head.Pack() + std::string(body);
    tool.Encrypt(p, static_cast<int32_t>(p.size()));
    return p;
}

class WorkerLimits : public ::testing::Test {
protected:
    // Settings are shared by the whole process, so a small limit left behind would change the
    // tests that run later.
    void TearDown() override { engine::Settings::Instance().Clear(); }
    LogCapture log;
    PacketByteMaps maps = PacketByteMaps::Default();
    std::shared_ptr<MahjongSocketMsgTool> tool = std::make_shared<MahjongSocketMsgTool>(maps);
};

}  // namespace

TEST_F(WorkerLimits, AFloodStopsAtTheReceiveLimitAndNothingIsLost) {
    engine::Settings::Instance().Set("net.RecvQueueMB", "1");
    DevGameServer server(maps);
    ASSERT_TRUE(server.Start());
    TCPClientWorker worker(tool);
    ASSERT_TRUE(worker.Connect("127.0.0.1", server.Port()));
    constexpr uint32_t kCount = 8000;  // 8000 packets of 1008 bytes: about 8 MB
    BufferWriter request(0);
    request.WriteUInt(kCount);
    request.WriteUShort(1000);
    worker.Send(
        Packet(*tool, DevGameServer::EchoMainId, DevGameServer::BurstSubId, request.Data()));
    // The queue fills to the limit (plus at most one buffer of packets) and stays.
    ASSERT_TRUE(WaitFor([&] { return worker.QueuedReceiveBytes() >= (1u << 20); }));
    // Time in which a queue without a limit would go on growing while nobody takes packets.
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(worker.QueuedReceiveBytes(), (1u << 20) + TCPClientWorker::MAX_BUFFER_SIZE);
    // Well under the 8 MB requested: the remainder is held back in socket buffers and at the
    // server until the worker reads again.
    EXPECT_LT(worker.GetTotalReceiveByteNum(), 4u << 20);  // TCP pushed back
    EXPECT_TRUE(log.Contains("reading pauses until they are taken", LogLevel::Warning))
        << log.Dump();
    // Taking the packets lets the rest in, whole and in order.
    uint32_t got = 0, outOfOrder = 0;
    // Each body starts with its packet's index. Comparing it with the running count shows that the
    // pause neither dropped nor reordered anything, and the loop ends only once all 8000 have come
    // through.
    EXPECT_TRUE(WaitFor([&] {
        while (auto p = worker.Recv()) {
            tool->Decrypt(*p, static_cast<int32_t>(p->size()));
            outOfOrder += BufferReader(p->substr(TCP_Head::Size)).ReadUInt() != got;
            ++got;
        }
        return got == kCount;
    }));
    EXPECT_EQ(got, kCount);
    EXPECT_EQ(outOfOrder, 0u);
}

TEST_F(WorkerLimits, SendingToAServerThatNeverReadsStopsAtTheSendLimit) {
    engine::Settings::Instance().Set("net.SendQueueMB", "1");
    DeafServer server(4);
    TCPClientWorker worker(tool);
    ASSERT_TRUE(worker.Connect("127.0.0.1", server.Port()));
    // The connection is accepted but not read until later, so the socket buffers fill first and
    // then the worker's own queue.
    const int peer = server.Accept();
    const std::string packet = Packet(*tool, 7, 7, std::string(60000, 'p'));
    int refused = 0, sent = 0;
    // Stops at the first refusal. Packets are 60008 bytes, so 200 of them are about 12 MB, while a
    // queue of 1048576 bytes has room for 17. The short sleep lets the worker pass data on to the
    // socket in between.
    for (int i = 0; i < 200 && refused == 0; ++i) {
        (worker.Send(packet) ? sent : refused)++;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(refused, 1);
    EXPECT_LE(worker.QueuedSendBytes(), 1u << 20);
    EXPECT_TRUE(log.Contains("wait to be sent (setting net.SendQueueMB)", LogLevel::Error))
        << log.Dump();
    // Once the peer reads, every accepted packet arrives.
    const size_t expected = static_cast<size_t>(sent) * packet.size();
    size_t read = 0;
    std::vector<char> buffer(1 << 16);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (read < expected && std::chrono::steady_clock::now() < deadline) {
        // Reading without blocking keeps the deadline in force if the worker stops sending.
        ssize_t n = ::recv(peer, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0)
            read += static_cast<size_t>(n);
        else
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(read, expected);
}

TEST_F(WorkerLimits, ConnectsGiveUpAfterTheTimeOut) {
    engine::Settings::Instance().Set("net.ConnectTimeoutSeconds", "0.3");
    DeafServer server(0);  // a full backlog drops further connection requests
    std::vector<int> fillers;
    // These sockets do not block, so each connect returns at once and leaves its request with the
    // kernel. They must stay open until both timed connects are over, or the backlog might free up
    // and let a worker in.
    for (int i = 0; i < 3; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.Port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);

    TCPClientWorker worker(tool);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(worker.Connect("127.0.0.1", server.Port()));
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the worker really waited instead of being refused at once, with
    // some slack below 0.3 s. The upper bound shows that its own limit ended the attempt.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(log.Contains("TCPClientWorker.Connect:连接服务器127.0.0.1失败", LogLevel::Error));
    EXPECT_TRUE(log.Contains("no answer within 0.3 s (setting net.ConnectTimeoutSeconds)"))
        << log.Dump();

    TCPClientWorker async(tool);
    // -1 means not called yet; the callback stores 0 for failure or 1 for success. It is atomic
    // because the callback may run on another thread.
    std::atomic<int> result{-1};
    async.AsyncConnect("127.0.0.1", server.Port(), [&](bool ok) { result = ok; });
    EXPECT_TRUE(WaitFor([&] { return result != -1; }, 3000ms));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log.Contains("TCPClientWorker.ConnectCallback:连接服务器失败", LogLevel::Error));
    for (int fd : fillers) ::close(fd);
}

// Destroyed by its own callback on the receive thread, and destroyed while one
// of its threads waits to post to the bridge that the destroying thread holds.
TEST_F(WorkerLimits, DestructionNeverWaitsForABlockedThread) {
    DevGameServer server(maps);
    ASSERT_TRUE(server.Start());
    {
        auto worker = std::make_shared<TCPClientWorker>(tool);
        std::atomic<bool> gone{false};
        std::weak_ptr<TCPClientWorker> weak = worker;
        // A shared pointer on the heap, which the callback can delete. After worker.reset() below
        // it is the only owner left, so deleting it destroys the worker.
        auto* holder = new std::shared_ptr<TCPClientWorker>(worker);
        worker->SetOnNetworkDisconnected([holder, &gone] {
            delete holder;  // the last owner: the worker dies on its own thread
            gone = true;
        });
        ASSERT_TRUE(worker->Connect("127.0.0.1", server.Port()));
        worker.reset();
        ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
        server.DropClients(false);
        EXPECT_TRUE(WaitFor([&] { return gone.load(); }));
        // gone is set after the delete has returned, so by now the destructor has finished, and
        // the weak pointer confirms that nobody else kept the worker alive.
        EXPECT_TRUE(weak.expired());
    }
    {
        auto worker = std::make_unique<TCPClientWorker>(tool);
        worker->SetOnNetworkDisconnected(
            [] { ThreadCommunicationEventServer::DoAction([] {}); });  // posts from its thread
        ASSERT_TRUE(worker->Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
        bool destroyed = false;
        ThreadCommunicationEventServer::DoAction([&] {
            // Inside the drain: the worker loses its connection and tries to post.
            server.DropClients(false);
            // Gives the worker's thread time to notice the loss and get stuck posting to the
            // bridge.
            std::this_thread::sleep_for(150ms);
            const auto start = std::chrono::steady_clock::now();
            // A destructor that simply joined the thread would hang here: that thread waits for
            // the bridge, and the bridge is busy until this action returns.
            worker.reset();
            destroyed = std::chrono::steady_clock::now() - start < 3s;
        });
        EXPECT_TRUE(WaitFor([&] { return destroyed; }));
    }
}

// The development server against hostile clients: one that never reads is
// dropped once its output passes the limit; out of descriptors, accepting backs off.
TEST_F(WorkerLimits, GameServerDropsAClientThatNeverReads) {
    engine::Settings::Instance().Set("gameserver.MaxClientOutputMB", "1");
    DevGameServer server(maps);
    ASSERT_TRUE(server.Start());
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A small receive buffer, set before connecting, makes the kernel absorb few replies, so they
    // soon pile up in the server.
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(server.Port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Echo requests, read by the server, whose replies are never read.
    const auto clientTool = MahjongSocketMsgTool(maps);
    const std::string echo = Packet(clientTool, DevGameServer::EchoMainId, DevGameServer::EchoSubId,
                                    std::string(60000, 'e'));
    bool dropped = false;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!dropped && std::chrono::steady_clock::now() < deadline) {
        // MSG_DONTWAIT keeps the loop from blocking once the server stops taking data, and
        // MSG_NOSIGNAL turns a write to a dropped connection into an error, where SIGPIPE would
        // end the test process.
        ssize_t n = ::send(fd, echo.data(), echo.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        // EAGAIN just means that the socket is full for now; any other error is taken as the drop.
        // errno is looked at before the sleep, which could change it.
        if (n < 0 && errno != EAGAIN) dropped = true;
        if (n < 0) std::this_thread::sleep_for(1ms);
        dropped = dropped || log.Contains("does not read its replies");
    }
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(WaitFor([&] { return log.Contains("disconnected (too slow)"); })) << log.Dump();
    EXPECT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; }));
    ::close(fd);
}

TEST_F(WorkerLimits, GameServerBacksOffWhenOutOfDescriptors) {
    DevGameServer server(maps);
    ASSERT_TRUE(server.Start());
    {
        // The server thread runs before the descriptors go (the sanitizers need some).
        TCPClientWorker probe(tool);
        ASSERT_TRUE(probe.Connect("127.0.0.1", server.Port()));
        ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 1; }));
    }
    // The probe must be gone from the count, because the last check expects exactly the eight
    // clients of the child.
    ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == 0; }));
    // Clients from a child process: their descriptors are not ours.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Only the calling thread exists in the child after fork, and locks held by other threads stay
    // locked there. The child therefore keeps to plain system calls until it is killed.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < 8; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a.sin_port = htons(server.Port());
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        // Written after all eight connect calls, so the parent's read doubles as the signal that
        // the clients are there. The child then pauses, which keeps its sockets open.
        char c = 'r';
        [[maybe_unused]] auto n = ::write(ready[1], &c, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);  // a child that dies gives end of file, not a hang
    // No descriptor left for the server's accept.
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    std::vector<int> hogs;
    rlimit low = saved;
    // Lowering the limit first keeps the loop below short: dup fails as soon as the 64 slots are
    // used up, and accept in the server then has no descriptor to return.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    for (int fd; (fd = ::dup(0)) >= 0;) hogs.push_back(fd);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    // Measures processor time, not elapsed time. A server retrying without a pause would burn
    // close to 0.6 s during the sleep, while one that backs off uses almost none.
    timespec before{}, after{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(600ms);
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s it is 1 - 0.8 =
    // 0.2.
    const double cpu = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(cpu, 0.2) << "the server spins on a failing accept";
    EXPECT_TRUE(log.Contains("DevGameServer: accept: Too many open files; accepting again in",
                             LogLevel::Warning))
        << log.Dump();

    // Descriptors again: the waiting clients are accepted.
    for (int fd : hogs) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // The child must still be alive here, since its connections have been waiting in the backlog.
    // All eight being accepted shows that backing off loses no client.
    EXPECT_TRUE(WaitFor([&] { return server.ConnectionCount() == 8; })) << server.ConnectionCount();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
}
