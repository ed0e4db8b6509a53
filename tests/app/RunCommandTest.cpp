// The host binary, run as developers run it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "engine/Image.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

using brio::test::BrioPath;
using brio::test::RunBrio;
using brio::test::RunCommand;

std::string Demo() {
    return brio::test::SourceDir() + "/demo/BrioDemo";
}

// A package whose entry script is `main` (the demo's scenes and flags).
struct Package {
    explicit Package(const std::string& main) {
        for (const char* f : {"Scenes/BuildSettings.json", "Scenes/Boot.scene.json",
                              "Scenes/Lobby.scene.json", "Config/SystemConfig.xml"}) {
            std::filesystem::create_directories((dir.Path() / f).parent_path());
            std::filesystem::copy_file(Demo() + "/" + f, dir.Path() / f);
        }
        dir.Write("Lua/Framework/Main.lua", main);
    }
    // `brio ARGS` on this package with its own data folder.
    std::string Args(const std::string& command, const std::string& flags = "") const {
        return command + " " + dir.Str() + " --data " + dir.Str() + "/data " + flags;
    }
    brio::test::TempDir dir;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Host, DemoBootsAndDumpsTheTree) {
    brio::test::TempDir data;
    // Offline: the boot skips the update, whatever listens on the demo's content port.
    auto r = RunBrio("run " + Demo() + " --frames 120 --no-sleep --offline --dump-tree --data " +
                     data.Str());
    ASSERT_EQ(r.status, 0) << r.out;
    // The boot node carries the boot component, the localization manager, the script
    // host it added and the host's thread bridge; the entry script ran in the device's
    // language and the log console follows the system flag.
    EXPECT_NE(r.out.find("GlobalManager [active] {Custom.GlobalManager, "
                         "ThreadCommunicationEventServer, Custom.LocalizationManager, LuaManager}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("BrioDemo: Main"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BrioDemo: language English: Loading, please wait..."), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Console [active]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("scene \"Boot\" (build index 0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GlobalManager.OnApplicationQuit"), std::string::npos) << r.out;
}

