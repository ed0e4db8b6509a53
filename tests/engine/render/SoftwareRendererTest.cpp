// The software UI renderer against small hand-made pictures: image kinds,
// fills, masks, group alpha, raw images, missing images, labels and the
// read-backs.
#include <cmath>
#include <limits>

#include "UIRenderFixture.h"
#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/text/TextLayout.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/InputField.h"

namespace rendertest {
namespace {

using namespace engine::ui;
using engine::FrameBuffer;
namespace ui = engine::ui;

const Color kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kBlack{0, 0, 0, 1};

class SoftwareRendererTest : public UIRenderTest {
protected:
    void SetUp() override {
        UIRenderTest::SetUp();
        SetScreen(100, 100);
        canvas = MakeCanvas();
    }
    // How many pixels of `fb` inside `area` are not the background (black).
    static int Covered(const FrameBuffer& fb, engine::IntRect area) {
        int n = 0;
        for (int y = area.y; y < area.y + area.height; ++y)
            for (int x = area.x; x < area.x + area.width; ++x) n += fb.PixelColor(x, y) != kBlack;
        return n;
    }
    Node* canvas = nullptr;
};

TEST_F(SoftwareRendererTest, SlicedImagesKeepTheirCornersAndBordersUnstretched) {
    // 30 x 30 texels: 10-texel red corners, green edges, a blue centre.
    auto* tex = MakeTexture(30, 30, [](int x, int y) {
        bool edgeX = x < 10 || x >= 20, edgeY = y < 10 || y >= 20;
        return edgeX && edgeY ? kRed : edgeX || edgeY ? kGreen : kBlue;
    });
    auto* img = Add<Image>("Panel", canvas, {5, 10, 90, 60});
    img->sprite = WholeSprite(tex, {10, 10, 10, 10});
    img->type = ImageType::Sliced;
    FrameBuffer fb = Frame();
    struct Probe {
        int x, y;
        Color want;
    } probes[] = {
        {5, 10, kRed},    {14, 19, kRed},   {85, 60, kRed},  {94, 69, kRed},    // corners, 10 px
        {15, 10, kGreen}, {84, 19, kGreen}, {5, 20, kGreen}, {94, 59, kGreen},  // edges
        {15, 20, kBlue},  {84, 59, kBlue},  {50, 40, kBlue},                    // stretched centre
        {4, 40, kBlack},  {95, 40, kBlack}, {50, 9, kBlack}, {50, 70, kBlack},  // outside
    };
    for (auto& p : probes) EXPECT_TRUE(Near(fb.PixelColor(p.x, p.y), p.want)) << p.x << "," << p.y;

    // Without its centre; and borders wider than the rectangle shrink to fit.
    img->fillCenter = false;
    img->GetNode()->SetRect([&] {
        auto r = img->GetNode()->GetRect();
        r.sizeDelta = {10, 60};
        return r;
    }());
    fb = Frame();
    EXPECT_TRUE(Near(fb.PixelColor(5, 10), kRed));
    EXPECT_TRUE(Near(fb.PixelColor(14, 10), kRed)) << "two 10 px borders shrunk to 5 px each";
    EXPECT_TRUE(Near(fb.PixelColor(9, 40), kGreen));
    EXPECT_TRUE(Near(fb.PixelColor(15, 40), kBlack));
}

TEST_F(SoftwareRendererTest, FilledImagesCoverTheirShareFromTheirOrigin) {
    struct Case {
        FillMethod method;
        int origin;
        float amount;
        bool clockwise;
        int covered;      // of the 40 x 40 image, to within 2 %
        Vector2 in, out;  // probes, in the image's pixels from its top-left corner
    } cases[] = {
        {FillMethod::Horizontal, 0, 0.25f, true, 400, {5, 20}, {15, 20}},
        {FillMethod::Horizontal, 1, 0.5f, true, 800, {35, 20}, {15, 20}},
        {FillMethod::Vertical, 0, 0.5f, true, 800, {20, 35}, {20, 5}},
        {FillMethod::Vertical, 1, 0.25f, true, 400, {20, 5}, {20, 15}},
        // From the bottom, clockwise: the quarter left of the six o'clock ray.
        {FillMethod::Radial360, 0, 0.25f, true, 400, {10, 30}, {30, 30}},
        {FillMethod::Radial360, 0, 0.25f, false, 400, {30, 30}, {10, 30}},
        {FillMethod::Radial360, 2, 0.5f, true, 800, {35, 20}, {5, 20}},
        {FillMethod::Radial360, 0, 1.f, true, 1600, {20, 20}, {-1, -1}},
        // About the bottom edge's middle, clockwise from the left.
        {FillMethod::Radial180, 0, 0.5f, true, 800, {10, 20}, {30, 20}},
        // About the bottom-left corner, clockwise from the left edge.
        {FillMethod::Radial90, 0, 0.5f, true, 800, {5, 20}, {35, 30}},
        {FillMethod::Radial90, 2, 1.f, true, 1600, {5, 35}, {-1, -1}},
    };
    auto* tex = MakeTexture(4, 4, [](int, int) { return Color{1, 1, 1, 1}; });
    auto* img = Add<Image>("Fill", canvas, {30, 30, 40, 40});
    img->sprite = WholeSprite(tex);
    img->type = ImageType::Filled;
    for (auto& c : cases) {
        img->fillMethod = c.method;
        img->fillOrigin = c.origin;
        img->fillAmount = c.amount;
        img->fillClockwise = c.clockwise;
        FrameBuffer fb = Frame();
        std::string what = std::to_string(int(c.method)) + "/" + std::to_string(c.origin) + "/" +
                           std::to_string(c.amount) + (c.clockwise ? " cw" : " ccw");
        EXPECT_NEAR(Covered(fb, {30, 30, 40, 40}), c.covered, 32) << what;
        EXPECT_EQ(Covered(fb, {0, 0, 100, 30}) + Covered(fb, {0, 70, 100, 30}), 0) << what;
        EXPECT_TRUE(Near(fb.PixelColor(30 + int(c.in.x), 30 + int(c.in.y)), Color::white()))
            << what;
        if (c.out.x >= 0)
            EXPECT_TRUE(Near(fb.PixelColor(30 + int(c.out.x), 30 + int(c.out.y)), kBlack)) << what;
    }
}

TEST_F(SoftwareRendererTest, MasksClipGroupsFadeAndColoursTint) {
    // A mask on a 20 x 20 panel clips a larger child to the panel.
    Node* panel = Place("Panel", canvas, {10, 10, 20, 20});
    panel->AddComponent<RectMask2D>();
    Add<Image>("Big", panel, {-10, -10, 60, 60})->color = kRed;
    // A group at half alpha: white over black shows half grey.
    Node* group = Place("Group", canvas, {50, 10, 20, 20});
    group->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Add<Image>("Faded", group, {0, 0, 20, 20});
    // A tinted texture: texel colour times the image colour.
    auto* tex = MakeTexture(2, 2, [](int, int) { return Color{1, 1, 0, 1}; });
    auto* tinted = Add<Image>("Tinted", canvas, {10, 50, 20, 20});
    tinted->sprite = WholeSprite(tex);
    tinted->color = {0.5f, 1, 1, 1};
    FrameBuffer fb = Frame();
    EXPECT_TRUE(Near(fb.PixelColor(10, 10), kRed));
    EXPECT_TRUE(Near(fb.PixelColor(29, 29), kRed));
    EXPECT_TRUE(Near(fb.PixelColor(9, 20), kBlack)) << "clipped";
    EXPECT_TRUE(Near(fb.PixelColor(20, 30), kBlack)) << "clipped";
    EXPECT_EQ(Covered(fb, {0, 0, 40, 40}), 400);
    EXPECT_TRUE(Near(fb.PixelColor(60, 20), {0.5f, 0.5f, 0.5f, 1}));
    EXPECT_TRUE(Near(fb.PixelColor(20, 60), {0.5f, 1, 0, 1}));
}

TEST_F(SoftwareRendererTest, RawImagesDrawTheirPartAndImagesKeepTheirAspect) {
    // Left texel red, right texel green; the raw image shows the right half.
    auto* tex = MakeTexture(2, 1, [](int x, int) { return x == 0 ? kRed : kGreen; });
    auto* raw = Add<RawImage>("Raw", canvas, {0, 0, 40, 20});
    raw->texture = tex;
    raw->uvRect = {0.5f, 0, 0.5f, 1};
    // A 2:1 sprite kept in shape in a square, placed by its pivot (the top-left corner here).
    auto* img = Add<Image>("Wide", canvas, {50, 50, 40, 40});
    img->sprite = WholeSprite(MakeTexture(2, 1, [](int, int) { return kBlue; }));
    img->preserveAspect = true;
    FrameBuffer fb = Frame();
    EXPECT_EQ(Covered(fb, {0, 0, 40, 20}), 800);
    EXPECT_TRUE(Near(fb.PixelColor(1, 1), kGreen));
    EXPECT_TRUE(Near(fb.PixelColor(20, 10), kGreen));
    EXPECT_TRUE(Near(fb.PixelColor(70, 50), kBlue));
    EXPECT_TRUE(Near(fb.PixelColor(70, 69), kBlue));
    EXPECT_TRUE(Near(fb.PixelColor(70, 70), kBlack));
    EXPECT_EQ(Covered(fb, {50, 50, 40, 40}), 800);
}

TEST_F(SoftwareRendererTest, ImagesThatCannotBeDrawnShowTheChecker) {
    auto* gone = new engine::Texture();  // a texture destroyed while its sprite is in use
    gone->width = gone->height = 4;
    gone->pixels.assign(64, '\xff');
    auto* a = Add<Image>("Gone", canvas, {0, 0, 32, 32});
    a->sprite = WholeSprite(gone);
    delete gone;
    auto* bad = MakeTexture(4, 4, [](int, int) { return kBlue; });
    bad->pixels.resize(10);  // pixels that no longer match the size
    Add<RawImage>("Bad", canvas, {40, 0, 32, 32})->texture = bad;
    Add<Image>("Plain", canvas, {0, 40, 32, 32})->color = kGreen;  // no sprite: a plain quad
    FrameBuffer fb = Frame();
    const Color magenta{1, 0, 1, 1};
    EXPECT_TRUE(Near(fb.PixelColor(2, 2), magenta));
    EXPECT_TRUE(Near(fb.PixelColor(10, 2), kBlack));
    EXPECT_TRUE(Near(fb.PixelColor(10, 10), magenta));
    EXPECT_TRUE(Near(fb.PixelColor(42, 2), magenta));
    EXPECT_TRUE(Near(fb.PixelColor(10, 50), kGreen));
    // Both drawn as the checker's 16-pixel tiles, four each; the plain quad samples nothing.
    int checker = 0;
    for (const auto& c : engine::ScreenPainter::Instance().LastList().Commands())
        checker += c.texture == engine::TextureCache::Placeholder().get();
    EXPECT_EQ(checker, 8);
    EXPECT_EQ(LastFrame().primitives, 9u);
}

TEST_F(SoftwareRendererTest, LabelsDrawInsideTheirRectangleInTheirColour) {
    auto* label = Add<Text>("Label", canvas, {10, 10, 80, 30});
    label->text = "Hi 你好";
    label->fontSize = 20;
    label->color = kRed;
    label->alignment = TextAnchor::MiddleCenter;
    FrameBuffer fb = Frame();
    int red = 0, elsewhere = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            Color c = fb.PixelColor(x, y);
            bool inside = x >= 10 && x < 90 && y >= 10 && y < 40;
            if (c != kBlack) (inside ? red : elsewhere) += c.r > 0.5f && c.g < 0.1f;
        }
    EXPECT_GT(red, 60);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_EQ(LastFrame().glyphs, 4u) << "four glyphs, none a box";
    // Centred: as much ink left of the middle as right of it, roughly.
    int left = Covered(fb, {10, 10, 40, 30}), right = Covered(fb, {50, 10, 40, 30});
    EXPECT_NEAR(left, right, (left + right) / 3);
}

TEST_F(SoftwareRendererTest, ReadBacksShowTheScreenAsDrawn) {
    engine::Screen::Instance().background = kBlue;
    Add<Image>("Red", canvas, {0, 0, 50, 100})->color = kRed;
    engine::Renderer& r = Graphics::Current();
    ASSERT_EQ(&r, renderer.get());
    engine::Image shot = r.ReadPixels();
    ASSERT_EQ(shot.width, 100);
    ASSERT_EQ(shot.height, 100);
    auto px = [](const engine::Image& im, int x, int y) {
        const char* p = &im.rgba[size_t(y * im.width + x) * 4];
        return Color{uint8_t(p[0]) / 255.f, uint8_t(p[1]) / 255.f, uint8_t(p[2]) / 255.f,
                     uint8_t(p[3]) / 255.f};
    };
    EXPECT_TRUE(Near(px(shot, 10, 50), kRed));
    EXPECT_TRUE(Near(px(shot, 90, 50), kBlue));

    // A camera's view at another size: the screen scaled to it.
    Node* cam = Node::Create("Camera");
    engine::Image small = r.RenderCamera(cam, 20, 10);
    ASSERT_EQ(small.width, 20);
    ASSERT_EQ(small.height, 10);
    EXPECT_TRUE(Near(px(small, 2, 5), kRed));
    EXPECT_TRUE(Near(px(small, 18, 5), kBlue));
    // No camera, or a size out of range: blank, never a crash.
    for (auto [w, h] :
         {std::pair{20, 10}, std::pair{0, 10}, std::pair{-5, 3}, std::pair{20, 100000}}) {
        engine::Image blank = r.RenderCamera(w == 20 && h == 10 ? nullptr : cam, w, h);
        EXPECT_LE(blank.width, engine::kMaxImageSide);
        EXPECT_EQ(blank.rgba.find_first_not_of('\0'), std::string::npos);
    }
    // The screen's capture and a resized screen show the UI too.
    SetScreen(60, 40);
    FrameBuffer fb = Frame();
    EXPECT_EQ(fb.Width(), 60);
    EXPECT_TRUE(Near(fb.PixelColor(10, 20), kRed));
}

TEST_F(SoftwareRendererTest, LabelsMeasureWithTheFontsMetrics) {
    auto* label = Add<Text>("Label", canvas, {0, 0, 100, 100});
    label->fontSize = 20;
    auto& engine = engine::TextEngine::Instance();
    engine::TextStyle style;
    style.font = label->font;
    style.size = 20;
    auto width = [&](const char* text) {
        label->text = text;
        return label->PreferredWidth();
    };
    float narrow = width("iiii"), wide = width("MMMM");
    EXPECT_LT(narrow * 2, wide) << "real advances, not one per character";
    EXPECT_FLOAT_EQ(wide, engine.Measure("MMMM", style, -1).preferredWidth);
    EXPECT_NEAR(width("你好"), 40, 2) << "CJK glyphs a square em each";
    // Wrapped at the label's width: one more line's height per line.
    label->text = "one two three four five six seven eight nine ten";
    float oneLine = label->PreferredLayoutSize(-1).y;
    EXPECT_GT(label->PreferredWidth(), 100);
    EXPECT_GE(label->PreferredHeight(), oneLine * 3);
    int lines = engine.Measure(label->text, style, 160).lineCount;
    EXPECT_GE(lines, 3);
    EXPECT_FLOAT_EQ(TextMeasure::Current().LineHeight(label->Style()) * float(lines - 1) + oneLine,
                    label->PreferredLayoutSize(160).y);
}

TEST_F(SoftwareRendererTest, AFocusedInputFieldShowsItsSelectionAndCaret) {
    Node* fieldNode = Place("Field", canvas, {10, 10, 80, 30});
    auto* label = Add<Text>("Text", fieldNode, {0, 0, 80, 30});
    label->fontSize = 16;
    label->alignment = TextAnchor::MiddleLeft;
    auto* field = fieldNode->AddComponent<InputField>();
    field->textComponent = label;
    field->caretBlinkRate = 0;  // always shown
    field->SetText("Hello");
    // What the selection colour shows over the black background.
    Color sel = field->selectionColor;
    Color shown{sel.r * sel.a, sel.g * sel.a, sel.b * sel.a, 1};
    auto count = [&](const FrameBuffer& fb, Color c) {
        int n = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) n += Near(fb.PixelColor(x, y), c, 3.f / 255);
        return n;
    };
    EXPECT_EQ(count(Frame(), shown), 0) << "not focused: no selection";

