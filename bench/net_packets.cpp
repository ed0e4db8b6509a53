// Packet scrambling, stream cutting and the TCP worker end to end on loopback.
// The loopback burst runs the development server in a child process, so that the
// process's CPU time is the client's alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/DevGameServer.h"
#include "net/MahjongSocketMsgTool.h"
#include "net/TCPClientWorker.h"
#include "net/TCP_Head.h"

using namespace net;
using Clock = std::chrono::steady_clock;

namespace {

// Client and server must scramble with the same maps. The forked child inherits this constant, so
// its server agrees with the tools built in the parent without passing anything over the pipes.
const PacketByteMaps kMaps = PacketByteMaps::Default();
// Stays 0 until main has read the child's port from the pipe, which happens before the benchmarks
// run.
uint16_t g_ChildServerPort = 0;

// Returns the packet unscrambled, so callers must run Encrypt on it before sending. The length
// field counts head and body: a 12-byte body gives 20. It has 16 bits, so the body may have at
// most 65,535 - 8 = 65,527 bytes.
std::string Plain(uint16_t mainId, uint16_t subId, std::string_view body) {
    TCP_Head head;
    head.CommandInfo.main_id = mainId;
    head.CommandInfo.sub_id = subId;
    head.TCPInfo.wPacketSize = static_cast<uint16_t>(TCP_Head::Size + body.size());
    return head.Pack() + std::string(body);
}

// User plus system time of the whole process, so the worker's own threads are counted too.
// RUSAGE_SELF leaves out child processes, which keeps the forked server's work out of the figure.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

constexpr size_t k64K = 64 * 1024 - 1;  // the largest packet the length field allows

// An xorshift generator with a fixed seed: each run gets the same bytes, so timings stay
// comparable. The state must start nonzero, as zero would only produce zeros. Each byte is the low
// 8 bits of the state.
std::string RandomBody(size_t size) {
    std::string s(size, '\0');
    uint32_t x = 2463534242u;
    for (auto& c : s) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x);
    }
    return s;
}

// The baseline for the two benchmarks below: a plain copy of as many bytes as they scramble or
// unscramble.
void BM_Memcpy64K(benchmark::State& state) {
    std::string src(k64K, 'x'), dst(k64K, '\0');
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), k64K);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64K));
}
BENCHMARK(BM_Memcpy64K);

void BM_Encrypt64K(benchmark::State& state) {
    MahjongSocketMsgTool tool(kMaps);
    // The 8-byte head is taken off the body size, so the whole packet is exactly k64K bytes and
    // the byte rate can be set against the copy's.
    std::string packet = Plain(1, 2, RandomBody(k64K - 8));
    for (auto _ : state) {
        // Works in place, so from the second iteration on the input is the previous output. The
        // size stays the same, and so does the count of bytes processed.
        tool.Encrypt(packet.data(), packet.size());
        benchmark::DoNotOptimize(packet.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64K));
}
BENCHMARK(BM_Encrypt64K);

