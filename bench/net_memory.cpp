// Resident size of the connection path as a script drives it, against the
// development game server in a process of its own:
//   - 10,000 connect-send-echo-disconnect cycles, each with a new NetManager that
//     the script drops after Disconnect (the Lua collector frees it later), beside
//     the same script objects made without connecting (the collector's own pace);
//   - 1,000,000 packets sent and echoed over one connection, 3,000 in flight.
// Each loop starts from a collected heap given back to the system. Counters: the
// client's and the server's resident size (MB) at points of the loop, and the
// growth after the warm-up (bytes per cycle or packet). Goals: the connections
// add under 1 KiB a cycle to what the same script objects cost alone (the Lua
// collector frees bound objects late); under 0.5 byte a packet.
// Sends wake the send thread (net.SendWakeOnQueue), so a cycle takes a round
// trip, not a 50 ms tick.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <lua.hpp>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/Debug.h"
#include "engine/Settings.h"
#include "net/DevGameServer.h"
#include "net/NetManager.h"
#include "net/TCPClientWorker.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/ScriptTypes.h"
#include "script/LuaManager.h"
#include "script/LuaState.h"

using namespace net;

namespace {

pid_t g_ServerPid = -1;
uint16_t g_ServerPort = 0;
std::map<std::string, double> g_Marks;    // side_mark -> bytes, of the loop running
std::map<std::string, double> g_Figures;  // loop_side_... -> figure, for the summary

// Resident size in bytes of a process (this one by default).
double ResidentBytes(pid_t pid = 0) {
    const std::string path = pid ? "/proc/" + std::to_string(pid) + "/statm" : "/proc/self/statm";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    long size = 0, resident = 0;
    int n = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return n == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0;
}

// The server in a child process, so that its memory is counted apart; it ends
// with this process.
bool StartServer() {
    int ports[2];
    if (pipe(ports) != 0) return false;
    g_ServerPid = fork();
    if (g_ServerPid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(ports[0]);
        engine::Debug::SetConsoleEnabled(false);
        DevGameServer server;
        if (!server.Start()) _exit(1);
        uint16_t port = server.Port();
        [[maybe_unused]] auto w = write(ports[1], &port, sizeof port);
        close(ports[1]);
        pause();
        _exit(0);
    }
    close(ports[1]);
    bool ok = read(ports[0], &g_ServerPort, sizeof g_ServerPort) == sizeof g_ServerPort;
    close(ports[0]);
    return ok;
}

// One frame of the game: what the threads posted, then the packets to the script.
int Pump(lua_State*) {
    ThreadCommunicationEventServer::DrainQueue();
    NetManager::Dispatch();
    std::this_thread::sleep_for(std::chrono::microseconds(20));
    return 0;
}

// Mark(name): both resident sizes at this point of a loop.
int Mark(lua_State* L) {
    const std::string name = luaL_checkstring(L, 1);
    g_Marks["client_" + name] = ResidentBytes();
    g_Marks["server_" + name] = ResidentBytes(g_ServerPid);
    return 0;
}

struct LuaHost {
    LuaHost() {
        brio::RegisterScriptTypes();
        state.OpenStandardLibs();
        state.OpenBinding();
        lua_register(state.L(), "Pump", Pump);
        lua_register(state.L(), "Mark", Mark);
        state.DoString(R"(
            got = 0
            MsgManager = { DispatchMsg = function(manager, buffer) got = got + 1 end }

            local function Connect(port)
                local m = NetManager.Create()
                local ok
                m:AsyncConnect("127.0.0.1", port, function(r) ok = r end)
                while ok == nil do Pump() end
                if not ok then error("no connection") end
                return m
            end

            -- marks: the cycles after which to measure, as keys.
            function Cycles(port, count, marks)
                Mark("0")
                for i = 1, count do
                    local m = Connect(port)
                    local before = got
                    local w = BufferWriter.New(8)
                    w:WriteInt(i)
                    m:SendBuffWriter(100, 1, w)
                    while got == before do Pump() end
                    m:Disconnect()
                    if marks[i] then Mark(tostring(i)) end
                end
            end

            -- The same script objects a cycle makes, without a connection.
            function Alone(port, count, marks)
                Mark("0")
                for i = 1, count do
                    local m = NetManager.Create()
                    local w = BufferWriter.New(8)
                    w:WriteInt(i)
                    local ok
                    local connected = function(r) ok = r end
                    Pump()
                    if marks[i] then Mark(tostring(i)) end
                end
            end

            -- marks: packet counts at which to measure, as keys.
            function Packets(port, count, marks)
                local m = Connect(port)
                local window, sent, body, marked = 3000, 0, "twelve bytes", 0
                got = 0
                Mark("0")
                while got < count do
                    while sent < count and sent - got < window do
                        m:Send(100, 1, body)
                        sent = sent + 1
                    end
                    Pump()
                    for n in pairs(marks) do
                        if got >= n and n > marked then
                            Mark(tostring(n))
                            marked = n
                        end
                    end
                end
                m:Disconnect()
            end
        )",
                       "bench");
        Custom::LuaManager::DispatchSocketMsgAction = state.GetFunction("MsgManager.DispatchMsg");
        NetManager::DispatchSocketMsg = [](const std::shared_ptr<NetManager>& m,
                                           const TCP_Buffer& b) {
            Custom::LuaManager::DispatchSocketMsg(m, b);
        };
    }
    brio::lua::LuaState state;
};

