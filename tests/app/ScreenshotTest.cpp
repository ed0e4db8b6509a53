// brio run --screenshot, headless: the frame comes from the off-screen target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/Image.h"
#include "support/Command.h"
#include "support/TempDir.h"

namespace {

using brio::test::RunBrio;

std::string Demo() {
    return brio::test::SourceDir() + "/demo/BrioDemo";
}

}  // namespace

TEST(Screenshot, HeadlessRunWritesTheFrameAtTheScreenSize) {
    brio::test::TempDir dir;
    struct Case {
        std::string flags;
        int width, height;
    } cases[] = {
        {"--frames 5 --screenshot-frame 2", 1280, 720},
        {"--frames 3 --window 320x480", 320, 480},       // no display: headless at that size
        {"--frames 2 --screenshot-frame 9", 1280, 720},  // never reached: the last frame
    };
    for (auto& c : cases) {
        std::string shot = (dir.Path() / "shot.png").string();
        std::filesystem::remove(shot);
        auto r = RunBrio("run " + Demo() + " --headless --no-sleep --data " + dir.Str() + "/data " +
                         c.flags + " --screenshot " + shot);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("brio: screenshot " + shot), std::string::npos) << r.out;
        auto img = engine::DecodeImage(dir.Read("shot.png"));
        EXPECT_EQ(img.width, c.width) << c.flags;
        EXPECT_EQ(img.height, c.height) << c.flags;
    }
}

TEST(Screenshot, UnwritablePlacesFailBeforeTheRun) {
    brio::test::TempDir dir;
    dir.Write("file.txt", "x");
    const std::string places[] = {"/no/such/folder/shot.png", dir.Str() + "/file.txt/shot.png",
                                  dir.Str()};
    for (auto& place : places) {
        auto r = RunBrio("run " + Demo() + " --frames 1 --data " + dir.Str() +
                         "/data --screenshot " + place);
        EXPECT_EQ(r.status, 2) << place;
        EXPECT_NE(r.out.find("cannot write the screenshot"), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;  // nothing ran
    }
    auto r = RunBrio("run " + Demo() + " --screenshot-frame 0");
    EXPECT_EQ(r.status, 2);
    r = RunBrio("run " + Demo() + " --window 12by34");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--window needs a size"), std::string::npos) << r.out;
}
