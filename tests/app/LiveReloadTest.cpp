// `--watch` as a developer uses it: while frames run, a click handler's module
// is edited and the next click answers with the new code on the old state, a
// broken edit leaves the old handler answering (and is reported with its file
// and line), and the entry script, a window's template and the language file
// change under a running game; a template saved half-way keeps its window
// (tests/app/fixtures/live_reload.lua).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

TEST(LiveReload, EditsOfARunningGameTakeEffect) {
    brio::test::TempDir dir;
    const std::string fixtures = brio::test::SourceDir() + "/tests/app/fixtures";
    std::filesystem::copy(fixtures + "/windows", dir.Path() / "pkg",
                          std::filesystem::copy_options::recursive);
    auto r = brio::test::RunBrio("script " + fixtures + "/live_reload.lua --watch --package " +
                                 dir.Str() + "/pkg --data " + dir.Str() + "/data");
    EXPECT_NE(r.out.find("live reload: 4 checks passed, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Reloaded module Shop (Shop.lua)"), std::string::npos) << r.out;
    // The broken edit: one error record, with the file and line.
    EXPECT_NE(r.out.find("LuaException: Shop.lua:1:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("its old code keeps running"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 error record(s) logged"), std::string::npos) << r.out;
    // A template saved half-way: its error, and the window kept.
    EXPECT_NE(r.out.find("the window PanelShop stays as it was"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1) << r.out;
}

TEST(LiveReload, WithoutWatchNothingFollowsTheFiles) {
    brio::test::TempDir dir;
    dir.Write("Mod.lua", "return { V = function() return 1 end }");
    dir.Write("main.lua", R"(
        local M = require("Mod")
        local f = assert(io.open(Host.ScriptPath:gsub("main.lua$", "Mod.lua"), "w"))
        f:write("return { V = function() return 2 end }")
        f:close()
        local start = os.clock()
        while os.clock() - start < 0.2 do Host.RunFrames(1) end
        print("version " .. M.V())
        print(Host.Reload("Mod"), "version " .. M.V())
        print(Host.Reload("Nope"))
    )");
    auto r = brio::test::RunBrio("script " + dir.Str() + "/main.lua --data " + dir.Str() + "/d");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("version 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("true\tversion 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("false\tHost.Reload: no module or script named 'Nope' has run"),
              std::string::npos)
        << r.out;
}

}  // namespace
