// The connection manager on loopback against the development server:
//   - a 1,000-packet burst delivered by NetManager::Dispatch (30 a frame) to a
//     Lua "MsgManager.DispatchMsg": packets per second and main-thread CPU per
//     packet, next to the decode alone (unscramble + header) on the same packets;
//     the difference is what delivery costs beyond the decode (goal < 300 ns);
//   - send-to-receipt latency (NetManager::Send to the server's receipt) with the
//     50 ms send tick and with "net.SendWakeOnQueue" on (goal: median < 1 ms).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/Settings.h"
#include "net/BufferReader.h"
#include "net/BufferWriter.h"
#include "net/DevGameServer.h"
#include "net/NetManager.h"
#include "net/TCP_Head.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/LuaManager.h"
#include "script/LuaState.h"
#include "script/ScriptTypes.h"

using namespace net;
using Clock = std::chrono::steady_clock;

namespace {

constexpr uint32_t kBurst = 1000;
constexpr uint16_t kBody = 12;  // 20-byte packets, like a ping reply

std::map<std::string, double> g_Figures;

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename P>
bool WaitFor(P done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        ThreadCommunicationEventServer::DrainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A Lua state with the whole binding and the scripts' socket hook.
struct LuaHost {
    LuaHost() {
        brio::RegisterScriptTypes();
        state.OpenStandardLibs();
        state.OpenBinding();
        state.DoString(R"(
            n, sum = 0, 0
            MsgManager = {}
            function MsgManager.Empty(manager, buffer) n = n + 1 end
            function MsgManager.Reads(manager, buffer)
                n = n + 1
                sum = sum + buffer.Head.CommandInfo.sub_id + #buffer.cbBuffer
            end
        )",
                       "bench");
        net::NetManager::DispatchSocketMsg = [](const std::shared_ptr<NetManager>& m,
                                                const TCP_Buffer& b) {
            Custom::LuaManager::DispatchSocketMsg(m, b);
        };
    }
    // Each measure starts from a collected heap: the garbage of the one before
    // (millions of packets) is not charged to it.
    void Use(const char* handler) {
        Custom::LuaManager::DispatchSocketMsgAction =
            state.GetFunction(std::string("MsgManager.") + handler);
        lua_gc(state.L(), LUA_GCCOLLECT);
        lua_gc(state.L(), LUA_GCCOLLECT);  // a second pass frees what the finalizers released
    }
    int64_t Delivered() {
        lua_getglobal(state.L(), "n");
        int64_t n = lua_tointeger(state.L(), -1);
        lua_pop(state.L(), 1);
        return n;
    }
    brio::lua::LuaState state;
};

LuaHost& Lua() {
    static LuaHost* host = new LuaHost();
    return *host;
}

DevGameServer& Server() {
    static DevGameServer* server = [] {
        auto* s = new DevGameServer();
        s->Start();
        return s;
    }();
    return *server;
}

std::shared_ptr<NetManager> ConnectedManager() {
    auto m = NetManager::Create();
    bool done = false, ok = false;
    m->AsyncConnect(
        "127.0.0.1", Server().Port(), [&](bool r) { done = true, ok = r; }, nullptr);
    if (!WaitFor([&] { return done; }) || !ok) return nullptr;
    return m;
}

void RequestBurst(NetManager& m) {
    BufferWriter w(8);
    w.WriteUInt(kBurst);
    w.WriteUShort(kBody);
    m.SendBuffWriter(DevGameServer::EchoMainId, DevGameServer::BurstSubId, &w);
}

// The burst's packets as the server sends them.
std::vector<std::string> BurstPackets() {
    std::vector<std::string> packets;
    for (uint32_t i = 0; i < kBurst; ++i)
        packets.push_back(Server().BuildPacket(
            DevGameServer::EchoMainId, DevGameServer::BurstPacketSubId, std::string(kBody, 'x')));
    return packets;
}

// Unscrambles each packet in place and unpacks its header alone; the sum of the
// sub ids, for DoNotOptimize.
uint64_t DecodeHeaders(std::vector<std::string>& packets) {
    const auto& tool = NetManager::MsgTool();
    uint64_t sum = 0;
    for (auto& p : packets) {
        tool->Decrypt(p, static_cast<int32_t>(p.size()));
        TCP_Head head;
        head.UnPack(p);
        sum += head.CommandInfo.sub_id;
    }
    return sum;
}

// Decodes the packets as Dispatch does, into one buffer, and hands each to Lua.
void DeliverInProcess(const std::shared_ptr<NetManager>& m, std::vector<std::string>& packets) {
    TCP_Buffer buffer;
    for (auto& p : packets) {
        NetManager::DecodePacket(p, buffer);
        NetManager::DispatchSocketMsg(m, buffer);
    }
}

// Unscrambling and unpacking the header alone, in place, on the burst's packets.
void BM_DecodeOnly(benchmark::State& state) {
    std::vector<std::string> packets = BurstPackets();
    uint64_t sum = 0;
    for (auto _ : state) sum += DecodeHeaders(packets);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_DecodeOnly);

// The same work without the socket: decode, TCP_Buffer and the Lua call for
// 1,000 packets handed over as the worker's queue hands them (moved strings),
// decoded as Dispatch does, into one buffer.
void BM_DeliverInProcess(benchmark::State& state) {
    LuaHost& lua = Lua();
    lua.Use("Empty");
    const std::vector<std::string> source = BurstPackets();
    auto m = NetManager::Create();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::string> packets = source;
        state.ResumeTiming();
        DeliverInProcess(m, packets);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    state.counters["ns_per_packet"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kBurst),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DeliverInProcess);

// One burst waiting in the worker's queue, then frames until all is delivered.
// `collectBefore`: a full collection before each burst, outside the measure, to
// show how much of the cost is the Lua collector's (the packets' garbage).
void BM_DispatchBurstToLua(benchmark::State& state, const char* handler, bool collectBefore) {
    engine::Debug::SetConsoleEnabled(false);
    LuaHost& lua = Lua();
    lua.Use(handler);
    auto m = ConnectedManager();
    if (!m) {
        state.SkipWithError("no connection to the development server");
        return;
    }
    double cpu = 0, wall = 0;
    int64_t frames = 0;
    std::vector<double> perBurst;  // CPU seconds of each burst: the median resists preemption
    for (auto _ : state) {
        const uint64_t before = m->Worker()->GetTotalReceiveByteNum();
        RequestBurst(*m);
        if (!WaitFor([&] {
                return m->Worker()->GetTotalReceiveByteNum() >=
                       before + kBurst * (TCP_Head::Size + kBody);
            })) {
            state.SkipWithError("the burst did not arrive");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // queued after counting
        if (collectBefore) lua_gc(lua.state.L(), LUA_GCCOLLECT);
        const int64_t target = lua.Delivered() + kBurst;
        const double cpu0 = ThreadCpuSeconds();
        const auto t0 = Clock::now();
        while (lua.Delivered() < target) {
            NetManager::Dispatch();
            ++frames;
        }
        const double w = std::chrono::duration<double>(Clock::now() - t0).count();
        perBurst.push_back(ThreadCpuSeconds() - cpu0);
        cpu += perBurst.back();
        wall += w;
        state.SetIterationTime(w);
    }
    const double packets = static_cast<double>(kBurst) * static_cast<double>(state.iterations());
    state.counters["packets_per_s"] = packets / wall;
    std::sort(perBurst.begin(), perBurst.end());
    const double median = perBurst[perBurst.size() / 2] * 1e9 / kBurst;
    state.counters["cpu_ns_per_packet"] = cpu * 1e9 / packets;
    state.counters["median_cpu_ns_per_packet"] = median;
    state.counters["p90_cpu_ns_per_packet"] = perBurst[perBurst.size() * 9 / 10] * 1e9 / kBurst;
    state.counters["max_cpu_ns_per_packet"] = perBurst.back() * 1e9 / kBurst;
    state.counters["frames_per_burst"] =
        static_cast<double>(frames) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(packets));
    const std::string key = std::string(handler) + (collectBefore ? "_collected" : "");
    g_Figures["cpu_ns_" + key] = cpu * 1e9 / packets;
    g_Figures["median_ns_" + key] = median;
    m->Disconnect();
}
BENCHMARK_CAPTURE(BM_DispatchBurstToLua, empty_handler, "Empty", false)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_CAPTURE(BM_DispatchBurstToLua, empty_handler_collector_excluded, "Empty", true)
    ->UseManualTime()
    ->Iterations(200);
BENCHMARK_CAPTURE(BM_DispatchBurstToLua, handler_reads_head_and_body, "Reads", false)
    ->UseManualTime()
    ->Iterations(200);

// NetManager::Send to the server's receipt; sends 7 ms apart fall at every point
// of the 50 ms tick.
void BM_SendToReceipt(benchmark::State& state) {
    constexpr int kPackets = 200;
    const bool wake = state.range(0) != 0;
    engine::Settings::Instance().Set(TCPClientWorker::SendWakeOnQueueSetting,
                                     wake ? "true" : "false");
    std::vector<double> latencies;
    for (auto _ : state) {
        std::mutex lock;
        std::vector<Clock::time_point> sent(kPackets), received(kPackets);
        int arrived = 0;
        DevGameServer server;
        server.SetPacketObserver([&](const DevGameServer::Packet& p) {
            std::lock_guard guard(lock);
            uint32_t i = BufferReader(p.body).ReadUInt();
            if (i < static_cast<uint32_t>(kPackets)) received[i] = p.receivedAt;
            ++arrived;
        });
        server.Start();
        auto m = NetManager::Create();
        bool done = false;
        m->AsyncConnect(
            "127.0.0.1", server.Port(), [&](bool) { done = true; }, nullptr);
        WaitFor([&] { return done; });
        for (int i = 0; i < kPackets; ++i) {
            BufferWriter body(4);
            body.WriteUInt(static_cast<uint32_t>(i));
            {
                std::lock_guard guard(lock);
                sent[i] = Clock::now();
            }
            m->SendBuffWriter(7, 7, &body);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
        WaitFor([&] {
            std::lock_guard guard(lock);
            return arrived == kPackets;
        });
        std::lock_guard guard(lock);
        for (int i = 0; i < kPackets; ++i)
            latencies.push_back(
                std::chrono::duration<double, std::milli>(received[i] - sent[i]).count());
        m->Disconnect();
    }
    engine::Settings::Instance().Remove(TCPClientWorker::SendWakeOnQueueSetting);
    std::sort(latencies.begin(), latencies.end());
    const double median = latencies[latencies.size() / 2];
    state.counters["median_ms"] = median;
    state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
    state.counters["max_ms"] = latencies.back();
    g_Figures[wake ? "median_ms_wake" : "median_ms_tick"] = median;
}
BENCHMARK(BM_SendToReceipt)
    ->ArgName("SendWakeOnQueue")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The decode baseline per packet, measured again quietly for the summary.
double DecodeNsPerPacket() {
    std::vector<std::string> packets = BurstPackets();
    uint64_t sum = 0;
    constexpr int kRounds = 200;
    const double cpu0 = ThreadCpuSeconds();
    for (int r = 0; r < kRounds; ++r) sum += DecodeHeaders(packets);
    benchmark::DoNotOptimize(sum);
    return (ThreadCpuSeconds() - cpu0) * 1e9 / (kRounds * static_cast<double>(kBurst));
}

// Decode, TCP_Buffer and the Lua call, measured quietly for the summary: the
// mean (the collector's work included) and the median round.
std::pair<double, double> InProcessNsPerPacket() {
    LuaHost& lua = Lua();
    lua.Use("Empty");
    std::string one = Server().BuildPacket(
        DevGameServer::EchoMainId, DevGameServer::BurstPacketSubId, std::string(kBody, 'x'));
    auto m = NetManager::Create();
    constexpr int kRounds = 300;
    std::vector<double> rounds;
    for (int r = 0; r < kRounds; ++r) {
        std::vector<std::string> packets(kBurst, one);
        const double cpu0 = ThreadCpuSeconds();
        DeliverInProcess(m, packets);
        rounds.push_back(ThreadCpuSeconds() - cpu0);
    }
    double total = 0;
    for (double r : rounds) total += r;
    std::sort(rounds.begin(), rounds.end());
    return {total * 1e9 / (kRounds * static_cast<double>(kBurst)),
            rounds[rounds.size() / 2] * 1e9 / kBurst};
}

}  // namespace

int main(int argc, char** argv) {
    engine::Debug::SetConsoleEnabled(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double decode = DecodeNsPerPacket();
    const auto [inProcess, inProcessMedian] = InProcessNsPerPacket();
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf(
        "\nConnection manager, against the goals (CPU of the main thread, mean per packet"
        " with the collector's work; median burst in brackets):\n");
    std::printf("  decode alone (unscramble + header): %.0f ns\n", decode);
    std::printf(
        "  decode + TCP_Buffer + Lua call, 1,000 packets in process: %.0f ns (%.0f), %.0f beyond "
        "the decode (goal < 300: %s)\n",
        inProcess, inProcessMedian, inProcess - decode, verdict(inProcess - decode < 300));
    struct Row {
        const char* key;
        const char* what;
        bool goal;
    } rows[] = {
        {"Empty", "empty", true},
        {"Empty_collected", "empty, the collector's work excluded", false},
        {"Reads", "reading head and body", false},
    };
    for (const Row& row : rows) {
        auto mean = g_Figures.find(std::string("cpu_ns_") + row.key);
        auto median = g_Figures.find(std::string("median_ns_") + row.key);
        if (mean == g_Figures.end() || median == g_Figures.end()) continue;
        std::printf(
            "  1,000-packet bursts from the server through Dispatch to a Lua handler (%s): %.0f ns "
            "(%.0f), %.0f beyond the decode%s%s\n",
            row.what, mean->second, median->second, mean->second - decode,
            row.goal ? " (goal < 300: " : "",
            row.goal ? (mean->second - decode < 300 ? "met)" : "MISSED)") : "");
    }
    auto tick = g_Figures.find("median_ms_tick");
    auto wake = g_Figures.find("median_ms_wake");
    if (tick != g_Figures.end())
        std::printf("  send-to-receipt median with the 50 ms tick: %.3f ms\n", tick->second);
    if (wake != g_Figures.end())
        std::printf(
            "  send-to-receipt median with net.SendWakeOnQueue on: %.3f ms (goal < 1 ms: %s)\n",
            wake->second, verdict(wake->second < 1));
    NetManager::CloseAll();
    return 0;
}
