// Util.Capture and Util.CaptureCamera with the software renderer: the
// screen's real pixels as a JPEG file and as a texture cut from the view.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/render/SoftwareRenderer.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/TextMeasure.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/UITest.h"
#include "ui/Util.h"

namespace uitest {
namespace {

using Custom::Util;

class CaptureTest : public UITest {
protected:
    void TearDown() override {
        engine::ui::Graphics::Install(nullptr);
        engine::ui::TextMeasure::Install(nullptr);
        UITest::TearDown();
    }
};

// Channels of a pixel, 0 to 255.
std::array<int, 3> At(const std::string& rgba, int width, int x, int y) {
    size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4;
    return {uint8_t(rgba[i]), uint8_t(rgba[i + 1]), uint8_t(rgba[i + 2])};
}

TEST_F(CaptureTest, CapturesShowTheScreensPixels) {
    engine::ui::Graphics::Show(std::make_shared<engine::SoftwareRenderer>());
    engine::Screen::Instance().SetResolution(64, 32);
    Node* canvas = MakeCanvas();
    // Red on the left half, blue on the right.
    MakeImage("Left", canvas, R({0, 0}, {0.5f, 1}, {0, 0}, {0, 0}))->color = {1, 0, 0, 1};
    MakeImage("Right", canvas, R({0.5f, 0}, {1, 1}, {0, 0}, {0, 0}))->color = {0, 0, 1, 1};

    brio::test::TempDir dir;
    engine::Platform::Instance().persistentDataPath = dir.Str();
    Custom::FileUtil::ResetCachedDirs();
    std::string out = dir.Str() + "/shot.jpg";
    Util::Capture(out, 95);
    auto bytes = Custom::FileUtil::ReadFileBytes(out, true);
    ASSERT_TRUE(bytes);
    engine::Image img = engine::DecodeImage(*bytes);
    ASSERT_EQ(img.width, 64);
    auto red = At(img.rgba, 64, 8, 16), blue = At(img.rgba, 64, 56, 16);
    EXPECT_GT(red[0], 220);
    EXPECT_LT(red[2], 40);
    EXPECT_GT(blue[2], 220);
    EXPECT_LT(blue[0], 40);

    // A rectangle across the middle (y up from the bottom): red, then blue.
    Node* camera = Node::Create("MainCamera");
    engine::Texture* tex = Util::CaptureCamera(camera, {24, 4, 16, 8});
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->width, 16);
    ASSERT_EQ(tex->height, 8);
    for (int y : {0, 7}) {
        EXPECT_EQ(At(tex->pixels, 16, 0, y), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(At(tex->pixels, 16, 7, y), (std::array<int, 3>{255, 0, 0}));
        EXPECT_EQ(At(tex->pixels, 16, 8, y), (std::array<int, 3>{0, 0, 255}));
        EXPECT_EQ(At(tex->pixels, 16, 15, y), (std::array<int, 3>{0, 0, 255}));
    }
    // Partly off the screen: black there.
    tex = Util::CaptureCamera(camera, {56, 28, 16, 8});
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(At(tex->pixels, 16, 2, 7), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(At(tex->pixels, 16, 12, 7), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(At(tex->pixels, 16, 2, 0), (std::array<int, 3>{0, 0, 0}));
}

// Missing folders are made inside the game's folders only; elsewhere the
// capture fails, says so and makes nothing.
TEST_F(CaptureTest, CapturesMakeFoldersOnlyInsideTheGamesFolders) {
    engine::ui::Graphics::Show(std::make_shared<engine::SoftwareRenderer>());
    engine::Screen::Instance().SetResolution(8, 8);
    brio::test::TempDir dir, elsewhere;
    auto& platform = engine::Platform::Instance();
    platform.persistentDataPath = dir.Str() + "/data";
    platform.streamingAssetsPath = platform.dataPath = dir.Str() + "/pkg";
    Custom::FileUtil::ResetCachedDirs();
    Util::Capture(dir.Str() + "/data/shots/today/a.jpg", 80);
    Util::Capture("cached/b.jpg", 80);  // relative: in the cache
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "data/shots/today/a.jpg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.Path() / "data/Cache/cached/b.jpg"));

    const std::string climbing =  // relative to the cache, out of it
        std::filesystem::relative(elsewhere.Path(), dir.Path() / "data/Cache").string();
    ASSERT_EQ(climbing.rfind("../", 0), 0u);
    for (const std::string& path : {elsewhere.Str() + "/new/c.jpg", climbing + "/new/d.jpg"}) {
        engine::LogCapture log;
        Util::Capture(path, 80);
        EXPECT_TRUE(log.Contains("Custom.Util.Capture", engine::LogLevel::Error)) << log.Dump();
        EXPECT_FALSE(std::filesystem::exists(elsewhere.Path() / "new")) << path;
    }
    Util::Capture(elsewhere.Str() + "/e.jpg", 80);  // the folder exists: written
    EXPECT_TRUE(std::filesystem::is_regular_file(elsewhere.Path() / "e.jpg"));
}

}  // namespace
}  // namespace uitest
