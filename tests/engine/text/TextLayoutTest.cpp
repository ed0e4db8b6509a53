// Text layout with the fonts Debian installs (DejaVu Sans, WenQuanYi Micro Hei).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include "engine/Debug.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/TextDraw.h"
#include "engine/text/FontLibrary.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"
#include "support/TempDir.h"

#include <utf8.h>

namespace {

using engine::HorizontalWrapMode;
using engine::TextAnchor;
using engine::TextStyle;
using engine::VerticalWrapMode;

struct LogCapture : engine::LogSink {
    std::vector<std::string> lines;
    void Write(const engine::LogEntry& e) override { lines.push_back(e.message); }
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (auto& l : lines) n += l.find(text) != std::string::npos;
        return n;
    }
};

class TextLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        log = std::make_shared<LogCapture>();
        engine::Debug::AddSink(log);
        engine::FontLibrary::Instance().SetFontFolders({});
    }
    void TearDown() override { engine::Debug::RemoveSink(log); }

    std::shared_ptr<const engine::TextLayout> Lay(const std::string& text, const TextStyle& s,
                                                  engine::Vector2 size) {
        return engine::TextEngine::Instance().Layout(text, s, size);
    }
    std::shared_ptr<LogCapture> log;
};

TextStyle Style(float size = 20, TextAnchor a = TextAnchor::UpperLeft) {
    TextStyle s;
    s.size = size;
    s.alignment = a;
    return s;
}

}  // namespace

TEST_F(TextLayoutTest, AlignsInAllNinePlaces) {
    const engine::Vector2 box{300, 120};
    auto base = Lay("Hello", Style(), box);
    ASSERT_EQ(base->lines.size(), 1u);
    float w = base->lines[0].width, h = base->size.y;
    ASSERT_GT(w, 30);
    ASSERT_GT(h, 15);
    for (int a = 0; a < 9; ++a) {
        auto l = Lay("Hello", Style(20, TextAnchor(a)), box);
        ASSERT_EQ(l->lines.size(), 1u);
        float wantX = a % 3 == 0 ? 0 : a % 3 == 1 ? std::round((box.x - w) / 2) : box.x - w;
        float wantTop = a / 3 == 0 ? 0 : a / 3 == 1 ? std::round((box.y - h) / 2) : box.y - h;
        EXPECT_NEAR(l->lines[0].x, wantX, 1) << a;
        EXPECT_NEAR(l->lines[0].baseline - base->lines[0].baseline, wantTop, 1) << a;
        // The ink stays in the box.
        for (auto& q : l->quads) {
            EXPECT_GE(q.rect.x, -1) << a;
            EXPECT_LE(q.rect.xMax(), box.x + 1) << a;
            EXPECT_GE(q.rect.y, -1) << a;
            EXPECT_LE(q.rect.yMax(), box.y + 1) << a;
        }
    }
}