    field->ActivateInputField();  // selects everything
    FrameBuffer fb = Frame();
    EXPECT_GT(count(fb, shown), 100);
    // The caret after the text: a white column where no glyph is.
    field->SetCaretPosition(5);
    fb = Frame();
    EXPECT_EQ(count(fb, shown), 0);
    engine::TextStyle style;
    style.font = label->font;
    style.size = 16;
    style.alignment = engine::TextAnchor::MiddleLeft;
    auto layout = engine::TextEngine::Instance().Layout("Hello", style, {80, 30});
    engine::CaretPlace at = engine::CaretAt(*layout, 5);
    int cx = int(std::ceil(10 + at.x - 0.5f)), cy = 10 + int((at.top + at.bottom) / 2);
    EXPECT_TRUE(Near(fb.PixelColor(cx, cy), Color::white())) << cx << "," << cy;
    EXPECT_TRUE(Near(fb.PixelColor(cx + 3, cy), kBlack));
    // Emptied, it still shows the caret where typing starts.
    field->SetText("");
    fb = Frame();
    EXPECT_TRUE(Near(fb.PixelColor(10, cy), Color::white()));
    field->DeactivateInputField();
    EXPECT_TRUE(Near(Frame().PixelColor(10, cy), kBlack));
}

TEST_F(SoftwareRendererTest, TheWindowsSizeIsTheUIsScreen) {
    Node* scaled = MakeCanvas({100, 100});
    auto* full = Place("Full", scaled, {0, 0, 0, 0});
    auto r = full->GetRect();
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 1};
    r.sizeDelta = {0, 0};
    full->SetRect(r);
    full->AddComponent<Image>()->color = kRed;
    engine::Screen::Instance().SetResolution(200, 50);  // as the window does on a resize
    FrameBuffer fb = Frame();
    ASSERT_EQ(fb.Width(), 200);
    EXPECT_EQ(Covered(fb, {0, 0, 200, 50}), 200 * 50) << "laid out again for the new size";
}

