// The scripts' per-frame receivers at 1k, 10k and 100k, and removing frame handlers:
//   ComponentDriver frame forwards (one Lua closure per node)   ns per receiver
//   Looper.Frame handlers (one closure and one object each)       ns per receiver
//   removing every Looper.Frame handler, in the order added and at random
// The C++ receivers' figure is bench_engine_frame's BM_Frame. After the runs it prints how
// the cost per receiver grows from 1k to 100k next to its goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/BenchFiles.h"
#include "bench/BenchReport.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "script/ComponentDriver.h"
#include "script/LuaFunction.h"
#include "script/LuaManager.h"

namespace {

using engine::World;

struct Host {
    Host() {
        engine::Debug::SetConsoleEnabled(false);
        bench::WriteFile(dir / "Lua/Framework/Main.lua", "function Main() end\n");
        auto& p = engine::Platform::Instance();
        p.streamingAssetsPath = dir.string();
        p.persistentDataPath = (dir / "data").string();
    }
    // A fresh world with a script host (its looper included).
    void Reset() {
        World::Reset();
        engine::Node* node = engine::Node::Create("Host");
        manager = Custom::LuaManager::AddTo(*node, nullptr);
        state = manager->State();
        L = state->L();
    }
    void Run(const std::string& code) {
        if (!manager->LoadLuaScriptText(code, "bench"))
            std::fprintf(stderr, "bench: script failed\n");
    }
    bench::ScratchDir scratch{"script-frame"};
    const std::filesystem::path& dir = scratch.path;
    Custom::LuaManager* manager = nullptr;
    brio::lua::LuaState* state = nullptr;
    lua_State* L = nullptr;
};

Host& TheHost() {
    static Host h;
    return h;
}

void PerReceiver(benchmark::State& st, int n) {
    st.counters["ns_per_receiver"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Each node's driver holds its own closure, counting into its own table.
void BM_DriverReceivers(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    Host& h = TheHost();
    h.Reset();
    h.Run("function MakeFrame() local t = { n = 0 } return function() t.n = t.n + 1 end end");
    for (int i = 0; i < n; ++i) {
        auto* d = Custom::ComponentDriver::NewInstance();
        lua_getglobal(h.L, "MakeFrame");
        lua_call(h.L, 0, 1);
        d->m_OnFrame = brio::lua::LuaFunction::Create(h.L, -1);
        lua_pop(h.L, 1);
    }
    World& w = World::Instance();
    w.RunFrames(2, 0.02);
    for (auto _ : st) w.RunFrame(0.02);
    PerReceiver(st, n);
    World::Reset();
}
BENCHMARK(BM_DriverReceivers)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// arg 1 picks the handlers' shape: 0, one closure each (`function(dt) self:Update(dt) end`);
// 1, one method shared by every object, each object a table of its own
// (`Looper.Frame:Add(C.OnFrame, self)`).
void BM_LooperReceivers(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const bool shared = st.range(1) != 0;
    Host& h = TheHost();
    h.Reset();
    h.Run(
        "local C = {} function C.OnFrame(self, dt) self.n = self.n + dt end "
        "for i = 1, " +
        std::to_string(n) +
        (shared ? " do Looper.Frame:Add(C.OnFrame, { n = 0 }) end"
                : " do local self = { n = 0 } Looper.Frame:Add(function(dt) C.OnFrame(self, dt) "
                  "end) end"));
    World& w = World::Instance();
    w.RunFrames(2, 0.02);
    for (auto _ : st) w.RunFrame(0.02);
    PerReceiver(st, n);
    World::Reset();
}
BENCHMARK(BM_LooperReceivers)
    ->ArgNames({"handlers", "shared"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMicrosecond);

// Adds n handlers (closures of their own, and shared methods with objects), then removes
// them all outside a beat; arg 1 picks the order (0: as added, 1: shuffled).
void BM_LooperRemoveAll(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const bool shuffled = st.range(1) != 0;
    Host& h = TheHost();
    h.Reset();
    h.Run(R"(
        local C = {} function C.OnFrame(self) end
        function Fill(n, shuffled)
            local list = {}
            for i = 1, n do
                if i % 2 == 0 then
                    local f = function() end
                    list[i] = { f }
                    Looper.Frame:Add(f)
                else
                    local o = {}
                    list[i] = { C.OnFrame, o }
                    Looper.Frame:Add(C.OnFrame, o)
                end
            end
            if shuffled then
                local s = 12345
                for i = n, 2, -1 do
                    s = (s * 1103515245 + 12345) % 2147483648
                    local j = s % i + 1
                    list[i], list[j] = list[j], list[i]
                end
            end
            return list
        end
        function RemoveAll(list)
            for i = 1, #list do Looper.Frame:Remove(list[i][1], list[i][2]) end
            if Looper.Frame:Count() ~= 0 then error("handlers left") end
        end
    )");
    for (auto _ : st) {
        st.PauseTiming();
        lua_getglobal(h.L, "RemoveAll");
        lua_getglobal(h.L, "Fill");
        lua_pushinteger(h.L, n);
        lua_pushboolean(h.L, shuffled);
        lua_call(h.L, 2, 1);
        lua_gc(h.L, LUA_GCCOLLECT);
        st.ResumeTiming();
        if (lua_pcall(h.L, 1, 0, 0) != LUA_OK) {
            st.SkipWithError(lua_tostring(h.L, -1));
            lua_pop(h.L, 1);
            break;
        }
    }
    World::Reset();
}
BENCHMARK(BM_LooperRemoveAll)
    ->ArgNames({"handlers", "shuffled"})
    ->Args({1000, 0})
    ->Args({16000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TheHost();
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    const std::pair<const char*, const char*> scaling[] = {
        {"BM_DriverReceivers/1000", "BM_DriverReceivers/100000"},
        {"BM_LooperReceivers/handlers:1000/shared:0",
         "BM_LooperReceivers/handlers:100000/shared:0"},
        {"BM_LooperReceivers/handlers:1000/shared:1",
         "BM_LooperReceivers/handlers:100000/shared:1"},
    };
    for (const auto& [small, big] : scaling) {
        if (!reporter.Has(small) || !reporter.Has(big)) continue;
        const double a = reporter.Counter(small, "ns_per_receiver") * 1e9,
                     b = reporter.Counter(big, "ns_per_receiver") * 1e9;  // seconds per receiver
        std::printf("%-44s %6.1f ns at 1k, %6.1f ns at 100k: %5.2fx (goal <= 1.3x) %s\n", small, a,
                    b, b / a, b / a <= 1.3 ? "ok" : "MISSED");
    }
    for (const char* name : {"BM_LooperRemoveAll/handlers:100000/shuffled:0",
                             "BM_LooperRemoveAll/handlers:100000/shuffled:1"}) {
        if (!reporter.Has(name)) continue;
        double t = reporter.Ms(name);
        std::printf("%-52s %8.1f ms (goal <= 50 ms) %s\n", name, t, t <= 50 ? "ok" : "MISSED");
    }
    benchmark::Shutdown();
    return 0;
}