TEST_F(TextLayoutTest, WrapsAtSpacesBetweenCjkAndInsideOverlongWords) {
    auto plain = [](const engine::TextLayout& l, size_t line, const std::u32string& all) {
        return all.substr(l.lines[line].firstChar, l.lines[line].endChar - l.lines[line].firstChar);
    };
    TextStyle s = Style(16);
    const std::u32string words = U"alpha beta gamma delta";
    auto l = Lay("alpha beta gamma delta", s, {100, 200});
    ASSERT_GE(l->lines.size(), 2u);
    for (size_t i = 0; i < l->lines.size(); ++i) {
        EXPECT_LE(l->lines[i].width, 100.01f) << i;
        auto text = plain(*l, i, words);
        EXPECT_NE(text.front(), U' ') << i;  // no line starts with the space it broke at
    }
    EXPECT_EQ(plain(*l, 0, words), U"alpha beta ");

    // Overflow keeps one line, wider than the box.
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    auto one = Lay("alpha beta gamma delta", s, {100, 200});
    ASSERT_EQ(one->lines.size(), 1u);
    EXPECT_GT(one->lines[0].width, 100);
    s.horizontalOverflow = HorizontalWrapMode::Wrap;

    // A word longer than the box breaks inside; explicit newlines always break.
    auto longWord = Lay("abcdefghijklmnopqrstuvwxyz", s, {60, 400});
    EXPECT_GE(longWord->lines.size(), 3u);
    EXPECT_EQ(Lay("a\nb\n\nc", s, {300, 400})->lines.size(), 4u);

    // Chinese breaks between characters, but never puts "，" or "。" first on a line.
    const std::u32string zh = U"这是一个很长的中文句子，用来测试自动换行。";
    for (float width : {60.f, 80.f, 100.f, 130.f, 170.f}) {
        auto c = Lay("这是一个很长的中文句子，用来测试自动换行。", s, {width, 400});
        ASSERT_GE(c->lines.size(), 2u) << width;
        for (size_t i = 0; i < c->lines.size(); ++i) {
            EXPECT_LE(c->lines[i].width, width + 0.01f) << width;
            char32_t first = zh[c->lines[i].firstChar];
            EXPECT_TRUE(first != U'，' && first != U'。') << width << " line " << i;
        }
    }
}

TEST_F(TextLayoutTest, LineSpacingAndVerticalTruncation) {
    TextStyle s = Style(20);
    auto single = Lay("a\nb\nc\nd", s, {200, 1000});
    s.lineSpacing = 2;
    auto doubled = Lay("a\nb\nc\nd", s, {200, 1000});
    ASSERT_EQ(single->lines.size(), 4u);
    ASSERT_EQ(doubled->lines.size(), 4u);
    float step1 = single->lines[1].baseline - single->lines[0].baseline;
    float step2 = doubled->lines[1].baseline - doubled->lines[0].baseline;
    EXPECT_GT(step1, 20);
    EXPECT_NEAR(step2, 2 * step1, 1);
    EXPECT_NEAR(doubled->size.y - single->size.y, 3 * (step2 - step1), 2);

    // A box two lines high shows two lines and says it cut; overflow shows all.
    s.lineSpacing = 1;
    float twoLines = step1 + (single->size.y - 3 * step1);
    auto cut = Lay("a\nb\nc\nd", s, {200, twoLines + 1});
    EXPECT_EQ(cut->lines.size(), 2u);
    EXPECT_TRUE(cut->truncated);
    s.verticalOverflow = VerticalWrapMode::Overflow;
    auto all = Lay("a\nb\nc\nd", s, {200, twoLines + 1});
    EXPECT_EQ(all->lines.size(), 4u);
    EXPECT_FALSE(all->truncated);
    EXPECT_GT(all->size.y, twoLines + 1);
}

TEST_F(TextLayoutTest, ChineseComesFromTheCjkFontAndLatinFromTheLatinFont) {
    auto& fonts = engine::FontLibrary::Instance();
    auto latin = fonts.Find("DejaVu Sans", engine::FontStyle::Normal);
    auto cjk = fonts.Find("WenQuanYi Micro Hei", engine::FontStyle::Normal);
    ASSERT_TRUE(latin && cjk) << "fonts-dejavu-core and fonts-wqy-microhei must be installed";
    ASSERT_FALSE(latin->face->Has(U'中'));

    auto l = Lay("Go 中文!", Style(24), {400, 100});
    EXPECT_EQ(l->placeholders, 0u);
    ASSERT_EQ(l->quads.size(), 5u);  // G o 中 文 !
    EXPECT_EQ(l->quads[0].face, latin->face);
    EXPECT_EQ(l->quads[2].face, cjk->face);
    EXPECT_EQ(l->quads[3].face, cjk->face);
    EXPECT_EQ(l->quads[4].face, latin->face);
    // Real glyphs: wide, and not the hollow placeholder box.
    EXPECT_GT(l->quads[2].rect.width, 16);
    EXPECT_NE(l->quads[2].rect, l->quads[3].rect);
}

