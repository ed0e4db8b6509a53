#include <gtest/gtest.h>

#include "engine/Screen.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/ScreenPainter.h"

TEST(ScreenPainter, PaintsTheBackgroundThenEachSourceInOrder) {
    auto& screen = engine::Screen::Instance();
    int told = 0;
    screen.resized.Add([&](int w, int h) {
        ++told;
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 32);
    });
    screen.SetResolution(64, 32);
    screen.SetResolution(64, 32);  // unchanged: not told again
    EXPECT_EQ(told, 1);
    screen.background = engine::Color::red();
    auto& sources = engine::ScreenDraw::Instance();
    std::vector<int> order;
    sources.AddSource([&](engine::DrawList& list) {
        order.push_back(1);
        list.PushClip({0, 0, 10, 10});  // left pushed: the next source is not clipped by it
        list.PushAlpha(0.5f);
        list.AddRect({0, 0, 64, 32}, engine::Color::green());
    });
    int second = sources.AddSource([&](engine::DrawList& list) {
        order.push_back(2);
        list.AddRect({40, 0, 10, 32}, engine::Color::white());
    });
    engine::FrameBuffer fb;
    engine::ScreenPainter::Instance().Paint(fb);
    EXPECT_EQ(fb.Width(), 64);
    EXPECT_EQ(fb.Height(), 32);
    engine::Color half = fb.PixelColor(5, 5);  // half green over red
    EXPECT_NEAR(half.r, 0.5f, 0.01f);
    EXPECT_NEAR(half.g, 0.5f, 0.01f);
    EXPECT_EQ(fb.PixelColor(20, 20), engine::Color::red());
    EXPECT_EQ(fb.PixelColor(45, 20), engine::Color::white()) << "unclipped, opaque";
    EXPECT_EQ(fb.ClipDepth(), 0u);
    sources.RemoveSource(second);
    engine::ScreenPainter::Instance().Paint(fb);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
    sources.Reset();
}
