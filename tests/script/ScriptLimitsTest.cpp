// What a script can reach and how it is stopped: the sandboxed libraries, the
// per-call time limit, interrupts from other threads and signals, the heap cap.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/Debug.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "script/LuaFunction.h"
#include "support/TempDir.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;
namespace fs = std::filesystem;

lua::LuaStateOptions Rooted(const TempDir& dir) {
    lua::LuaStateOptions o;
    o.fileRoots = {dir.Str() + "/pkg", dir.Str() + "/data"};
    return o;
}

// Sets `name` to a string global.
void SetString(LuaTestState& t, const char* name, const std::string& value) {
    lua_pushstring(t.state->L(), value.c_str());
    lua_setglobal(t.state->L(), name);
}

TEST(ScriptSandbox, FilesOnlyInsideTheRootsAndNoProcesses) {
    TempDir dir;
    dir.Write("pkg/in.txt", "inside");
    dir.Write("outside.txt", "secret");
    fs::create_directories(dir.Path() / "data");
    fs::create_symlink(dir.Path() / "outside.txt", dir.Path() / "pkg/link.txt");
    LuaTestState t(Rooted(dir));
    SetString(t, "root", dir.Str());
    t.Ok(R"(
        -- Gone: processes, temporary names, native modules, the full debug library.
        assert(os.execute == nil and io.popen == nil and os.tmpname == nil)
        assert(package.loadlib == nil)
        assert(debug.sethook == nil and debug.getlocal == nil and debug.setupvalue == nil)
        assert(type(debug.traceback) == "function" and type(debug.getinfo) == "function")
        assert(require("debug") == debug)

        -- Inside the roots: as usual.
        local f = assert(io.open(root .. "/pkg/in.txt"))
        assert(f:read("a") == "inside") f:close()
        f = assert(io.open(root .. "/data/new.txt", "w")) f:write("x") f:close()
        assert(os.rename(root .. "/data/new.txt", root .. "/data/moved.txt"))
        for line in io.lines(root .. "/data/moved.txt") do assert(line == "x") end
        assert(os.remove(root .. "/data/moved.txt"))

        -- Outside (by path, by "..", through a link): nil, a message and an error number.
        for _, p in ipairs({ root .. "/outside.txt", root .. "/pkg/../outside.txt",
                             root .. "/pkg/link.txt", "/etc/passwd" }) do
            local g, err, code = io.open(p)
            assert(g == nil and err == p .. ": outside the package, cache and data folders"
                   and code == 13, tostring(err))
            -- (The link itself may go: removing it touches nothing outside.)
            if not p:find("link", 1, true) then assert(os.remove(p) == nil) end
        end
        assert(os.rename(root .. "/pkg/in.txt", root .. "/outside2.txt") == nil)
        assert(not pcall(io.lines, "/etc/passwd"))
        assert(not pcall(io.output, root .. "/x.txt"))
        assert(io.output() == io.stdout)
    )");
    EXPECT_EQ(dir.Read("outside.txt"), "secret");
    EXPECT_EQ(dir.Read("pkg/in.txt"), "inside");
    EXPECT_FALSE(fs::exists(dir.Path() / "outside2.txt"));

    // The full library for debuggers.
    lua::LuaStateOptions o = Rooted(dir);
    o.fullDebugLibrary = true;
    LuaTestState debugging(o);
    debugging.Ok("assert(type(debug.sethook) == 'function')");
}

