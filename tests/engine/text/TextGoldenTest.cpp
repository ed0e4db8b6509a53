// Texts drawn into the software target, compared with a checked-in picture.
// BRIO_UPDATE_GOLDEN=1 rewrites the picture (look at it before committing).
#include <gtest/gtest.h>

#include "engine/render/FrameBuffer.h"
#include "engine/render/TextDraw.h"
#include "engine/text/FontLibrary.h"
#include "engine/text/TextLayout.h"
#include "support/Golden.h"
#include "support/TempDir.h"

namespace {

engine::FrameBuffer DrawSampleTexts() {
    using engine::FontStyle;
    using engine::TextAnchor;
    engine::FontLibrary::Instance().SetFontFolders({});
    engine::FrameBuffer fb(480, 320);
    fb.Clear({0.95f, 0.95f, 0.9f, 1});
    struct Case {
        const char* text;
        engine::Rect box;
        TextAnchor anchor;
        FontStyle style;
        float size;
    } cases[] = {
        {"Hello, World! AVATAR Type",
         {10, 10, 460, 30},
         TextAnchor::UpperLeft,
         FontStyle::Normal,
         20},
        {"你好，世界！中文标签 Mixed 混排 text",
         {10, 45, 460, 30},
         TextAnchor::UpperCenter,
         FontStyle::Normal,
         20},
        {"<color=#cc2222>Bold</color> and <i>italic</i> <b>粗体</b>",
         {10, 80, 460, 30},
         TextAnchor::UpperRight,
         FontStyle::Bold,
         20},
        {"The quick brown fox jumps over the lazy dog, wrapping inside a narrow box.",
         {10, 120, 200, 120},
         TextAnchor::MiddleCenter,
         FontStyle::Normal,
         16},
        {"这是一个很长的中文句子，用来测试自动换行是否在汉字之间正确断开。",
         {230, 120, 240, 120},
         TextAnchor::LowerLeft,
         FontStyle::Italic,
         16},
        {"Box \U00013000 for a missing glyph",
         {10, 260, 460, 40},
         TextAnchor::MiddleLeft,
         FontStyle::Normal,
         24},
    };
    auto& te = engine::TextEngine::Instance();
    engine::TextStyle style;
    style.color = {0.1f, 0.1f, 0.2f, 1};
    for (auto& c : cases) {
        style.alignment = c.anchor;
        style.style = c.style;
        style.size = c.size;
        fb.FillRect(c.box, {0.8f, 0.85f, 1, 1});
        auto layout = te.Layout(c.text, style, {c.box.width, c.box.height});
        engine::DrawText(fb, *layout, te.Atlas(), {c.box.x, c.box.y});
    }
    // Clipped text with a half-transparent tint.
    fb.PushClip({300, 304, 90, 12});
    auto clipped = te.Layout("clipped text", style, {200, 40});
    engine::DrawText(fb, *clipped, te.Atlas(), {290, 300}, {1, 0, 0, 0.5f});
    fb.PopClip();
    return fb;
}

}  // namespace

TEST(TextGolden, SampleTextsMatchThePicture) {
    const std::string golden = brio::test::SourceDir() + "/tests/engine/text/golden/texts.png";
    engine::FrameBuffer fb = DrawSampleTexts();
    // A channel may differ by a little (rasteriser rounding); a moved or
    // missing glyph changes many pixels by a lot.
    brio::test::ExpectMatchesGolden(fb, golden, "brio-texts-actual.png", 32, 40);
}
