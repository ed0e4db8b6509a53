// Reloading scripts in place: a module's table takes the new functions and
// keeps its data and locals, every other reference to a replaced function
// reaches the new one, __reload hands the state over, plain scripts merge
// their globals, and a broken version leaves the old code running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/Debug.h"
#include "script/LuaFunction.h"
#include "script/LuaReload.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;

// Script files served from memory: a test rewrites them between reloads.
class Files : public lua::LuaFileLoader {
public:
    std::map<std::string, std::string> files;
    std::optional<std::string> ReadFile(const std::string& fileName) override {
        auto it = files.find(DisplayName(fileName));
        if (it == files.end()) return std::nullopt;
        return it->second;
    }
};

struct ReloadTest : ::testing::Test {
    ReloadTest() { t.state->SetLoader(&loader); }
    std::string Str(const std::string& expr) { return t.Eval(expr).AsString(); }
    int64_t Int(const std::string& expr) { return t.Eval(expr).AsInt(); }
    LuaTestState t;
    Files loader;
};

TEST_F(ReloadTest, TheModuleTakesItsNewCodeInPlaceAndEveryHolderReachesIt) {
    loader.files["Mod.lua"] = R"(
        local M = { clicks = 0, label = "one" }
        local count = 0
        local function tag() return "v1" end
        function M.Click() count = count + 1; M.clicks = M.clicks + 1; return tag() .. ":" .. count end
        M.handlers = { OnClick = function() return "h1" .. tag() end }
        function M.Count() return count end
        return M
    )";
    t.Ok(R"(
        Mod = require("Mod")
        held = { fn = Mod.Click, [Mod.Click] = "by key", handlers = Mod.handlers }
        local click = Mod.Click
        function ViaUpvalue() return click() end
        co = coroutine.create(function() local f = Mod.Click; coroutine.yield(); return f() end)
        coroutine.resume(co)
        Mod.Click(); Mod.Click()
    )");
    // A callback C++ holds (a listener, a timer).
    lua::LuaFunctionPtr callback = t.state->GetFunction("held.fn");
    const void* identity = callback->Identity();

    loader.files["Mod.lua"] = R"(
        local M = { clicks = 100, label = "two", added = "new" }
        local count = 1000
        local function tag() return "v2" end
        function M.Click() count = count + 1; M.clicks = M.clicks + 1; return tag() .. ":" .. count end
        M.handlers = { OnClick = function() return "h2" .. tag() end }
        function M.Count() return count end
        return M
    )";
    lua::ReloadResult r = lua::ReloadModule(*t.state, "Mod");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.file, "Mod.lua");
    EXPECT_EQ(r.functions, 4);  // Click, OnClick, Count and the local helper
    EXPECT_EQ(Int("package.loaded.Mod == Mod and 1 or 0"), 1);

    // The new code, on the state the old code built: data fields and the
    // top-level local keep their values; a new field is added.
    EXPECT_EQ(Str("Mod.Click()"), "v2:3");
    EXPECT_EQ(Int("Mod.clicks"), 3);
    EXPECT_EQ(Str("Mod.label"), "one");
    EXPECT_EQ(Str("Mod.added"), "new");
    // Every holder of the old function, and of the old nested table.
    EXPECT_EQ(Str("held.fn()"), "v2:4");
    EXPECT_EQ(Str("held[Mod.Click]"), "by key");
    EXPECT_EQ(Str("held.handlers.OnClick()"), "h2v2");
    EXPECT_EQ(Str("ViaUpvalue()"), "v2:5");
    EXPECT_EQ(Str("select(2, coroutine.resume(co))"), "v2:6");
    EXPECT_EQ(callback->Invoke({}).AsString(), "v2:7");
    EXPECT_EQ(Int("Mod.Count()"), 7);
    // C++ still tells the callback by its first version.
    lua_State* L = t.state->L();
    ASSERT_TRUE(t.state->PushFunction("Mod.Click"));
    EXPECT_EQ(lua::LuaFunction::Create(L, -1)->Identity(), identity);
    lua_pop(L, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ReloadTest, ReloadHandsTheStateOverAndTheNewFieldsWin) {
    loader.files["Mod.lua"] = R"(
        local M = { n = 1, kept = 1 }
        local hidden = 5
        function M.Hidden() return hidden end
        return M
    )";
    t.Ok("Mod = require('Mod'); Mod.n = 10; Mod.kept = 20; Mod.extra = 'stays'");
    loader.files["Mod.lua"] = R"(
        local M = { n = 2, kept = 2 }
        local hidden = 50
        function M.__reload(old) M.kept = old.kept end
        function M.Hidden() return hidden end
        return M
    )";
    ASSERT_TRUE(lua::ReloadModule(*t.state, "Mod").ok);
    EXPECT_EQ(Int("Mod.n"), 2);
    EXPECT_EQ(Int("Mod.kept"), 20);
    EXPECT_EQ(Str("Mod.extra"), "stays");
    EXPECT_EQ(Int("Mod.Hidden()"), 50);
}