// A widget of the game's own: it emits primitives, and the renderer draws them
// in its masks and groups without knowing what it is.
class Diamond : public Graphic {
public:
    void Emit(const DrawContext& d) const override {
        Rect r = d.ToList(d.rect);
        float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
        const engine::Vertex v[4] = {{{cx, r.y}, {}, d.color},
                                     {{r.xMax(), cy}, {}, d.color},
                                     {{cx, r.yMax()}, {}, d.color},
                                     {{r.x, cy}, {}, d.color}};
        const uint32_t i[6] = {0, 1, 2, 0, 2, 3};
        d.list.AddTriangles(v, i, nullptr);
    }
};

TEST_F(SoftwareRendererTest, AWidgetOfItsOwnDrawsThroughItsPrimitives) {
    Node* panel = Place("Panel", canvas, {0, 0, 60, 100});
    panel->AddComponent<RectMask2D>();
    panel->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Place("Gem", panel, {20, 20, 60, 60})->AddComponent<Diamond>()->color = kRed;
    FrameBuffer fb = Frame();
    EXPECT_TRUE(Near(fb.PixelColor(50, 50), {0.5f, 0, 0, 1})) << "half red: the group's alpha";
    EXPECT_TRUE(Near(fb.PixelColor(22, 22), kBlack)) << "outside the diamond";
    EXPECT_TRUE(Near(fb.PixelColor(65, 50), kBlack)) << "clipped by the mask";
}

