// The Lua runtime: errors with file, line and traceback; look-ups by dotted
// path; every script file through the loader; text-only chunks; the JSON
// module; the instruction budget and the memory limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "engine/Debug.h"
#include "script/LuaByteCode.h"
#include "script/LuaFunction.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A loader that serves files from memory and records every request.
class MemoryLoader : public lua::LuaFileLoader {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    std::optional<std::string> ReadFile(const std::string& fileName) override {
        asked.push_back(fileName);
        auto it = files.find(DisplayName(fileName));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

TEST(LuaState, ErrorsCarryFileLineAndTraceback) {
    LuaTestState t;
    try {
        t.state->DoString("local x = 1\nlocal function f()\n  error('boom')\nend\nf()\n",
                          "@Framework/Main.lua");
        FAIL() << "no error";
    } catch (const lua::LuaError& e) {
        EXPECT_EQ(e.Message(), "Framework/Main.lua:3: boom");
        EXPECT_THAT(e.Traceback(), StartsWith("stack traceback:"));
        EXPECT_THAT(e.Traceback(), HasSubstr("Framework/Main.lua:5"));
    }
    // Syntax errors name the place too; the state stays usable.
    EXPECT_THAT(t.Run("x = = 1", "@bad.lua"), StartsWith("bad.lua:1:"));
    EXPECT_EQ(t.Eval("1 + 1").AsInt(), 2);
    EXPECT_EQ(lua_gettop(t.state->L()), 0);
}

TEST(LuaState, CallLoggedLogsTheTracebackAndGoesOn) {
    LuaTestState t;
    engine::LogCapture log;
    t.Ok("function Bad() local t = nil; return t.x end");
    ASSERT_TRUE(t.state->PushFunction("Bad"));
    EXPECT_FALSE(t.state->CallLogged(0, 0));
    EXPECT_TRUE(log.Contains("LuaException: test.lua:1: attempt to index a nil value",
                             engine::LogLevel::Exception))
        << log.Dump();
    EXPECT_TRUE(log.Contains("stack traceback:"));
    EXPECT_EQ(lua_gettop(t.state->L()), 0);
}

TEST(LuaState, LooksUpGlobalsAndDottedPaths) {
    LuaTestState t;
    t.Ok(R"(
        function Top() return 1 end
        MsgManager = { DispatchMsg = function() return 2 end, Inner = { Deep = function() return 3 end } }
        local Base = { Inherited = function() return 4 end }
        Derived = setmetatable({}, { __index = Base })
        Callable = setmetatable({}, { __call = function() return 5 end })
        NotAFunction = { x = 1 }
    )");
    struct Case {
        const char* path;
        int64_t result;
    };
    for (const Case& c :
         {Case{"Top", 1}, Case{"MsgManager.DispatchMsg", 2}, Case{"MsgManager.Inner.Deep", 3},
          Case{"Derived.Inherited", 4}, Case{"Callable", 5}}) {
        auto f = t.state->GetFunction(c.path);
        ASSERT_TRUE(f) << c.path;
        EXPECT_EQ(f->Invoke({}).AsInt(), c.result) << c.path;
    }
    engine::LogCapture log;
    for (const char* miss :
         {"Nope", "MsgManager.Nope", "NotAFunction", "NotAFunction.x", "Top.x", "", "a..b"}) {
        EXPECT_FALSE(t.state->GetFunction(miss)) << miss;
        EXPECT_TRUE(log.Contains(std::string("Lua function '") + miss + "' not found")) << miss;
    }
    EXPECT_EQ(lua_gettop(t.state->L()), 0);
}

TEST(LuaState, EveryScriptFileComesThroughTheLoader) {
    LuaTestState t;
    MemoryLoader loader;
    loader.files["Game/Util.lua"] = "local M = {} function M.Twice(x) return 2 * x end return M";
    loader.files["Game/Data.lua"] = "return 42";
    loader.files["Game/Run.lua"] = "ran = (ran or 0) + 1";
    t.state->SetLoader(&loader);
    t.Ok(R"(
        local util = require("Game.Util")
        assert(util.Twice(21) == 42)
        assert(require("Game.Util") == util)    -- loaded once
        assert(dofile("Game/Data.lua") == 42)
        local chunk = assert(loadfile("Game/Run.lua"))
        chunk(); chunk()
        assert(ran == 2)
        local f, err = loadfile("Game/Missing.lua")
        assert(f == nil and err:find("cannot open Game/Missing.lua", 1, true))
        -- Inside a coroutine the chunk lands on the coroutine's own stack.
        local a, b = coroutine.wrap(function()
            return dofile("Game/Data.lua"), assert(loadfile("Game/Data.lua"))()
        end)()
        assert(a == 42 and b == 42, tostring(a) .. " " .. tostring(b))
    )");
    EXPECT_EQ(loader.asked,
              (std::vector<std::string>{"Game/Util", "Game/Data.lua", "Game/Run.lua",
                                        "Game/Missing.lua", "Game/Data.lua", "Game/Data.lua"}));
    EXPECT_THAT(t.Run("require('Game.Nope')"),
                HasSubstr("no file 'Game/Nope.lua' from the script loader"));
    t.state->DoFile("Game/Run.lua");
    EXPECT_EQ(t.Eval("ran").AsInt(), 3);
    // Native modules are off.
    EXPECT_EQ(t.Eval("package.loadlib").Kind(), engine::VariantKind::Nil);
}

TEST(LuaState, ByteCodeComesOnlyFromTheLoader) {
    LuaTestState t;
    MemoryLoader loader;
    const std::string code =
        lua::LuaByteCode::Compile("return 'compiled'", "@Game/Compiled.lua", false);
    loader.files["Game/Compiled.lua"] = code;
    t.state->SetLoader(&loader);
    EXPECT_EQ(t.Eval("dofile('Game/Compiled.lua')").AsString(), "compiled");
    // Scripts cannot load byte code from strings, whatever mode they ask for.
    lua_pushlstring(t.state->L(), code.data(), code.size());
    lua_setglobal(t.state->L(), "blob");
    t.Ok(R"(
        local f, err = load(blob, "blob", "b")
        assert(f == nil and err:find("attempt to load a binary chunk"), err)
        f, err = load(blob)
        assert(f == nil)
        assert(load("return 7")() == 7)
        local env = { y = 3 }
        assert(load("return y", "c", "t", env)() == 3)
    )");
    EXPECT_THROW(t.state->DoString(code, "=blob"), lua::LuaError);
}

TEST(LuaState, JsonModules) {
    LuaTestState t;
    t.Ok(R"(
        local cjson = require("cjson")
        local safe = require("cjson.safe")
        local v = cjson.decode('{"a":[1,2,3],"b":"x"}')
        assert(v.a[3] == 3 and v.b == "x")
        assert(cjson.encode({1, 2}) == "[1,2]")
        local bad, err = safe.decode("{oops")
        assert(bad == nil and err)
        assert(not pcall(cjson.decode, "{oops"))
    )");
}

TEST(LuaState, InstructionBudgetStopsEvenCaughtLoops) {
    LuaTestState t;
    t.state->SetInstructionLimit(200000);
    try {
        t.state->DoString("while true do pcall(function() while true do end end) end", "=loop");
        FAIL() << "no abort";
    } catch (const lua::LuaAbort& e) {
        EXPECT_EQ(e.Message(), "instruction limit reached");
    }
    t.state->ClearAbort();
    t.state->SetInstructionLimit(0);
    EXPECT_EQ(t.Eval("'still alive'").AsString(), "still alive");
}

TEST(LuaState, MemoryLimitGivesAnError) {
    lua::LuaStateOptions options;
    options.memoryLimit = 8 * 1024 * 1024;
    LuaTestState t(options);
    EXPECT_THAT(t.Run("local s = string.rep('x', 64 * 1024 * 1024)"),
                HasSubstr("not enough memory"));
    EXPECT_EQ(t.Eval("#string.rep('x', 1000)").AsInt(), 1000);
}

// Values the binding makes (each a userdata with a finalizer) are a frame's
// usual temporaries; the collector lets them go without the heap piling up.
TEST(LuaState, ValueTemporariesDoNotPileUpInTheHeap) {
    // The heap's highest point above its resting size while making 300,000 value-type
    // temporaries (userdata with a finalizer), under the host's collector and under
    // Lua's incremental default, whose swing grows with the finalizers it defers.
    const char* swing = R"((function()
        collectgarbage("collect")
        local rest, high = collectgarbage("count"), 0
        for i = 1, 300000 do
            local v = Vector2.New(i, 1)
            if i % 100 == 0 then high = math.max(high, collectgarbage("count")) end
        end
        return (high - rest) / 1024
    end)())";
    LuaTestState t;
    const double ours = t.Eval(swing).AsFloat();
    EXPECT_EQ(t.Eval("collectgarbage('generational')").AsString(), "generational");

