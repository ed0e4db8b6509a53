// Host.Screenshot from `brio script`: the screen's draw list painted, as a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/ScreenDraw.h"
#include "script/ScriptTypes.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "tests/script/ScriptRun.h"

TEST(HostScreen, ScreenshotWritesThePaintedScreenFromACoroutine) {
    brio::test::TempDir root;
    auto& p = brio::test::UseTempPlatform(root);
    std::filesystem::create_directories(p.dataPath);
    Custom::FileUtil::ResetCachedDirs();
    brio::RegisterScriptTypes();
    engine::Screen::Instance().SetResolution(40, 30);
    engine::ScreenDraw::Instance().AddSource([](engine::DrawList& list) {
        list.AddRect({0, 0, 20, 30}, engine::Color::green());
    });

    std::string shot = root.Str() + "/shot.png";
    std::string script = root.Write("s.lua", R"(
        local shot, bad = ...
        local co = coroutine.wrap(function() return Host.Screenshot(shot) end)
        assert(co() == true)
        local ok, err = Host.Screenshot(bad)
        assert(ok == nil and err:find("cannot write"), tostring(err))
        local fine, msg = pcall(Host.Screenshot, 42)
        assert(fine, msg)  -- a number is a name too
        fine, msg = pcall(Host.Screenshot)
        assert(not fine and msg:find("string expected"), msg)
    )");
    std::filesystem::current_path(root.Path());
    auto r =
        brio::test::RunScriptFile(script, {shot, root.Str() + "/missing/dir/x.png"}, p.dataPath);
    EXPECT_EQ(r.status, 0) << r.err;
    auto img = engine::DecodeImage(root.Read("shot.png"));
    ASSERT_EQ(img.width, 40);
    ASSERT_EQ(img.height, 30);
    EXPECT_EQ(uint8_t(img.rgba[1]), 255);                // left half green
    EXPECT_EQ(uint8_t(img.rgba[(30 * 40 - 1) * 4]), 0);  // right half the black background
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "42"));
    engine::World::Reset();
}