void BM_Decrypt64K(benchmark::State& state) {
    MahjongSocketMsgTool tool(kMaps);
    std::string packet = Plain(1, 2, RandomBody(k64K - 8));
    tool.Encrypt(packet.data(), packet.size());
    for (auto _ : state) {
        // Decrypting in place each time keeps the bytes mapped; the work is the same.
        benchmark::DoNotOptimize(tool.Decrypt(packet.data(), packet.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * k64K));
}
BENCHMARK(BM_Decrypt64K);

// Cutting a full receive buffer of 20-byte packets and taking them off the queue.
void BM_SplitPackets20(benchmark::State& state) {
    auto tool = std::make_shared<MahjongSocketMsgTool>(kMaps);
    // This worker is never connected. Feed hands it the bytes directly, so no socket cost enters
    // the figure.
    TCPClientWorker worker(tool);
    std::string packet = Plain(9, 9, std::string(12, 'p'));
    tool->Encrypt(packet.data(), packet.size());
    std::string stream;
    // Only whole packets go in, so no partial packet is carried from one iteration into the next,
    // and perFeed is an exact count.
    while (stream.size() + packet.size() <= static_cast<size_t>(TCPClientWorker::MAX_BUFFER_SIZE))
        stream += packet;
    const int64_t perFeed = static_cast<int64_t>(stream.size() / packet.size());
    for (auto _ : state) {
        // The queue is drained after each feed until Recv returns nothing; otherwise packets would
        // pile up from iteration to iteration.
        worker.Feed(stream);
        while (auto p = worker.Recv()) benchmark::DoNotOptimize(p->data());
    }
    state.SetItemsProcessed(state.iterations() * perFeed);
}
BENCHMARK(BM_SplitPackets20);

// 100,000 20-byte packets from the server: received, cut and decoded (unscrambled,
// head unpacked, body copied) by the client, draining as fast as they come.
void BM_LoopbackBurst100k(benchmark::State& state) {
    constexpr uint32_t kCount = 100000;
    auto tool = std::make_shared<MahjongSocketMsgTool>(kMaps);
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        // A new connection for each iteration. Connecting, and building and scrambling the
        // request, come before the clocks are read and are not measured.
        TCPClientWorker worker(tool);
        if (!worker.Connect("127.0.0.1", g_ChildServerPort)) {
            state.SkipWithError("no server");
            return;
        }
        BufferWriter request(8);
        // The request's body is the number of packets wanted, then the body size of each: 12
        // bytes, which makes 20 with the head.
        request.WriteUInt(kCount);
        request.WriteUShort(12);
        std::string ask =
            Plain(DevGameServer::EchoMainId, DevGameServer::BurstSubId, request.Data());
        tool->Encrypt(ask.data(), ask.size());
        double cpu0 = CpuSeconds();
        auto t0 = Clock::now();
        worker.Send(ask);
        uint32_t got = 0;
        uint64_t checksum = 0;
        while (got < kCount) {
            bool any = false;
            // Takes all that is queued before looking at the count again. The thread sleeps only
            // after a pass that found nothing, so waiting for the server adds little CPU time.
            while (auto p = worker.Recv()) {
                tool->Decrypt(p->data(), p->size());
                TCP_Head head;
                head.UnPack(*p);
                std::string body = p->substr(TCP_Head::Size);
                // Uses a value from the head and one from the body, so the compiler can't drop the
                // decoding as unused.
                checksum += head.CommandInfo.sub_id + static_cast<uint8_t>(body[0]);
                ++got;
                any = true;
            }
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        wall += std::chrono::duration<double>(Clock::now() - t0).count();
        cpu += CpuSeconds() - cpu0;
        benchmark::DoNotOptimize(checksum);
        // The benchmark is registered with UseManualTime, so this value is the iteration's time;
        // connecting and tearing down the worker stay out of it.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    // Both totals cover all iterations: with 3 of them, they are divided by 300,000 packets.
    double packets = static_cast<double>(kCount) * static_cast<double>(state.iterations());
    state.counters["packets_per_s"] = packets / wall;
    state.counters["cpu_ns_per_packet"] = cpu * 1e9 / packets;
    state.SetItemsProcessed(static_cast<int64_t>(packets));
}
BENCHMARK(BM_LoopbackBurst100k)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// From Send to the server's receipt of the packet. Packets are sent at 7 ms
// intervals, so they fall at every point of the 50 ms send tick.
void BM_SendLatency(benchmark::State& state) {
    constexpr int kPackets = 200;
    auto tool = std::make_shared<MahjongSocketMsgTool>(kMaps);
    std::vector<double> latencies;
    for (auto _ : state) {
        // The observer below refers to these by reference, so they are declared before the server
        // and outlive it.
        std::mutex m;
        std::vector<Clock::time_point> sent(kPackets), received(kPackets);
        int arrived = 0;
        DevGameServer server(kMaps);
        server.SetPacketObserver([&](const DevGameServer::Packet& p) {
            std::lock_guard lock(m);
            // The body holds the packet's index, which pairs this receipt with its entry in
            // `sent`.
            received[BufferReader(p.body).ReadUInt()] = p.receivedAt;
            ++arrived;
        });
        server.Start();
        TCPClientWorker worker(tool);
        worker.Connect("127.0.0.1", server.Port());
        for (int i = 0; i < kPackets; ++i) {
            BufferWriter body(4);
            body.WriteUInt(static_cast<uint32_t>(i));
            std::string packet = Plain(7, 7, body.Data());
            tool->Encrypt(packet.data(), packet.size());
            {
                // Stamped before Send, so the time to hand the packet over counts as latency. The
                // lock is released before Send and the sleep, leaving the observer free to record.
                std::lock_guard lock(m);
                sent[i] = Clock::now();
            }
            worker.Send(std::move(packet));
            // 7 and 50 share no factor, so the nominal offsets into the tick run 0, 7, 14 ... 49,
            // 6 and so on, meeting each whole millisecond once in 50 sends, or four times in 200.
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        for (;;) {
            {
                // Held only for the comparison: the observer needs the same mutex to count the
                // remaining arrivals.
                std::lock_guard lock(m);
                if (arrived == kPackets) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard lock(m);
        for (int i = 0; i < kPackets; ++i)
            latencies.push_back(
                std::chrono::duration<double, std::milli>(received[i] - sent[i]).count());
    }
    std::sort(latencies.begin(), latencies.end());
    // With 200 sorted samples these are indices 100, 198 and, for the maximum, 199.
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["max_ms"] = latencies.back();
}
BENCHMARK(BM_SendLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The burst's server lives in a child process, forked before any thread exists.
    int toParent[2], fromParent[2];
    // The first pipe carries the server's port to the parent. The second never carries data:
    // closing its write end tells the child to stop.
    if (pipe(toParent) != 0 || pipe(fromParent) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        close(toParent[0]);
        // The child must drop its own copy of this write end, or its read below would never see
        // end of file.
        close(fromParent[1]);
        engine::Debug::SetConsoleEnabled(false);
        DevGameServer server(kMaps);
        // Exiting without writing a port closes the pipe, so the parent's read comes up short and
        // main returns 1.
        if (!server.Start()) _exit(1);
        uint16_t port = server.Port();
        [[maybe_unused]] auto w = write(toParent[1], &port, sizeof(port));
        char c;
        // Blocks until the parent closes its end, or exits for whatever reason, so the server
        // doesn't outlive the benchmark.
        while (read(fromParent[0], &c, 1) > 0) {
        }
        server.Stop();
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(0);
    }
    // With this copy left open, the read below would wait forever if the child ended without
    // sending its port.
    close(toParent[1]);
    close(fromParent[0]);
    // Also the start signal: the port arrives only after Start has succeeded in the child.
    if (read(toParent[0], &g_ChildServerPort, sizeof(g_ChildServerPort)) !=
        sizeof(g_ChildServerPort))
        return 1;
    engine::Debug::SetConsoleEnabled(false);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Must come before waitpid: the child ends only on this close, so in the other order both
    // processes would wait for each other.
    close(fromParent[1]);
    int status = 0;
    waitpid(child, &status, 0);
    return 0;
}