    lua::LuaStateOptions options;
    options.generationalGC = false;
    LuaTestState incremental(options);
    const double lua = incremental.Eval(swing).AsFloat();
    EXPECT_EQ(incremental.Eval("collectgarbage('incremental')").AsString(), "incremental");
    EXPECT_LT(ours, lua / 2) << "MB above the resting heap, against " << lua << " MB";
}

TEST(LuaState, PrintGoesToTheHost) {
    std::string printed;
    lua::LuaStateOptions options;
    options.print = [&](std::string_view s) { printed += std::string(s) + "\n"; };
    LuaTestState t(options);
    t.Ok("print('a', 1, nil, true)");
    EXPECT_EQ(printed, "a\t1\tnil\ttrue\n");
    LuaTestState logged;
    engine::LogCapture log;
    logged.Ok("print('to the log')");
    EXPECT_TRUE(log.Contains("to the log", engine::LogLevel::Info));
}

TEST(LuaState, FunctionReferencesDieWithTheState) {
    lua::LuaFunctionPtr f;
    {
        LuaTestState t;
        t.Ok("function F(a, b) return a + b end");
        f = t.state->GetFunction("F");
        engine::Variant args[] = {engine::Variant(2), engine::Variant(3)};
        EXPECT_EQ(f->Invoke(args).AsInt(), 5);
        lua::LuaFunctionPtr g = t.state->GetFunction("F");
        g->Dispose();
        EXPECT_TRUE(g->IsDisposed());
        EXPECT_TRUE(g->Invoke({}).IsNil());
    }
    EXPECT_TRUE(f->IsDisposed());
    EXPECT_TRUE(f->Invoke({}).IsNil());
    f->Dispose();
}

}  // namespace
}  // namespace brio::test