TEST_F(SoftwareRendererTest, HostileImagesDrawNothingOutsideTheirClip) {
    // Values no template would give, emitted and drawn.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto* tex = MakeTexture(8, 8, [](int, int) { return kRed; });
    engine::Sprite* sprite = WholeSprite(tex);
    struct Case {
        ImageType type;
        FillMethod fill;
        Rect rect;
        float amount, scale;
        engine::Vector4 border;
    } cases[] = {
        {ImageType::Tiled, FillMethod::Radial360, {10, 10, 1e-6f, 1e30f}, 1, 1, {}},
        {ImageType::Tiled, FillMethod::Radial360, {10, 10, 50, 50}, 1, 1e-30f, {2, 2, 2, 2}},
        {ImageType::Sliced, FillMethod::Radial360, {10, 10, 50, 50}, 1, inf, {1e30f, 2, nan, 2}},
        {ImageType::Filled, FillMethod::Radial90, {10, 10, 50, 50}, nan, 1, {}},
        {ImageType::Filled, FillMethod::Horizontal, {10, 10, 50, 50}, inf, 1, {}},
        {ImageType::Simple, FillMethod::Radial360, {nan, 10, inf, -5}, 1, 1, {}},
        {ImageType::Filled, FillMethod::Radial180, {-1e30f, -1e30f, 2e30f, 2e30f}, 0.5f, 1, {}},
    };
    engine::Screen::Instance().background = Color::clear();
    for (const auto& c : cases) {
        sprite->border = c.border;
        Image img;  // on no node
        img.sprite = sprite;
        img.type = c.type;
        img.fillMethod = c.fill;
        img.fillAmount = c.amount;
        engine::DrawList list;
        list.PushClip({0, 0, 60, 60});
        img.Emit({list, nullptr, c.rect, 100, c.scale, Color::white()});
        list.PopClip();
        renderer->Render(list, 100, 100);
        const FrameBuffer& fb = renderer->OwnTarget();
        int outside = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) outside += (x >= 60 || y >= 60) && fb.Pixel(x, y) != 0;
        EXPECT_EQ(outside, 0);
    }
}