TEST_F(TextLayoutTest, CharactersNoFontHasDrawAsBoxes) {
    // Egyptian hieroglyphs: in neither font.
    auto l = Lay("a\U00013000b", Style(20), {200, 50});
    EXPECT_EQ(l->placeholders, 1u);
    ASSERT_EQ(l->quads.size(), 3u);
    EXPECT_TRUE(l->quads[1].placeholder);
    engine::FrameBuffer fb(200, 50);
    fb.Clear(engine::Color::white());
    ASSERT_TRUE(engine::DrawText(fb, *l, engine::TextEngine::Instance().Atlas(), {0, 0}));
    const auto& q = l->quads[1].rect;
    // Outline drawn, inside empty.
    EXPECT_LT(fb.PixelColor(int(q.x), int(q.y + q.height / 2)).r, 0.2f);
    EXPECT_GT(fb.PixelColor(int(q.x + q.width / 2), int(q.y + q.height / 2)).r, 0.9f);
}

TEST_F(TextLayoutTest, MissingAndBrokenFontsAreLoggedOnceAndFallBack) {
    brio::test::TempDir dir;
    std::string broken = dir.Write("Fonts/Broken.ttf", "this is not a font");
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
                               dir.Path() / "Fonts" / "GameFont.ttf");
    auto& fonts = engine::FontLibrary::Instance();
    fonts.SetFontFolders({(dir.Path() / "Fonts").string()});

    auto fallback = Lay("Hello", Style(), {300, 50});
    for (const char* name : {"No Such Font", "Broken"}) {
        TextStyle s = Style();
        s.font = name;
        for (int i = 0; i < 3; ++i) {
            auto l = Lay("Hello", s, {300, 50 + float(i)});
            EXPECT_EQ(l->placeholders, 0u);
            ASSERT_EQ(l->quads.size(), 5u);
            EXPECT_EQ(l->quads[0].face, fallback->quads[0].face) << name;
        }
    }
    EXPECT_EQ(log->Count("cannot read the font file " + broken), 1u);
    EXPECT_EQ(log->Count("no font named 'No Such Font'"), 1u);

    // The package folder comes first: a font there is found by its file name
    // and by its family, before the system's copy.
    TextStyle s = Style();
    s.font = "GameFont";
    auto pkg = Lay("Hello", s, {300, 50});
    ASSERT_FALSE(pkg->quads.empty());
    EXPECT_EQ(pkg->quads[0].face->Path(), (dir.Path() / "Fonts" / "GameFont.ttf").string());
    auto mono = fonts.Find("DejaVu Sans Mono", engine::FontStyle::Normal);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->face->Path(), pkg->quads[0].face->Path());
}

TEST_F(TextLayoutTest, StylesUseRealFacesOrSynthesiseThem) {
    auto& fonts = engine::FontLibrary::Instance();
    auto bold = fonts.Find("DejaVu Sans", engine::FontStyle::Bold);
    ASSERT_TRUE(bold);
    EXPECT_TRUE(bold->face->IsBoldFace());
    EXPECT_FALSE(bold->synthBold);
    auto cjkBold = fonts.Find("WenQuanYi Micro Hei", engine::FontStyle::BoldAndItalic);
    ASSERT_TRUE(cjkBold);
    EXPECT_TRUE(cjkBold->synthBold);
    EXPECT_TRUE(cjkBold->synthItalic);

    // Synthesised bold is wider than regular.
    TextStyle s = Style(24);
    float regular = Lay("中文字", s, {400, 50})->lines[0].width;
    s.style = engine::FontStyle::Bold;
    float emboldened = Lay("中文字", s, {400, 50})->lines[0].width;
    EXPECT_GT(emboldened, regular);
}

