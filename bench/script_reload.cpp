// Live reload in a package of 200 modules (each with a dozen functions, data,
// top-level locals and callbacks the others and C++ hold), under the full
// script host:
//   BM_WriteToNewCode   one module's file written (to a temporary, renamed
//                       over it, as editors save) until its new code answers,
//                       with frames at 60 per second as `brio run --watch`
//                       runs them
//   BM_ReloadModule     the reload alone (read, run, merge, redirect)
// After the runs it prints the first against its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "bench/BenchFiles.h"
#include "bench/BenchReport.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "script/LiveReload.h"
#include "script/LuaManager.h"
#include "script/LuaReload.h"

namespace {

constexpr int kModules = 200;
constexpr int kChanged = 100;  // the module each run edits
constexpr double kFrame = 1.0 / 60.0;

std::string ModuleName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "Game.Mod%03d", i);
    return name;
}

// Module i: state, locals, a dozen functions, callbacks of two other modules
// kept in its data and a listener a C++ event holds.
std::string ModuleText(int i, int version) {
    std::string t = "local M = { hits = 0, items = {}, name = '" + ModuleName(i) + "' }\n";
    t += "local count, cache = 0, {}\n";
    t += "local function helper(x) return x + " + std::to_string(version) + " end\n";
    if (i > 1) t += "local A = require('" + ModuleName(i / 2) + "')\n";
    for (int f = 0; f < 12; ++f)
        t += "function M.F" + std::to_string(f) +
             "(x) count = count + 1; cache[x or 0] = true; return helper(x or 0) end\n";
    t += "function M.Version() return " + std::to_string(version) + " end\n";
    t += "M.handlers = { OnClick = function() M.hits = M.hits + 1 end, OnShow = M.F1 }\n";
    if (i > 1) t += "M.callbacks = { A.F2, A.handlers.OnClick }\n";
    t += "for k = 1, 20 do M.items[k] = { id = k, label = 'item' .. k } end\n";
    t += "return M\n";
    return t;
}

struct Host {
    Host() {
        engine::Debug::SetConsoleEnabled(false);
        std::string main;
        for (int i = 1; i <= kModules; ++i) {
            bench::WriteFile(dir / ("Lua/Game/Mod" + Pad(i) + ".lua"), ModuleText(i, 1));
            main += "Mod" + Pad(i) + " = require('" + ModuleName(i) + "')\n";
        }
        main += "function Main() end\n";
        bench::WriteFile(dir / "Lua/Framework/Main.lua", main);
        auto& p = engine::Platform::Instance();
        p.streamingAssetsPath = dir.string();
        p.persistentDataPath = (dir / "data").string();
        engine::Node* node = engine::Node::Create("Host");
        manager = Custom::LuaManager::AddTo(*node, nullptr);
        state = manager->State();
        // Callbacks held on the C++ side, as listeners and timers are.
        for (int i = 1; i <= kModules; i += 10)
            held.push_back(state->GetFunction("Mod" + Pad(i) + ".F3"));
        std::string error;
        if (!brio::lua::LiveReload::Start({dir.string()}, error))
            std::fprintf(stderr, "%s\n", error.c_str());
    }
    static std::string Pad(int i) {
        char s[8];
        std::snprintf(s, sizeof s, "%03d", i);
        return s;
    }
    // The changed module's Version() as the game sees it now.
    int64_t Version() {
        lua_State* L = state->L();
        const int top = lua_gettop(L);
        int64_t v = -1;
        if (state->PushFunction("Mod" + Pad(kChanged) + ".Version") &&
            lua_pcall(L, 0, 1, 0) == LUA_OK)
            v = lua_tointeger(L, -1);
        lua_settop(L, top);
        return v;
    }
    void Save(int version) {
        const auto file = dir / ("Lua/Game/Mod" + Pad(kChanged) + ".lua");
        bench::WriteFile(file.string() + ".tmp~", ModuleText(kChanged, version));
        std::filesystem::rename(file.string() + ".tmp~", file);
    }
    bench::ScratchDir scratch{"reload"};
    const std::filesystem::path& dir = scratch.path;
    Custom::LuaManager* manager = nullptr;
    brio::lua::LuaState* state = nullptr;
    std::vector<brio::lua::LuaFunctionPtr> held;
    int version = 1;
};

Host& TheHost() {
    static Host h;
    return h;
}

void BM_WriteToNewCode(benchmark::State& st) {
    Host& h = TheHost();
    auto& world = engine::World::Instance();
    using Clock = std::chrono::steady_clock;
    double slowest = 0;
    for (auto _ : st) {
        const int want = ++h.version;
        const auto written = Clock::now();
        h.Save(want);
        // Frames on the 60 Hz clock, the first one at a random point of the
        // frame (as a save lands in a running game): half a frame on average.
        auto next = written + std::chrono::microseconds(static_cast<int>((want * 7919) % 16667));
        while (h.Version() != want) {
            std::this_thread::sleep_until(next);
            world.RunFrame(kFrame);
            next += std::chrono::microseconds(16667);
            if (Clock::now() - written > std::chrono::seconds(5)) {
                st.SkipWithError("the new code did not arrive within 5 s");
                return;
            }
        }
        const double took = std::chrono::duration<double>(Clock::now() - written).count();
        st.SetIterationTime(took);
        slowest = std::max(slowest, took * 1e3);
    }
    st.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_WriteToNewCode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_ReloadModule(benchmark::State& st) {
    Host& h = TheHost();
    const std::string name = ModuleName(kChanged);
    for (auto _ : st) {
        h.Save(++h.version);
        brio::lua::ReloadResult r = brio::lua::ReloadModule(*h.state, name);
        if (!r.ok) {
            st.SkipWithError(r.error.c_str());
            return;
        }
    }
}
BENCHMARK(BM_ReloadModule)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TheHost();
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.Has("BM_WriteToNewCode")) {
        const double ms = reporter.Ms("BM_WriteToNewCode");
        const double worst = reporter.Counter("BM_WriteToNewCode", "slowest_ms");
        std::printf("\n%-56s %5.1f ms, slowest %5.1f ms (goal <= 50 ms) %s\n",
                    "file write -> new code running, 1 of 200 modules, 60 fps", ms, worst,
                    worst <= 50 ? "ok" : "MISSED");
    }
    brio::lua::LiveReload::Stop();
    benchmark::Shutdown();
    return 0;
}