// Every component of a path is resolved, a link to a missing file too: what it
// would create lies where the link points. A link inside may itself be removed
// or renamed wherever it points.
TEST(ScriptSandbox, LinksAreResolvedEvenWhenTheirTargetIsMissing) {
    TempDir dir;
    dir.Write("outside/secret.txt", "secret");
    dir.Write("data/in.txt", "inside");
    const fs::path data = dir.Path() / "data";
    fs::create_symlink("../outside/new.txt", data / "dangle");
    fs::create_symlink(dir.Path() / "outside/abs.txt", data / "absdangle");
    fs::create_symlink("dangle", data / "chain");
    fs::create_symlink("../outside", data / "outdir");
    fs::create_symlink("../nowhere/deeper", data / "gone");
    fs::create_symlink("loop", data / "loop");
    fs::create_symlink("../outside/secret.txt", data / "secret");
    fs::create_symlink("in.txt", data / "inner");
    LuaTestState t(Rooted(dir));
    SetString(t, "d", data.string());
    t.Ok(R"(
        local function refused(f, ...)
            local ok, r, err = pcall(f, ...)
            local msg = ok and err or r
            return (ok and r == nil or not ok) and tostring(msg):find("outside the package", 1, true)
        end
        local cases = {
            { io.open, d .. "/dangle", "w" },
            { io.open, d .. "/dangle", "a" },
            { io.open, d .. "/absdangle", "w" },
            { io.open, d .. "/chain", "w" },
            { io.open, d .. "/outdir/new.txt", "w" },
            { io.open, d .. "/gone/x.txt", "w" },
            { io.open, d .. "/loop" },
            { io.open, d .. "/dangle/" },
            { io.lines, d .. "/dangle" },
            { io.input, d .. "/dangle" },
            { io.output, d .. "/dangle" },
            { io.output, d .. "/chain" },
            { os.remove, d .. "/outdir/secret.txt" },
            { os.rename, d .. "/in.txt", d .. "/outdir/moved.txt" },
            { os.rename, d .. "/outdir/secret.txt", d .. "/stolen.txt" },
        }
        for i, c in ipairs(cases) do
            assert(refused(table.unpack(c)), "case " .. i .. ": " .. tostring(c[2]))
        end
        assert(io.output() == io.stdout and io.input() == io.stdin)

        -- A link inside to a file inside reads as usual.
        local f = assert(io.open(d .. "/inner")) assert(f:read("a") == "inside") f:close()
        -- Links themselves go or move, wherever they point.
        assert(os.rename(d .. "/chain", d .. "/chain2"))
        assert(os.remove(d .. "/secret"))
        assert(os.remove(d .. "/dangle"))
        -- A link to a missing name inside is inside.
        local g = assert(io.open(d .. "/chain2", "w")) g:write("x") g:close()
    )");
    EXPECT_EQ(dir.Read("outside/secret.txt"), "secret");
    std::vector<std::string> outside;
    for (const auto& e : fs::directory_iterator(dir.Path() / "outside"))
        outside.push_back(e.path().filename().string());
    EXPECT_EQ(outside, std::vector<std::string>{"secret.txt"});
    EXPECT_FALSE(fs::exists(data / "stolen.txt"));
    EXPECT_FALSE(fs::is_symlink(data / "secret") || fs::is_symlink(data / "dangle"));
    EXPECT_TRUE(fs::is_symlink(data / "chain2"));
    EXPECT_EQ(dir.Read("data/dangle"), "x");
}

TEST(ScriptSandbox, JsonModulesRefuseDeepNesting) {
    LuaTestState t;
    t.Ok(R"lua(
        local safe = require("cjson.safe")
        local deep = string.rep("[", 300) .. string.rep("]", 300)
        local v, err = safe.decode(deep)
        assert(v == nil and err:find("too many nested data structures (257)", 1, true), err)
        assert(safe.decode(string.rep("[", 200) .. string.rep("]", 200)))
    )lua");
}

lua::LuaStateOptions TimeLimited(double seconds) {
    lua::LuaStateOptions o;
    o.callTimeLimit = seconds;
    return o;
}

// Runs the global function `name`, the way the host calls scripts.
bool CallLogged(LuaTestState& t, const char* name) {
    EXPECT_TRUE(t.state->PushFunction(name));
    return t.state->CallLogged(0, 0);
}

TEST(ScriptTimeLimit, ARunawayCallIsStoppedNamedAndTheHostGoesOn) {
    LuaTestState t(TimeLimited(0.2));
    t.Ok(R"(
        function Spin() while true do end end
        function Caught() while true do pcall(Spin) end end
        function InCoroutine() coroutine.wrap(function() while true do end end)() end
        function Quick() done = (done or 0) + 1 end
    )");
    struct Case {
        const char* function;
        const char* named;
    } cases[] = {
        {"Spin", "function 'Spin' (test.lua:2)"},
        {"Caught", "function 'Spin' (test.lua:2)"},  // pcall does not catch it
        {"InCoroutine", "function <test.lua:4>"},
    };
    for (const auto& c : cases) {
        engine::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(CallLogged(t, c.function)) << c.function;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        const std::string expected = std::string(c.named) +
                                     " ran longer than 0.2 s and was stopped (setting "
                                     "lua.CallTimeLimitSeconds)";
        EXPECT_TRUE(log.Contains("LuaException: " + expected, engine::LogLevel::Exception))
            << log.Dump();
        EXPECT_TRUE(log.Contains("stack traceback:")) << log.Dump();
        // The next call runs normally.
        EXPECT_TRUE(CallLogged(t, "Quick")) << c.function;
    }
    EXPECT_EQ(t.Eval("done").AsInt(), 3);
}

TEST(ScriptTimeLimit, NestedCallbacksShareTheOuterCallsClock) {
    // A call that is quick each time is never stopped, however often it runs.
    LuaTestState t(TimeLimited(0.2));
    t.Ok("function Step() local s = 0 for i = 1, 1e5 do s = s + i end end");
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < end) ASSERT_TRUE(CallLogged(t, "Step"));
}

