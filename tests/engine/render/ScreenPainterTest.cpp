#include <gtest/gtest.h>

#include "engine/Screen.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/ScreenPainter.h"

TEST(ScreenPainter, PaintsTheBackgroundThenEachPainterInOrder) {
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
    auto& painter = engine::ScreenPainter::Instance();
    std::vector<int> order;
    painter.AddPainter([&](engine::FrameBuffer& fb) {
        order.push_back(1);
        fb.PushClip({0, 0, 10, 10});  // left behind: the next frame starts unclipped
        fb.FillRect({0, 0, 64, 32}, engine::Color::green());
    });
    int second = painter.AddPainter([&](engine::FrameBuffer&) { order.push_back(2); });
    engine::FrameBuffer fb;
    painter.Paint(fb);
    EXPECT_EQ(fb.Width(), 64);
    EXPECT_EQ(fb.Height(), 32);
    EXPECT_EQ(fb.PixelColor(5, 5), engine::Color::green());
    EXPECT_EQ(fb.PixelColor(20, 20), engine::Color::red());
    EXPECT_EQ(fb.ClipDepth(), 0u);
    painter.RemovePainter(second);
    painter.Paint(fb);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1}));
}