LuaHost& Lua() {
    static LuaHost* host = new LuaHost();
    return *host;
}

// Runs one loop from a collected heap given back to the system, so that each
// loop's growth is its own; sets the counters: the size at each mark in MB and
// the growth per step after the warm-up (from marks[1] to the last mark).
void RunLoop(benchmark::State& state, const char* loop, int count, const std::vector<int>& marks,
             const char* perWhat) {
    lua_State* L = Lua().state.L();
    lua_gc(L, LUA_GCCOLLECT);
    lua_gc(L, LUA_GCCOLLECT);
    NetManager::FlushRetiredWorkers();
    malloc_trim(0);
    g_Marks.clear();
    lua_getglobal(L, loop);
    lua_pushinteger(L, g_ServerPort);
    lua_pushinteger(L, count);
    lua_createtable(L, 0, static_cast<int>(marks.size()));
    for (int mark : marks) {
        lua_pushboolean(L, 1);
        lua_rawseti(L, -2, mark);
    }
    if (lua_pcall(L, 3, 0, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);
        return;
    }
    std::vector<int> points{0};
    points.insert(points.end(), marks.begin(), marks.end());
    for (const std::string side : {"client", "server"}) {
        auto at = [&](int mark) { return g_Marks[side + "_" + std::to_string(mark)]; };
        for (int point : points)
            state.counters[side + "_MB@" + std::to_string(point)] = at(point) / 1048576;
        const int from = marks[1], to = marks.back();
        const double growth = (at(to) - at(from)) / (to - from);
        state.counters[side + "_bytes_per_" + perWhat] = growth;
        const std::string key = std::string(loop) + "_" + side;
        g_Figures[key + "_growth"] = growth;
        for (int point : points) g_Figures[key + "_" + std::to_string(point)] = at(point);
    }
}

void BM_ConnectCycles(benchmark::State& state) {
    for (auto _ : state) RunLoop(state, "Cycles", 10000, {1000, 3000, 10000}, "cycle");
}
BENCHMARK(BM_ConnectCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_SameScriptObjectsAlone(benchmark::State& state) {
    for (auto _ : state) RunLoop(state, "Alone", 10000, {1000, 3000, 10000}, "cycle");
}
BENCHMARK(BM_SameScriptObjectsAlone)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EchoPackets(benchmark::State& state) {
    for (auto _ : state)
        RunLoop(state, "Packets", 1000000, {100000, 200000, 500000, 1000000}, "packet");
}
BENCHMARK(BM_EchoPackets)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    engine::Debug::SetConsoleEnabled(false);
    if (!StartServer()) {
        std::fprintf(stderr, "net_memory: the development server did not start\n");
        return 1;
    }
    engine::Settings::Instance().Set(TCPClientWorker::SendWakeOnQueueSetting, "true");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    NetManager::CloseAll();
    NetManager::FlushRetiredWorkers();

    auto mb = [](const std::string& key) { return g_Figures[key] / 1048576; };
    auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\nResident size of the connection path as a script drives it:\n");
    if (g_Figures.count("Cycles_client_10000") && g_Figures.count("Alone_client_10000")) {
        const double own = g_Figures["Cycles_client_growth"] - g_Figures["Alone_client_growth"];
        std::printf(
            "  10,000 connect-send-disconnect cycles: client %.1f MB at the start, %.1f at 1,000, "
            "%.1f at 3,000, %.1f at 10,000 (%.0f bytes a cycle after 3,000); server %.1f -> %.1f "
            "MB\n",
            mb("Cycles_client_0"), mb("Cycles_client_1000"), mb("Cycles_client_3000"),
            mb("Cycles_client_10000"), g_Figures["Cycles_client_growth"], mb("Cycles_server_0"),
            mb("Cycles_server_10000"));
        std::printf(
            "  the same script objects without connecting: %.1f -> %.1f MB (%.0f bytes a cycle "
            "after 3,000: the Lua collector's pace)\n",
            mb("Alone_client_0"), mb("Alone_client_10000"), g_Figures["Alone_client_growth"]);
        std::printf("  the connections' own growth: %.0f bytes a cycle (goal < 1024: %s)\n", own,
                    verdict(own < 1024));
    }
    if (g_Figures.count("Packets_client_1000000")) {
        const double growth = g_Figures["Packets_client_growth"];
        std::printf(
            "  1,000,000 packets over one connection: client %.1f MB at the start, %.1f at "
            "100,000, "
            "%.1f at 1,000,000 (%.2f bytes a packet after 200,000; goal < 0.5: %s); server %.1f "
            "-> %.1f MB\n",
            mb("Packets_client_0"), mb("Packets_client_100000"), mb("Packets_client_1000000"),
            growth, verdict(growth < 0.5), mb("Packets_server_0"), mb("Packets_server_1000000"));
    }
    kill(g_ServerPid, SIGTERM);
    waitpid(g_ServerPid, nullptr, 0);
    return 0;
}