TEST_F(TextLayoutTest, RichTextTags) {
    TextStyle s = Style();
    s.color = engine::Color::black();
    auto l = Lay("a<color=#ff0000>b</color><color=blue>c</color><b>d</b><bogus>", s, {400, 50});
    ASSERT_EQ(l->quads.size(), 4u + 7u);  // a b c d, and the unknown tag as text
    EXPECT_EQ(l->quads[0].color, engine::Color::black());
    EXPECT_EQ(l->quads[1].color, engine::Color::red());
    EXPECT_EQ(l->quads[2].color, (engine::Color{0, 0, 1, 1}));
    EXPECT_TRUE(l->quads[3].face->IsBoldFace());
    s.richText = false;
    EXPECT_EQ(Lay("<b>d</b>", s, {400, 50})->quads.size(), 8u);
}

TEST_F(TextLayoutTest, MeasureGivesPreferredSizes) {
    auto& te = engine::TextEngine::Instance();
    TextStyle s = Style(18);
    const std::string text = "one two three four five six";
    auto m = te.Measure(text, s, 0);
    auto wide = Lay(text, s, {1000, 500});
    EXPECT_FLOAT_EQ(m.preferredWidth, wide->lines[0].width);
    EXPECT_FLOAT_EQ(m.preferredHeight, wide->size.y);
    EXPECT_EQ(m.lineCount, 1);

    auto narrow = te.Measure(text, s, 80);
    auto laid = Lay(text, s, {80, 500});
    EXPECT_FLOAT_EQ(narrow.preferredWidth, m.preferredWidth);  // unwrapped width
    EXPECT_EQ(narrow.lineCount, int(laid->lines.size()));
    EXPECT_FLOAT_EQ(narrow.preferredHeight, laid->size.y);
    EXPECT_GT(narrow.lineCount, 2);

    auto empty = te.Measure("", s, 100);
    EXPECT_EQ(empty.preferredWidth, 0);
    EXPECT_EQ(empty.preferredHeight, 0);
}

TEST_F(TextLayoutTest, AtlasKeepsGlyphsAcrossFramesAndStartsOverWhenFull) {
    auto& te = engine::TextEngine::Instance();
    Lay("Hello world", Style(), {300, 50});
    size_t glyphs = te.Atlas().GlyphCount();
    auto again = Lay("Hello world", Style(), {300, 60});
    EXPECT_EQ(te.Atlas().GlyphCount(), glyphs);
    EXPECT_EQ(again->atlasGeneration, te.Atlas().Generation());

    // A tiny atlas: one 64-pixel page holds a few large glyphs only.
    engine::TextEngine small(std::make_shared<engine::GlyphAtlas>(1, 64));
    auto first = small.Layout("AB", Style(30), {300, 50});
    auto many = small.Layout("CDEFGHIJ", Style(30), {300, 50});
    EXPECT_NE(first->atlasGeneration, small.Atlas().Generation());
    engine::FrameBuffer fb(300, 50);
    EXPECT_FALSE(engine::DrawText(fb, *first, small.Atlas(), {0, 0}));  // stale: not drawn
    auto relaid = small.Layout("AB", Style(30), {300, 50});
    EXPECT_EQ(relaid->atlasGeneration, small.Atlas().Generation());
    EXPECT_EQ(relaid->quads.size(), 2u);
    // More glyphs than the atlas holds: the ones that fit last still draw.
    auto more = small.Layout("CDEFGHIJKLMN", Style(30), {400, 50});
    EXPECT_EQ(more->atlasGeneration, small.Atlas().Generation());
    EXPECT_TRUE(engine::DrawText(fb, *more, small.Atlas(), {0, 0}));
    (void)many;
}