TEST(Host, UsageErrorsExitWithTwoAndOneLine) {
    struct Case {
        const char* args;
        const char* text;
    } cases[] = {
        {"run --bogus", "unknown option '--bogus'"},
        {"run /no/such/package", "no game package"},
        {"frobnicate", "unknown command"},
        {"run . --frames", "--frames needs a positive number"},
    };
    for (auto& c : cases) {
        auto r = RunBrio(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

TEST(Host, HelpAndVersion) {
    EXPECT_EQ(RunBrio("--version").status, 0);
    auto r = RunBrio("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("run"), std::string::npos);
}

TEST(Host, InterruptRunsQuitEvents) {
    brio::test::TempDir data;
    auto r = RunCommand("timeout --preserve-status -s INT 3 " + BrioPath() + " run " + Demo() +
                        " --data " + data.Str());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("GlobalManager.OnApplicationQuit"), std::string::npos) << r.out;
}

// Runaway scripts end on Ctrl-C, SIGTERM or the end of --seconds, with the quit
// events run; os.exit quits through the quit events with its status.
TEST(Host, RunawayScriptsAreStoppedAndTheQuitEventsRun) {
    const std::string frameLoop =
        "function Main() Looper.Frame:Add(function() while true do end end) end";
    const std::string mainLoop = "function Main() while true do end end";
    struct Case {
        const char* label;
        std::string main;
        std::string prefix;
        std::string flags;
        int status;
    } cases[] = {
        {"SIGINT in a frame handler", frameLoop, "timeout --preserve-status -s INT 1.5 ", "", 0},
        {"SIGTERM in Main", mainLoop, "timeout --preserve-status -s TERM 1.5 ", "", 0},
        {"--seconds in a frame handler", frameLoop, "", "--seconds 0.5", 0},
        {"os.exit in a frame handler",
         "function Main() Looper.Frame:Add(function() os.exit(7) end) end", "", "--frames 50", 7},
    };
    for (const auto& c : cases) {
        Package pkg(c.main);
        const auto start = std::chrono::steady_clock::now();
        auto r = RunCommand(c.prefix + BrioPath() + " " +
                            pkg.Args("run", c.flags + " --set lua.CallTimeLimitSeconds=0"));
        EXPECT_EQ(r.status, c.status) << c.label << "\n" << r.out;
        EXPECT_EQ(Count(r.out, "GlobalManager.OnApplicationQuit"), 1u) << c.label << "\n" << r.out;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.label;
    }
}

// os.exit(n) is a normal exit with status n wherever it is called: from the
// entry chunk, from Main, a coroutine, a routine or a callback that a script
// call fires. It leaves no exception record, under `brio run` and `brio script`.
TEST(Host, OsExitIsANormalExitWhereverItIsCalled) {
    struct Case {
        const char* label;
        const char* main;
        int status;
    } cases[] = {
        {"entry chunk", "os.exit(0)", 0},
        {"Main", "function Main() os.exit(3) end", 3},
        {"Main, status 0", "function Main() os.exit(true) end", 0},
        {"coroutine", "function Main() coroutine.wrap(function() os.exit(4) end)() end", 4},
        {"routine",
         "function Main() Custom.ScriptThread.Start(function() coroutine.yield() os.exit(5) end) "
         "end",
         5},
        {"callback",
         "function Main() local d = ComponentDriver.NewInstance() "
         "d.m_OnDeactivate = function() os.exit(0) end d.node:SetActive(false) end",
         0},
    };
    for (const auto& c : cases) {
        Package pkg(c.main);
        const std::string script = pkg.dir.Write("boot.lua", R"(
            Host.Boot()
            Host.RunFrames(30)
            print("not reached")
        )");
        const std::string runs[] = {
            BrioPath() + " " + pkg.Args("run", "--frames 30 --no-sleep --offline --fail-on-error"),
            BrioPath() + " script " + script + " --package " + pkg.dir.Str() + " --data " +
                pkg.dir.Str() + "/data --offline",
        };
        for (const auto& command : runs) {
            auto r = RunCommand(command);
            const std::string what = std::string(c.label) + ": " + command + "\n" + r.out;
            EXPECT_EQ(r.status, c.status) << what;
            EXPECT_EQ(r.out.find("exception"), std::string::npos) << what;
            EXPECT_EQ(r.out.find("error record"), std::string::npos) << what;
            EXPECT_EQ(r.out.find("not reached"), std::string::npos) << what;
            EXPECT_EQ(Count(r.out, "GlobalManager.OnApplicationQuit"), 1u) << what;
        }
    }
}

// A call over the time limit or the heap cap is an error of that call; the run
// goes on. --fail-on-error turns logged errors into exit status 1.
TEST(Host, LimitsStopOneCallAndFailOnErrorReportsIt) {
    Package pkg(R"(
        local n = 0
        function Main()
            Looper.Frame:Add(function()
                n = n + 1
                if n == 2 then while true do end end
                if n == 3 then local t = {} for i = 1, 1e9 do t[i] = string.rep("x", 4 << 20) .. i end end
                if n == 10 then print("frame ten") end
            end)
        end
    )");
    const std::string flags =
        "--frames 12 --no-sleep --set lua.CallTimeLimitSeconds=0.5 --set lua.MemoryLimitMB=32";
    auto r = RunBrio(pkg.Args("run", flags));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ran longer than 0.5 s and was stopped"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the Lua heap reached its limit of 32 MB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame ten"), std::string::npos) << r.out;
    r = RunBrio(pkg.Args("run", flags + " --fail-on-error"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("error record(s) logged (--fail-on-error)"), std::string::npos) << r.out;
}

// Lua runs finalizers with hooks off: one that loops while the state closes at
// quit ends the process after the time limit (the quit events have run).
TEST(Host, AFinalizerLoopAtQuitEndsTheProcess) {
    Package pkg(
        "function Main() keep = setmetatable({}, {__gc = function() while true do end end}) "
        "end");
    const auto start = std::chrono::steady_clock::now();
    auto r = RunBrio(pkg.Args("run", "--frames 5 --no-sleep --set lua.CallTimeLimitSeconds=0.5"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("GlobalManager.OnApplicationQuit"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Lua finalizers (__gc) ran longer than 0.5 s"), std::string::npos)
        << r.out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

TEST(Host, ScriptFailsWhenAnErrorWasLoggedAndStopsOnSigterm) {
    brio::test::TempDir dir;
    const std::string logged = dir.Write("logged.lua", R"(
        Looper.Frame:Add(function() error("in a frame") end)
        Host.RunFrames(1)
        print("script ended")
    )");
    auto r = RunBrio("script " + logged + " --data " + dir.Str() + "/data");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("script ended"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error record(s) logged during the run"), std::string::npos) << r.out;

    const std::string spin = dir.Write("spin.lua", "while true do end");
    r = RunCommand("timeout --preserve-status -s TERM 1 " + BrioPath() + " script " + spin +
                   " --data " + dir.Str() + "/data");
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_NE(r.out.find("brio script: interrupted"), std::string::npos) << r.out;
}

TEST(Host, RunWatchReloadsAModuleSavedWhileTheGameRuns) {
    // Each frame the game asks its module for a version, and quits once it is the new one.
    Package pkg(R"(
        local Game = require("Game")
        local last
        function Main()
            Looper.Frame:Add(function()
                local v = Game.Version()
                if v ~= last then last = v; print("version " .. v) end
                if v == 2 then os.exit(0) end
            end)
        end
    )");
    pkg.dir.Write("Lua/Game.lua", "return { Version = function() return 1 end }");
    const std::string file = pkg.dir.Str() + "/Lua/Game.lua";
    // Saved as editors save, a second into the run.
    auto r = RunCommand("(sleep 1; printf 'return { Version = function() return 2 end }' > " +
                        file + ".tmp && mv " + file + ".tmp " + file + ") & " + BrioPath() + " " +
                        pkg.Args("run", "--watch --offline --headless --seconds 20"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("brio: watching"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("version 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Reloaded module Game (Game.lua)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("version 2"), std::string::npos) << r.out;
}

// A line repeated every frame is written once and then summarised, in the log
// file as on the console; --fail-on-error still counts every error record.
TEST(Host, RepeatedLinesAreSummarisedButEveryErrorIsCounted) {
    Package pkg(R"(
        function Main()
            Looper.Frame:Add(function()
                Custom.LogTool.LogError("the server refused")
                error("in a frame")
            end)
        end
    )");
    auto r = RunBrio(pkg.Args("run", "--offline --frames 300 --no-sleep --fail-on-error --log " +
                                         pkg.dir.Str() + "/log.txt"));
    EXPECT_EQ(r.status, 1) << r.out;
    const size_t verdict = r.out.find(" error record(s) logged (--fail-on-error)");
    ASSERT_NE(verdict, std::string::npos) << r.out;
    const size_t at = r.out.rfind("brio: ", verdict) + std::string("brio: ").size();
    const int records = std::stoi(r.out.substr(at, verdict - at));
    EXPECT_GT(records, 250) << r.out;

    for (const std::string& text : {r.out, pkg.dir.Read("log.txt")}) {
        // The first occurrence in full, then "… N more like this in the last 5 s"
        // (another window, should the run take that long).
        const std::string full = ": in a frame\nstack traceback:";
        const std::string more =
            " more like this in the last 5 s: LuaException: Framework/Main.lua:";
        int counted = static_cast<int>(Count(text, full));
        for (size_t m = text.find(more); m != std::string::npos; m = text.find(more, m + 1)) {
            const size_t start = text.rfind("… ", m) + std::string("… ").size();
            std::string n = text.substr(start, m - start);
            std::erase(n, ',');
            counted += std::stoi(n);
        }
        EXPECT_LE(Count(text, full), 2u) << text;
        EXPECT_EQ(counted, records) << text;
        EXPECT_LE(Count(text, "the server refused"), 4u) << text;
        EXPECT_GE(Count(text, "more like this in the last 5 s: the server refused"), 1u) << text;
    }
}

// A Lua error shows over the game in what the screen shows, screenshots
// included, unless --no-overlay; the console has it either way.
TEST(Host, LuaErrorsShowOverTheGameInScreenshots) {
    Package pkg("function Main() local star = nil; return star.x end");
    for (bool overlay : {true, false}) {
        const std::string shot = pkg.dir.Str() + "/shot.png";
        auto r = RunBrio(pkg.Args("run",
                                  "--offline --frames 5 --no-sleep --window 640x360 "
                                  "--screenshot " +
                                      shot + (overlay ? "" : " --no-overlay")));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("exception: LuaException: Framework/Main.lua:1: attempt to index a "
                             "nil value (local 'star')"),
                  std::string::npos)
            << r.out;
        engine::Image img = engine::DecodeImage(pkg.dir.Read("shot.png"));
        ASSERT_EQ(img.width, 640);
        const auto red = uint8_t(img.rgba[(5 * 640 + 5) * 4]);
        const auto blue = uint8_t(img.rgba[(5 * 640 + 5) * 4 + 2]);
        if (overlay) {
            EXPECT_GT(red, 150) << "the overlay's header";
            EXPECT_LT(blue, 60);
        } else {
            EXPECT_FALSE(red > 150 && blue < 60) << "no overlay: " << int(red) << ", " << int(blue);
        }
    }
}
