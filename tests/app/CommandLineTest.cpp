// The host's command line: every command and kind answers --help, a usage
// error points at its command's help, and the log flags choose what the
// console shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

using brio::test::RunBrio;

TEST(CommandLine, EveryCommandAndKindAnswersHelp) {
    for (const char* command :
         {"run", "script", "new", "api", "serve", "gameserver", "pack", "pack lua", "pack bundles",
          "pack code", "pack filelist", "pack version", "pack keygen"}) {
        for (const char* flag : {"--help", "-h"}) {
            auto r = RunBrio(std::string(command) + " " + flag);
            EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
            EXPECT_EQ(r.out.rfind("usage: brio " + std::string(command), 0), 0u) << command << "\n"
                                                                                 << r.out;
        }
    }
    // --help after other arguments, and "brio help COMMAND".
    auto r = RunBrio("pack bundles src out --help");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(RunBrio("help pack bundles").out, r.out);
    EXPECT_EQ(RunBrio("help run").out, RunBrio("run --help").out);
}

TEST(CommandLine, UsageErrorsPointAtTheHelpOfTheirCommand) {
    brio::test::TempDir dir;
    struct Case {
        std::string args;
        const char* text;
    } cases[] = {
        {"run --bogus", "unknown option '--bogus' (see brio run --help)"},
        {"run --window 3", "--window needs a size like 1280x720 (see brio run --help)"},
        {"run --renderer vulkan", "--renderer needs software or sdl (see brio run --help)"},
        {"run --log-level loud", "--log-level needs debug, info, warning or error (see brio run"},
        {"script --log-filter", "--log-filter needs a text (see brio script --help)"},
        {"pack bundles a b --bogus", "unknown option '--bogus' (see brio pack bundles --help)"},
        {"pack lua a", "pack lua needs SRC and OUT (see brio pack lua --help)"},
        {"pack keygen", "pack keygen needs KEYFILE (see brio pack keygen --help)"},
        {"pack frobnicate", "unknown pack kind 'frobnicate' (see brio pack --help)"},
        {"gameserver --port x", "--port needs a number from 0 to 65535 (see brio gameserver"},
        {"serve", "serve needs a folder (see brio serve --help)"},
        {"api --bogus", "unknown option '--bogus' (see brio api --help)"},
        {"new", "new needs a folder (see brio new --help)"},
        {"frobnicate", "unknown command 'frobnicate' (see brio --help)"},
    };
    for (auto& c : cases) {
        auto r = RunBrio(c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << c.args << "\n" << r.out;
    }
}

TEST(CommandLine, TheLogFlagsChooseWhatTheConsoleShows) {
    brio::test::TempDir dir;
    const std::string logs =
        "Custom.LogTool.Log('alpha note') Custom.LogTool.LogWarning('Beta warning') "
        "Custom.LogTool.LogError('gamma error') Custom.LogTool.Log('delta note')";
    ASSERT_EQ(RunBrio("new " + dir.Str() + "/g").status, 0);
    dir.Write("g/Lua/Framework/Main.lua",
              "UIMgr = {} MsgManager = {} function OnLevelWasLoaded() "
              "end function Main() " +
                  logs + " end");
    const std::string script = dir.Write("logs.lua", logs);
    const std::string data = " --data " + dir.Str() + "/data";
    const std::string run = "run " + dir.Str() + "/g --offline --frames 3 --no-sleep" + data;
    const std::string scr = "script " + script + data;
    struct Case {
        std::string args;
        std::vector<const char*> shown, hidden;
    } cases[] = {
        {run, {"alpha note", "Beta warning", "gamma error", "LuaManager.StartMain"}, {}},
        {run + " -q", {"Beta warning", "gamma error"}, {"alpha note", "LuaManager.StartMain"}},
        {run + " --log-level warning", {"Beta warning", "gamma error"}, {"alpha note"}},
        {run + " --log-level error", {"gamma error"}, {"alpha note", "Beta warning"}},
        {run + " --log-level debug", {"alpha note", "LuaManager.StartMain"}, {}},
        {run + " --log-filter beta",
         {"Beta warning", "gamma error"},
         {"alpha note", "LuaManager.StartMain"}},
        {run + " --log-filter ALPHA --log-filter delta",
         {"alpha note", "delta note", "gamma error"},
         {"Beta warning", "LuaManager.StartMain"}},
        {scr + " --quiet", {"Beta warning", "gamma error"}, {"alpha note"}},
        {scr + " --log-level error --log-filter alpha",
         {"gamma error"},
         {"alpha note", "Beta warning"}},
        {scr + " --log-filter delta", {"delta note", "gamma error"}, {"alpha note"}},
    };
    for (auto& c : cases) {
        auto r = RunBrio(c.args);
        for (const char* text : c.shown)
            EXPECT_NE(r.out.find(text), std::string::npos) << c.args << ": " << text << "\n"
                                                           << r.out;
        for (const char* text : c.hidden)
            EXPECT_EQ(r.out.find(text), std::string::npos) << c.args << ": " << text << "\n"
                                                           << r.out;
    }
}

}  // namespace