TEST_F(TextLayoutTest, HostileStylesTextsAndFontFiles) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float size, spacing;
        engine::Vector2 box;
        int anchor;
    } cases[] = {{nan, 1, {100, 100}, 0},   {1e9f, 1, {100, 100}, 4},   {-5, nan, {100, 100}, 8},
                 {20, 1e9f, {nan, nan}, 2}, {20, -3, {-50, 1e30f}, 99}, {0, 0, {0, 0}, -1}};
    engine::FrameBuffer fb(64, 64);
    for (auto& c : cases) {
        TextStyle s = Style(c.size, TextAnchor(c.anchor));
        s.lineSpacing = c.spacing;
        s.horizontalOverflow = HorizontalWrapMode(7);
        auto l = Lay("Hello 世界\nagain", s, c.box);
        for (auto& q : l->quads) {
            EXPECT_TRUE(std::isfinite(q.rect.x) && std::isfinite(q.rect.y)) << c.size;
            EXPECT_LE(q.rect.width, 1024);
        }
        engine::DrawText(fb, *l, engine::TextEngine::Instance().Atlas(), {0, 0});
        (void)engine::TextEngine::Instance().Measure("Hello", s, c.box.x);
    }

    // A text past the limit is laid out up to it, with one warning.
    std::string huge(300000, 'x');
    for (int i = 0; i < 3; ++i) Lay(huge, Style(), {800, 40});
    EXPECT_EQ(log->Count("is laid out up to there"), 1u);

    // Damaged font files (cut short, tables overwritten): every character
    // still shows, from the fallback font or as a box.
    brio::test::TempDir dir;
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir.Write("Fonts/Cut.ttf", bytes.substr(0, bytes.size() / 3));
    std::string garbled = bytes;
    for (size_t i = garbled.size() / 3; i < garbled.size() * 9 / 10; ++i) garbled[i] = char(0xFF);
    dir.Write("Fonts/Garbled.ttf", garbled);
    engine::FontLibrary::Instance().SetFontFolders({(dir.Path() / "Fonts").string()});
    TextStyle s = Style();
    s.font = "Cut";
    auto l = Lay("Hello zz", s, {400, 50});
    EXPECT_EQ(l->quads.size(), 7u) << "every character is drawn, as a glyph or a box";
    s.font = "Garbled";
    l = Lay("Hello zz", s, {400, 50});
    EXPECT_EQ(l->quads.size(), 7u);
}

TEST_F(TextLayoutTest, CaretsStandBetweenCharactersAndClicksFindThem) {
    TextStyle s = Style(20);
    for (const char* text :
         {"ab cd", "line one\nline two\n", "wrap these words please", "中文 mix"}) {
        auto l = Lay(text, s, {120, 400});
        ASSERT_FALSE(l->lines.empty()) << text;
        uint32_t count = uint32_t(utf8::distance(text, text + std::strlen(text)));
        float lastX = -1;
        size_t lastLine = 0;
        for (uint32_t i = 0; i <= count; ++i) {
            auto c = engine::CaretAt(*l, i);
            EXPECT_LT(c.top, c.bottom);
            if (c.line == lastLine) EXPECT_GE(c.x, lastX) << text << " at " << i;
            lastX = c.x;
            lastLine = c.line;
            // A click on the caret's place finds the index back (or an equal place).
            uint32_t back = engine::IndexAt(*l, {c.x, (c.top + c.bottom) / 2});
            auto again = engine::CaretAt(*l, back);
            EXPECT_EQ(again.x, c.x) << text << " at " << i;
            EXPECT_EQ(again.line, c.line) << text << " at " << i;
        }
        EXPECT_EQ(engine::CaretAt(*l, count + 50).line, l->lines.size() - 1);  // clamped
    }
    auto two = Lay("ab\ncd", s, {200, 100});
    EXPECT_EQ(engine::CaretAt(*two, 2).line, 0u);  // end of the first line
    EXPECT_EQ(engine::CaretAt(*two, 3).line, 1u);
    EXPECT_EQ(engine::CaretAt(*two, 3).x, two->lines[1].x);

    // An empty text has its caret where the alignment puts it.
    auto empty = Lay("", Style(20, TextAnchor::MiddleCenter), {200, 100});
    ASSERT_EQ(empty->lines.size(), 1u);
    EXPECT_EQ(empty->size, (engine::Vector2{0, 0}));
    auto c = engine::CaretAt(*empty, 0);
    EXPECT_EQ(c.x, 100);
    EXPECT_NEAR((c.top + c.bottom) / 2, 50, 3);
}
