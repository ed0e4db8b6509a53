// Whole windows drawn off-screen by the software renderer, compared with
// checked-in pictures at both orientations: a moved widget, a changed layout
// or a glyph drawn as a box fails. BRIO_UPDATE_GOLDEN=1 rewrites the pictures
// (look at every one before committing it).
#include <functional>

#include "DemoPanels.h"
#include "UIRenderFixture.h"
#include "WidgetGallery.h"
#include "engine/Image.h"
#include "support/Golden.h"
#include "support/TempDir.h"

namespace rendertest {
namespace {

struct Golden {
    const char* name;
    std::function<void()> build;
};

// The windows pictured: every widget kind, and the shell's standard panels as
// the demo's templates and art make them.
const Golden kGoldens[] = {
    {"widgets", [] { BuildWidgetGallery(); }},
    {"msgbox", [] { BuildDemoPanel("PanelMsgBox"); }},
    {"texttips", [] { BuildDemoPanel("PanelTextTips"); }},
    {"update", [] { BuildDemoPanel("PanelUpdate"); }},
    {"firstloading", [] { BuildDemoPanel("PanelFirstLoading"); }},
    {"ping", [] { BuildDemoPanel("PanelPing"); }},
};

class GoldenTest : public UIRenderTest,
                   public ::testing::WithParamInterface<std::tuple<size_t, bool>> {
protected:
    // Draws the window at w x h and compares it with its picture.
    void Check(const Golden& g, int w, int h) {
        SetScreen(w, h);
        engine::Screen::Instance().background = Color::black();
        g.build();
        engine::FrameBuffer fb = Frame();
        std::string file =
            std::string(g.name) + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
        std::string golden = brio::test::SourceDir() + "/tests/engine/render/golden/" + file;
        // A channel may differ by a little (rounding in the rasteriser and the
        // font library); a moved widget or a missing glyph changes many
        // pixels by a lot.
        brio::test::ExpectMatchesGolden(fb, golden, "brio-" + file, 24, 60);
    }
};

TEST_P(GoldenTest, WindowMatchesItsPicture) {
    auto [index, portrait] = GetParam();
    if (portrait)
        Check(kGoldens[index], 720, 1280);
    else
        Check(kGoldens[index], 1280, 720);
}

// The raster's threads draw bands of the frame: whichever thread draws a
// pixel, and wherever the bands are cut, it is the one-thread picture's bytes
// (which WindowMatchesItsPicture holds to the golden picture).
TEST_P(GoldenTest, AnyThreadCountDrawsThePictureByteForByte) {
    auto [index, portrait] = GetParam();
    SetScreen(portrait ? 720 : 1280, portrait ? 1280 : 720);
    engine::Screen::Instance().background = Color::black();
    kGoldens[index].build();
    auto& raster = engine::ScreenPainter::Instance().Renderer();
    raster.SetThreads(1);
    const engine::Image want = Frame().ToImage();
    for (int threads : {2, 3, 8}) {
        raster.SetThreads(threads);
        const engine::Image got = Frame().ToImage();
        EXPECT_EQ(raster.LastFrame().threads, threads);
        EXPECT_GT(raster.LastFrame().bands, size_t(threads));
        EXPECT_TRUE(got.rgba == want.rgba) << "drawn by " << threads << " threads";
    }
    raster.SetThreads(0);
}

INSTANTIATE_TEST_SUITE_P(Windows, GoldenTest,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(kGoldens)),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(kGoldens[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_720x1280" : "_1280x720");
                         });

}  // namespace
}  // namespace rendertest
