// `brio script`: the whole surface from a Lua file, exit statuses, the Host
// table, the boot chain on demand. The in-process path is the command's own;
// the last case runs the built binary when it is there.
#include "script/ScriptRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Platform.h"
#include "engine/World.h"
#include "script/LuaManager.h"
#include "script/ScriptTypes.h"
#include "shell/GlobalManager.h"
#include "storage/FileUtil.h"
#include "support/Command.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "tests/script/ScriptRun.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;

using brio::test::BrioPath;
using brio::test::RunBrio;
using brio::test::RunCommand;

class ScriptRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& p = brio::test::UseTempPlatform(root);
        std::filesystem::create_directories(p.streamingAssetsPath);
        Custom::FileUtil::ResetCachedDirs();
        brio::RegisterScriptTypes();
    }
    void TearDown() override { engine::World::Reset(); }

    using Result = ScriptResult;
    Result Run(const std::string& path, std::vector<std::string> args = {}) {
        return RunScriptFile(path, std::move(args), root.Str() + "/pkg");
    }
    Result RunText(const std::string& code, std::vector<std::string> args = {}) {
        return Run(root.Write("tests/s.lua", code), std::move(args));
    }

    TempDir root;
};

TEST_F(ScriptRunnerTest, TheSurfaceFixtureReachesEveryClass) {
    Result r = Run(ScriptFixture("surface.lua"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out;
}

TEST_F(ScriptRunnerTest, TheUIFixtureDrivesWidgetsThroughHostInput) {
    Result r = Run(ScriptFixture("ui.lua"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out;
}

TEST_F(ScriptRunnerTest, TheCheckLibraryCountsEveryComparison) {
    Result r = Run(ScriptFixture("counts.lua"));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("counts: 4 checks passed, 3 failed")) << r.out;
    EXPECT_THAT(r.out, HasSubstr("counts.lua:8: outside, different: expected 2, got 1")) << r.out;
    EXPECT_THAT(r.out, HasSubstr("in a callback, different: expected b, got a")) << r.out;
    EXPECT_THAT(r.out, HasSubstr("a failed comparison ends its case: ")) << r.out;
    EXPECT_EQ(r.out.find("not reached"), std::string::npos) << r.out;

    r = Run(ScriptFixture("counts.lua"), {"none"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("FAILED: no check was made")) << r.out;
    EXPECT_THAT(r.out, HasSubstr("none: 0 checks passed, 1 failed")) << r.out;
}

TEST_F(ScriptRunnerTest, ManyArgumentsReachTheScriptWhole) {
    std::vector<std::string> args;
    for (int i = 1; i <= 5000; ++i) args.push_back(std::to_string(i));
    Result r = RunText(
        "local n, last = select('#', ...), select(-1, ...)\n"
        "print(n, last, #arg, arg[5000])",
        args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5000\t5000\t5000\t5000\n");
}

TEST_F(ScriptRunnerTest, ExitStatusesAndErrors) {
    struct Case {
        const char* code;
        int status;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"print('fine')", 0, "fine", ""},
        {"local t = nil\nprint(t.x)", 1, "", "s.lua:2: attempt to index a nil value (local 't')"},
        {"error({})", 1, "", "(error object is a table value)"},
        {"os.exit(3)", 3, "", ""},
        {"os.exit(false)", 1, "", ""},
        {"os.exit()", 0, "", ""},
        {"pcall(os.exit, 4) print('swallowed')", 4, "", ""},
        {"local d = ComponentDriver.NewInstance()\nd.m_OnFrame = function() os.exit(5) end\n"
         "Host.RunFrames(10)\nprint('not reached')",
         5, "", ""},
        {"local d = ComponentDriver.NewInstance()\nd.m_OnFrame = function() error('in a frame') "
         "end\n"
         "print(Host.RunFrames(2))",
         0, "2", ""},
        {"x = = 1", 1, "", "s.lua:1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Result r = RunText(c.code);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr(c.out));
        EXPECT_THAT(r.err, HasSubstr(c.err));
        // Run-time errors come with their traceback; syntax errors have none.
        if (c.status == 1 && *c.err && c.code[0] != 'x')
            EXPECT_THAT(r.err, HasSubstr("stack traceback:"));
        engine::World::Reset();
    }
}

TEST_F(ScriptRunnerTest, ArgumentsAndModulesBesideTheScript) {
    root.Write("tests/helper/Greeter.lua",
               "return { Hello = function(n) return 'hello ' .. n end }");
    root.Write("pkg/Lua/Game/Rules.lua", "return { Max = 4 }");
    Result r = RunText(R"(
        local a, b = ...
        print(select("#", ...), a, b, arg[1], arg[2], arg[0]:match("s%.lua$") ~= nil)
        print(require("helper.Greeter").Hello("dev"), require("Game.Rules").Max)
    )",
                       {"one", "two"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\tone\ttwo\tone\ttwo\ttrue\nhello dev\t4\n");
}

TEST_F(ScriptRunnerTest, PlatformFacts) {
    Result r = RunText(R"(
        Host.SetPlatform("Android")
        Host.SetLanguage("ChineseSimplified")
        Host.SetReachability("offline")
        assert(Application.platform == RuntimePlatform.Android)
        assert(Application.systemLanguage == SystemLanguage.ChineseSimplified)
        assert(Application.internetReachability == NetworkReachability.NotReachable)
        print(Host.GetPlatform(), Host.GetLanguage(), Host.GetReachability())
        assert(not pcall(Host.SetPlatform, "Amiga"))
    )");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Android\tChineseSimplified\tNotReachable\n");
    auto& p = engine::Platform::Instance();
    EXPECT_EQ(p.platform, engine::RuntimePlatform::Android);
    EXPECT_EQ(p.internetReachability, engine::NetworkReachability::NotReachable);
}

TEST_F(ScriptRunnerTest, TheBootChainAndTheEntryOnDemand) {
    root.Write("pkg/Lua/Framework/Main.lua",
               "entryRan = (entryRan or 0) + 1\nfunction Main() mainRan = true end");
    root.Write("pkg/Scenes/BuildSettings.json", R"({ "scenes": ["Scenes/Boot.scene.json"] })");
    root.Write(
        "pkg/Scenes/Boot.scene.json",
        R"({ "nodes": [ { "name": "GlobalManager", "components": [ { "type": "Custom.GlobalManager" } ] } ] })");
    // The boot's script stage, as the shell installs it.
    Custom::GlobalManager::Stages().addScriptHost = [](engine::Node& boot,
                                                       std::function<void()> finish) {
        return Custom::LuaManager::AddTo(boot, std::move(finish));
    };
    Result r = RunText(R"(
        assert(entryRan == nil, "no entry script without asking")
        assert(Host.Boot())
        Host.RunFrames(2)
        assert(GlobalManager.Instance ~= nil, "the boot component started")
        print(entryRan, mainRan)
        print(Host.StartMain())
    )");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\ttrue\nfalse\n");
    Custom::GlobalManager::Stages().addScriptHost = nullptr;
    engine::World::Reset();

    Result direct = RunText("print(Host.StartMain(), entryRan, mainRan)");
    EXPECT_EQ(direct.out, "true\t1\ttrue\n") << direct.err;
}

TEST_F(ScriptRunnerTest, SceneLoadsTakeScriptFunctions) {
    root.Write("pkg/Scenes/BuildSettings.json",
               R"({ "scenes": ["Scenes/A.scene.json", "Scenes/B.scene.json"] })");
    root.Write("pkg/Scenes/A.scene.json", R"({ "nodes": [ { "name": "InA" } ] })");
    root.Write("pkg/Scenes/B.scene.json", R"({ "nodes": [ { "name": "InB" } ] })");
    Result r = RunText(R"(
        local loaded = 0
        local scenes = ScenesManager.Instance
        Object.DontDestroyOnLoad(scenes.node)
        assert(SceneManager.LoadScene("A"))
        assert(scenes.m_loadRoutine == nil)
        scenes:LoadSceneAsync("B", function() loaded = loaded + 1 end)
        local routine = scenes.m_loadRoutine
        assert(routine and not routine.IsFinished, "the load under way")
        Host.RunFrames(5)
        print(loaded, SceneManager.GetActiveScene().name, SceneManager.FindNode("InB") ~= nil,
              scenes.m_loadRoutine == nil and routine.IsFinished)
    )");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\tB\ttrue\ttrue\n");
}

TEST_F(ScriptRunnerTest, PostedWorkRunsWithoutAskingForTheBridge) {
    // The host brings the thread bridge: nothing touches its Instance first.
    Result r = RunText(R"(
        local ran = {}
        ThreadCommunicationEventServer.DoAction(function() ran[#ran + 1] = "action" end)
        ThreadCommunicationEventServer.DoAction(function(t) ran[#ran + 1] = t.name end, { name = "table" })
        Host.RunFrames(1)
        print(table.concat(ran, ","))
    )");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "action,table\n");
}

TEST_F(ScriptRunnerTest, FramesRunFromACoroutineCallBackOnIt) {
    Result r = RunText(R"(
        local co = coroutine.wrap(function()
            local me = coroutine.running()
            local driver = ComponentDriver.NewInstance()
            driver.m_OnFrame = function() frameOn = coroutine.running() end
            Looper.Frame:Add(function() beatOn = coroutine.running() end)
            ScriptThread.DoActionInNextFrame(function() actionOn = coroutine.running() end)
            Host.RunFrames(2)
            print(frameOn == me, beatOn == me, actionOn == me)
        end)
        co()
    )");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "true\ttrue\ttrue\n");
}

TEST_F(ScriptRunnerTest, TheBuiltCommand) {
    if (!std::filesystem::exists(BrioPath())) GTEST_SKIP() << "brio not built";
    std::string script = root.Write(
        "t.lua", "print(arg[1]) io.stderr:write('to stderr\\n') os.exit(tonumber(arg[1]))");
    auto run = RunBrio("script " + script + " --package " + root.Str() + "/pkg --data " +
                       root.Str() + "/data -q 6");
    EXPECT_EQ(run.status, 6) << run.out;
    EXPECT_THAT(run.out, HasSubstr("6\n"));
    EXPECT_THAT(run.out, HasSubstr("to stderr"));
    auto usage = RunBrio("script /no/such.lua");
    EXPECT_EQ(usage.status, 2);
    EXPECT_THAT(usage.out, HasSubstr("no script file '/no/such.lua'"));

    // Without --package the current folder is an empty package: nothing to report.
    std::string quiet = root.Write("empty/q.lua", "print('ran')");
    auto empty = RunCommand("cd " + root.Str() + "/empty && " + BrioPath() +
                            " script q.lua --data " + root.Str() + "/data");
    EXPECT_EQ(empty.status, 0) << empty.out;
    EXPECT_THAT(empty.out, HasSubstr("ran\n"));
    EXPECT_EQ(empty.out.find("error"), std::string::npos) << empty.out;

    // brio pack lua compiles a folder; the host then runs the byte code.
    root.Write("src/Framework/Main.lua", "function Main() end");
    auto packed = RunBrio("pack lua " + root.Str() + "/src " + root.Str() + "/out");
    EXPECT_EQ(packed.status, 0) << packed.out;
    EXPECT_THAT(packed.out, HasSubstr("compiled 1 script"));
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "out/Framework/Main.bytes"));
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "out/Framework/Main.64.bytes"));
}

}  // namespace
}  // namespace brio::test