TEST_F(ReloadTest, ABrokenVersionLeavesTheOldCodeRunning) {
    const std::string good = "local M = {} function M.V() return 1 end return M";
    struct Case {
        const char* what;
        const char* text;
        const char* error;
    } cases[] = {
        {"syntax", "local M = {} function M.V( return 2 end return M", "Mod.lua:1: "},
        {"run time", "local M = {} function M.V() return 2 end error('boom') return M",
         "Mod.lua:1: boom"},
        {"__reload",
         "local M = {} function M.V() return 2 end "
         "function M.__reload(old) error('refused') end return M",
         "Mod.lua:1: refused"},
        {"package.loaded taken over, then an error",
         "package.loaded.Mod = { V = function() return 3 end } error('late')", "Mod.lua:1: late"},
    };
    for (const Case& c : cases) {
        loader.files["Mod.lua"] = good;
        t.Ok("package.loaded.Mod = nil; Mod = require('Mod'); V = Mod.V");
        loader.files["Mod.lua"] = c.text;
        lua::ReloadResult r = lua::ReloadModule(*t.state, "Mod");
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_THAT(r.error, HasSubstr(c.error)) << c.what;
        EXPECT_EQ(Int("Mod.V() + V()"), 2) << c.what;
        EXPECT_EQ(Int("package.loaded.Mod == Mod and 1 or 0"), 1) << c.what;
        // Still changed on disk, so the next look at what changed tries it again.
        EXPECT_EQ(lua::ReloadChanged(*t.state).size(), 1u) << c.what;
    }
    engine::LogCapture log;
    lua::LogReload(lua::ReloadModule(*t.state, "Mod"));
    const auto records = log.Messages(engine::LogLevel::Exception);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_THAT(records[0], HasSubstr("LuaException: Mod.lua:1: late"));
    EXPECT_THAT(records[0], HasSubstr("its old code keeps running"));
}

TEST_F(ReloadTest, APlainScriptMergesItsGlobalsAndTheHooksCallTheNewCode) {
    loader.files["Main.lua"] = R"(
        UIMgr = { Windows = {} }
        function UIMgr.Show(name) return "show1 " .. name end
        function Main() return "main1" end
    )";
    t.state->DoFile("Main.lua");
    t.Ok("UIMgr.Windows.Login = { open = true }");
    lua::LuaFunctionPtr hook = t.state->GetFunction("UIMgr.Show");
    loader.files["Main.lua"] = R"(
        UIMgr = { Windows = {} }
        function UIMgr.Show(name) return "show2 " .. name end
        function UIMgr.Hide() return "hide" end
        function Main() return "main2" end
    )";
    lua::ReloadResult r = lua::ReloadScript(*t.state, "Main.lua");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_FALSE(r.module);
    EXPECT_EQ(Int("UIMgr.Windows.Login.open and 1 or 0"), 1);
    engine::Variant arg("x");
    EXPECT_EQ(hook->Invoke(std::span<const engine::Variant>(&arg, 1)).AsString(), "show2 x");
    EXPECT_EQ(Str("Main()"), "main2");
    EXPECT_EQ(Str("UIMgr.Hide()"), "hide");
}

TEST_F(ReloadTest, OnlyChangedFilesReloadAndDirectWritesAreFollowed) {
    // B fills its table itself, as reload-minded modules do.
    loader.files["A.lua"] = "return { V = function() return 'a1' end }";
    loader.files["B.lua"] =
        "local M = package.loaded.B or {} function M.V() return 'b1' end return M";
    t.Ok("A, B = require('A'), require('B'); heldB = B.V");
    EXPECT_TRUE(lua::ReloadChanged(*t.state).empty());

    loader.files["B.lua"] =
        "local M = package.loaded.B or {} function M.V() return 'b2' end return M";
    std::vector<lua::ReloadResult> done = lua::ReloadChanged(*t.state);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].name, "B");
    EXPECT_EQ(Str("heldB()"), "b2");
    const std::set<std::string> onlyA{"@A.lua"};
    loader.files["B.lua"] = "return {}";
    EXPECT_TRUE(lua::ReloadChanged(*t.state, &onlyA).empty());
    EXPECT_EQ(Str("B.V()"), "b2");
}

}  // namespace
}  // namespace brio::test