// Routines resume from the frame loop, outside any host call: each resume is
// a call of its own for the clock, and interrupts reach the routine's thread.
TEST(ScriptTimeLimit, ARunawayRoutineIsStoppedAloneAndInterruptsReachIt) {
    LuaTestState t(TimeLimited(0.2));
    t.Ok(R"(
        ticks = 0
        ScriptThread.Start(function() while true do ticks = ticks + 1; coroutine.yield() end end)
        ScriptThread.Start(function() coroutine.yield(); while true do end end)
    )");
    {
        engine::LogCapture log;
        const auto start = std::chrono::steady_clock::now();
        engine::World::Instance().RunFrames(3, 0.1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        EXPECT_TRUE(log.Contains("function <test.lua:4> ran longer than 0.2 s and was stopped",
                                 engine::LogLevel::Exception))
            << log.Dump();
    }
    EXPECT_EQ(t.Eval("ticks").AsInt(), 4);  // the other routine went on (1 at its start)

    // Without a time limit, a stop from another thread ends the spinning routine.
    LuaTestState u;
    u.Ok("ScriptThread.Start(function() coroutine.yield(); while true do end end)");
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lua::LuaState::InterruptAll();
    });
    engine::World::Instance().RunFrames(2, 0.1);
    stopper.join();
    EXPECT_TRUE(u.state->IsAborting());
    lua::LuaState::CancelInterrupts();
    EXPECT_EQ(u.Eval("1 + 1").AsInt(), 2);
    engine::World::Reset();
}

TEST(ScriptInterrupt, InterruptAllStopsTheRunningThreadFromAnotherThread) {
    LuaTestState t;
    t.Ok(R"(
        function Spin()
            local co = coroutine.create(function() while true do pcall(function() end) end end)
            coroutine.resume(co)
        end
    )");
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        lua::LuaState::InterruptAll();
    });
    ASSERT_TRUE(t.state->PushFunction("Spin"));
    try {
        t.state->Call(0, 0);
        ADD_FAILURE() << "not interrupted";
    } catch (const lua::LuaAbort& e) {
        EXPECT_EQ(e.Message(), "interrupted");
        EXPECT_EQ(e.ExitCode(), 130);
    }
    stopper.join();
    // The stop stays until the host ends it; then scripts run again.
    EXPECT_THAT(t.Run("x = 1"), HasSubstr("interrupted"));
    lua::LuaState::CancelInterrupts();
    EXPECT_EQ(t.Eval("1 + 1").AsInt(), 2);
}

TEST(ScriptMemory, TheHeapCapGivesAMemoryErrorWithItsTraceback) {
    lua::LuaStateOptions o;
    o.memoryLimit = 16 << 20;
    LuaTestState t(o);
    t.Ok(R"(
        function Grow()
            local t = {}
            for i = 1, 1e9 do t[i] = string.rep("x", 100) .. i end
        end
    )");
    engine::LogCapture log;
    EXPECT_FALSE(CallLogged(t, "Grow"));
    EXPECT_TRUE(
        log.Contains("LuaException: not enough memory: the Lua heap reached its limit of "
                     "16 MB (setting lua.MemoryLimitMB)",
                     engine::LogLevel::Exception))
        << log.Dump();
    EXPECT_TRUE(log.Contains("test.lua:4: in function <test.lua:2>")) << log.Dump();
    // The garbage goes; the host goes on.
    lua_gc(t.state->L(), LUA_GCCOLLECT);
    EXPECT_EQ(t.Eval("#string.rep('y', 1000)").AsInt(), 1000);
    EXPECT_LT(t.state->MemoryUsed(), 16u << 20);
}

TEST(ScriptLimits, OptionsComeFromTheSettings) {
    auto o = lua::LuaStateOptions::FromSettings();
    EXPECT_EQ(o.memoryLimit, 1024u << 20);
    EXPECT_EQ(o.callTimeLimit, 10);
    EXPECT_FALSE(o.fullDebugLibrary);
    EXPECT_TRUE(o.generationalGC);
    auto& s = engine::Settings::Instance();
    s.Set("lua.MemoryLimitMB", "0");
    s.Set("lua.CallTimeLimitSeconds", "0.5");
    s.Set("lua.Debug", "true");
    s.Set("lua.GCMode", "incremental");
    o = lua::LuaStateOptions::FromSettings();
    EXPECT_EQ(o.memoryLimit, 0u);
    EXPECT_EQ(o.callTimeLimit, 0.5);
    EXPECT_TRUE(o.fullDebugLibrary);
    EXPECT_FALSE(o.generationalGC);
    engine::LogCapture log;
    s.Set("lua.GCMode", "gen");
    EXPECT_TRUE(lua::LuaStateOptions::FromSettings().generationalGC);
    EXPECT_TRUE(log.Contains("lua.GCMode \"gen\" is neither", engine::LogLevel::Warning));
    s.Clear();
}

}  // namespace
}  // namespace brio::test