// ---- textures shared by path ----

TEST(TextureCache, SharesByPathCountsHoldersAndReportsBadImagesOnce) {
    auto& cache = engine::TextureCache::Instance();
    cache.Clear();
    engine::Image img;
    img.width = 3;
    img.height = 2;
    img.rgba.assign(24, '\x7f');
    std::string png = engine::EncodePng(img);
    // A PNG header claiming 20000 x 10 pixels.
    std::string huge = png;
    huge.replace(16, 8, std::string("\x00\x00\x4e\x20\x00\x00\x00\x0a", 8));
    int reads = 0;
    cache.SetReader([&](const std::string& path, std::string& why) -> std::optional<std::string> {
        ++reads;
        if (path == "ok") return png;
        if (path == "corrupt") return std::string("\x89PNG\r\n\x1a\nnot really", 18);
        if (path == "huge") return huge;
        why = "no such file";
        return std::nullopt;
    });
    {
        auto a = cache.Load("ok");
        auto b = cache.Load("ok");
        EXPECT_EQ(a.get(), b.get());
        EXPECT_EQ(a->width, 3);
        EXPECT_EQ(a->path, "ok");
        EXPECT_EQ(cache.UseCount("ok"), 2);
        EXPECT_EQ(reads, 1);
    }
    EXPECT_EQ(cache.UseCount("ok"), 0) << "the last holder let it go";
    auto again = cache.Load("ok");
    EXPECT_EQ(reads, 2) << "read again after it went";

    engine::LogCapture log;
    for (const char* bad : {"missing", "corrupt", "huge", "missing", "huge"}) {
        auto t = cache.Load(bad);
        EXPECT_TRUE(engine::TextureCache::IsPlaceholder(t.get())) << bad;
    }
    auto warnings = log.Messages(engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 3u) << log.Dump();
    EXPECT_NE(warnings[0].find("\"missing\" cannot be loaded: no such file"), std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[1].find("\"corrupt\""), std::string::npos) << warnings[1];
    EXPECT_NE(warnings[2].find("\"huge\" cannot be loaded: image size 20000x10 is out of range"),
              std::string::npos)
        << warnings[2];
    cache.SetReader(nullptr);
    cache.Clear();
}

}  // namespace
}  // namespace rendertest
