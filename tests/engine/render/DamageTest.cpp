// Frames drawn again only where they changed: after each change to a small
// scene the picture kept up to date must be the same bytes as one drawn
// whole, and the rectangles drawn again must stay near the change.
#include <cstring>
#include <functional>
#include <vector>

#include "UIRenderFixture.h"
#include "engine/draw/Damage.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"

namespace rendertest {
namespace {

using engine::DrawList;
using engine::FrameBuffer;
using engine::IntRect;

constexpr int kW = 320, kH = 240;

// What the scene's source draws; the cases change one thing at a time.
struct Scene {
    engine::Texture* sky = nullptr;   // stretched over the screen
    engine::Texture* icon = nullptr;  // 256 x 256, drawn at 1:1 in part
    Rect box{20, 20, 30, 30};
    Color boxColor{1, 0, 0, 1};
    Rect clip{100, 60, 120, 80};
    float alpha = 0.6f;
    bool extra = false;  // one more rectangle in the middle of the list
    bool swapped = false;
    std::string label = "Score 12";
    std::vector<Rect> many;  // rectangles that move in the last case
};

class DamageTest : public UIRenderTest {
protected:
    void SetUp() override {
        UIRenderTest::SetUp();
        SetScreen(kW, kH);
        engine::Screen::Instance().background = {0.1f, 0.1f, 0.2f, 1};
        scene.sky = MakeTexture(16, 16, [](int x, int y) {
            return Color{float(x) / 15, float(y) / 15, 0.5f, 1};
        });
        scene.icon = MakeTexture(256, 256, [](int x, int y) {
            return Color{float(x % 16) / 15, 0.3f, float(y % 8) / 7, (x + y) % 3 ? 1.f : 0.5f};
        });
        engine::ScreenDraw::Instance().AddSource([this](DrawList& list) { Emit(list); });
    }

    void Emit(DrawList& list) const {
        list.AddImage({0, 0, kW, kH}, *scene.sky, {0, 0, 1, 1}, Color::white());
        list.AddRect(scene.box, scene.boxColor);
        list.AddImage({200, 150, 100, 60}, *scene.icon, {0, 0, 100.f / 256, 60.f / 256},
                      Color::white(), engine::TextureFilter::Nearest);
        if (scene.extra) list.AddRect({60, 180, 20, 20}, {0, 1, 0, 1});
        list.PushClip(scene.clip);
        list.PushAlpha(scene.alpha);
        const Color a{0, 0.5f, 1, 1}, b{1, 1, 0, 0.8f};
        list.AddRect({90, 50, 80, 50}, scene.swapped ? b : a);
        list.AddRect({130, 70, 80, 50}, scene.swapped ? a : b);
        const engine::Vertex tri[3] = {{{110, 130}, {}, Color::white()},
                                       {{210, 80}, {}, {1, 0, 1, 1}},
                                       {{200, 140}, {}, Color::white()}};
        const uint32_t idx[3] = {0, 1, 2};
        list.AddTriangles(tri, idx, nullptr);
        list.PopAlpha();
        list.PopClip();
        auto& text = engine::TextEngine::Instance();
        engine::TextStyle style;
        style.size = 18;
        style.color = Color::white();
        auto layout = text.Layout(scene.label, style, {150, 30});
        engine::AddText(list, *layout, text.Atlas(), {10, 200});
        for (const Rect& r : scene.many) list.AddRect(r, {0.9f, 0.9f, 0.9f, 0.7f});
    }

    // Brings the kept picture up to date and checks it against one drawn
    // whole (unless `exact` is false); returns the rectangles drawn again.
    std::vector<IntRect> Step(const std::string& what, bool exact = true) {
        auto& painter = engine::ScreenPainter::Instance();
        std::vector<IntRect> drawn = painter.Update(kept);
        FrameBuffer whole;
        painter.Paint(whole);
        EXPECT_EQ(kept.Width(), whole.Width()) << what;
        EXPECT_EQ(kept.Height(), whole.Height()) << what;
        if (exact && kept.Width() == whole.Width() && kept.Height() == whole.Height())
            EXPECT_EQ(std::memcmp(kept.Data(), whole.Data(), size_t(kW) * kH * 4), 0)
                << what << ": the picture kept differs from the one drawn whole";
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_TRUE(drawn[i].Intersect(drawn[j]).Empty()) << what << ": overlapping";
        return drawn;
    }

    static bool Inside(const std::vector<IntRect>& rects, const IntRect& limit) {
        for (const IntRect& r : rects)
            if (!(r.Intersect(limit) == r)) return false;
        return true;
    }

    Scene scene;
    FrameBuffer kept;
};

TEST_F(DamageTest, ChangesRedrawOnlyWhereTheyShowAndTheRestIsKept) {
    EXPECT_EQ(Step("first frame"), (std::vector<IntRect>{{0, 0, kW, kH}}));
    EXPECT_TRUE(Step("unchanged").empty());

    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        IntRect limit;  // where every rectangle drawn again must lie
    };
    const IntRect group{100, 60, 120, 80};
    const Case cases[] = {
        {"a rectangle moves", [](Scene& s) { s.box.x += 7.5f; }, {20, 20, 38, 30}},
        {"its colour changes", [](Scene& s) { s.boxColor.g = 0.5f; }, {27, 20, 31, 30}},
        {"a primitive is added mid-list", [](Scene& s) { s.extra = true; }, {60, 180, 20, 20}},
        {"and taken away", [](Scene& s) { s.extra = false; }, {60, 180, 20, 20}},
        {"two overlapping ones swap", [](Scene& s) { s.swapped = true; }, group},
        {"a group's alpha changes", [](Scene& s) { s.alpha = 0.9f; }, group},
        {"a clip narrows", [](Scene& s) { s.clip.width = 60; }, group},
        {"a label's text changes", [](Scene& s) { s.label = "Score 13"; }, {0, 190, 170, 40}},
        {"a texture's pixels are replaced in place",
         [](Scene& s) {
             for (size_t i = 0; i < s.icon->pixels.size(); i += 4) s.icon->pixels[i] = '\x20';
         },
         {200, 150, 100, 60}},
    };
    for (const Case& c : cases) {
        c.change(scene);
        const auto drawn = Step(c.what);
        EXPECT_FALSE(drawn.empty()) << c.what;
        EXPECT_TRUE(Inside(drawn, c.limit)) << c.what << ": drawn beyond the change";
        EXPECT_TRUE(Step(std::string(c.what) + ", then nothing").empty()) << c.what;
    }

    // One texel changed in place, between the samples looked at each frame:
    // the whole reading finds it a few frames later.
    scene.icon->pixels[(size_t(10) * 256 + 5) * 4 + 1] ^= 0x7F;
    bool found = false;
    for (int frame = 0; frame < 8 && !found; ++frame)
        found = !Step("one texel changed", false).empty();
    EXPECT_TRUE(found) << "a texel changed in place was never redrawn";
    EXPECT_TRUE(Step("one texel changed, found").empty());
    // With its revision raised, as every reload does, at once and exactly.
    scene.icon->pixels[(size_t(12) * 256 + 7) * 4 + 2] ^= 0x7F;
    ++scene.icon->revision;
    EXPECT_FALSE(Step("one texel changed, a new revision").empty());

    // Hundreds of primitives moving at once: past what is matched one by one.
    for (int i = 0; i < 400; ++i)
        scene.many.push_back({float(i % 40) * 8, float(i / 40) * 10, 6, 6});
    Step("many added");
    for (Rect& r : scene.many) r.x += 1;
    EXPECT_FALSE(Step("many moved").empty());

    engine::Screen::Instance().background = Color::black();
    EXPECT_EQ(Step("a new background"), (std::vector<IntRect>{{0, 0, kW, kH}}));
    SetScreen(kW, kH - 40);
    kept = FrameBuffer();  // the kept picture follows the screen's size
    auto& painter = engine::ScreenPainter::Instance();
    EXPECT_EQ(painter.Update(kept), (std::vector<IntRect>{{0, 0, kW, kH - 40}}));
}

TEST_F(DamageTest, AnotherPictureOrAPaintInBetweenIsDrawnWhole) {
    auto& painter = engine::ScreenPainter::Instance();
    Step("first");
    FrameBuffer other;
    EXPECT_EQ(painter.Update(other).size(), 1u) << "a picture not kept before";
    EXPECT_EQ(painter.Update(other).size(), 0u);
    painter.Paint(other);  // drawn whole meanwhile
    EXPECT_EQ(painter.Update(other), (std::vector<IntRect>{{0, 0, kW, kH}}));
    FrameBuffer copy = other;  // a copy is another picture
    EXPECT_EQ(painter.Update(copy).size(), 1u);
}

// Widgets changed one at a time, as scripts change them: each partly redrawn
// frame is the bytes of a whole one, and what is drawn again stays near the
// widget (a window opened or closed may redraw where it lies).
class WidgetDamageTest : public UIRenderTest {
protected:
    void SetUp() override {
        UIRenderTest::SetUp();
        SetScreen(kW, kH);
        engine::Screen::Instance().background = {0.1f, 0.1f, 0.2f, 1};
        Node* canvas = MakeCanvas();
        auto* sky = MakeTexture(8, 8, [](int x, int y) {
            return Color{float(x) / 7, float(y) / 7, 0.6f, 1};
        });
        Add<engine::ui::Image>("Sky", canvas, {0, 0, kW, kH})->sprite = WholeSprite(sky);
        icon = Add<engine::ui::Image>("Icon", canvas, {20, 20, 40, 40});
        icon->sprite = WholeSprite(MakeTexture(16, 16, [](int x, int y) {
            return Color{1, float(x) / 15, float(y) / 15, (x + y) % 2 ? 1.f : 0.6f};
        }));
        label = Add<engine::ui::Text>("Label", canvas, {10, 190, 200, 30});
        label->text = "Coins 120";
        label->fontSize = 18;
        label->color = Color::white();
        // A panel clipping its rows, under a group alpha.
        panel = Place("Panel", canvas, {120, 40, 150, 100});
        panel->AddComponent<engine::ui::RectMask2D>();
        group = panel->AddComponent<engine::ui::CanvasGroup>();
        group->alpha = 0.8f;
        Add<engine::ui::Image>("Back", panel, {0, 0, 150, 100})->color = {0.2f, 0.2f, 0.3f, 1};
        row = Add<engine::ui::Image>("Row", panel, {-20, 30, 200, 30});
        row->color = {0.9f, 0.6f, 0.1f, 1};
        Add<engine::ui::Text>("RowText", row->GetNode(), {30, 4, 160, 24})->text = "Aiko 90";
    }

    // Brings the kept picture up to date and checks it against one drawn whole.
    std::vector<IntRect> Step(const std::string& what) {
        auto& painter = engine::ScreenPainter::Instance();
        std::vector<IntRect> drawn = painter.Update(kept);
        const FrameBuffer whole = Frame();
        EXPECT_TRUE(kept.Width() == whole.Width() && kept.Height() == whole.Height() &&
                    std::memcmp(kept.Data(), whole.Data(), size_t(kW) * kH * 4) == 0)
            << what << ": the picture kept differs from the one drawn whole";
        return drawn;
    }

    engine::ui::Image* icon = nullptr;
    engine::ui::Text* label = nullptr;
    engine::ui::Image* row = nullptr;
    engine::ui::CanvasGroup* group = nullptr;
    Node* panel = nullptr;
    Node* window = nullptr;
    FrameBuffer kept;
};

TEST_F(WidgetDamageTest, EachChangeRedrawsNearTheWidgetAndTheFrameIsTheWholeOnesBytes) {
    Step("first frame");
    EXPECT_TRUE(Step("unchanged").empty());
    const IntRect panelArea{120, 40, 150, 100}, iconArea{20, 20, 60, 40};
    struct Case {
        const char* what;
        std::function<void()> change;
        IntRect limit;  // every rectangle drawn again lies here
    };
    const Case cases[] = {
        {"move", [&] { icon->GetNode()->EditRect().anchoredPosition.x += 13; }, iconArea},
        {"colour",
         [&] {
             icon->color = {0.5f, 1, 0.5f, 1};
         },
         iconArea},
        {"alpha", [&] { icon->SetAlpha(0.4f); }, iconArea},
        {"group alpha", [&] { group->alpha = 0.5f; }, panelArea},
        {"text", [&] { label->text = "Coins 170"; }, {0, 180, 220, 50}},
        {"deactivate", [&] { icon->GetNode()->SetActive(false); }, iconArea},
        {"activate", [&] { icon->GetNode()->SetActive(true); }, iconArea},
        {"clip narrows", [&] { panel->EditRect().sizeDelta.x -= 40; }, panelArea},
        {"child scrolled in the clip", [&] { row->GetNode()->EditRect().anchoredPosition.y -= 20; },
         panelArea},
        {"window opens",
         [&] {
             window = Place("Window", panel->GetParent(), {40, 100, 120, 80});
             Add<engine::ui::Image>("Frame", window, {0, 0, 120, 80})->color = {0, 0, 0, 0.7f};
             Add<engine::ui::Text>("Title", window, {8, 8, 100, 24})->text = "Hello";
         },
         {40, 100, 120, 80}},
        {"window closes",
         [&] { engine::World::Instance().DestroyImmediate(window); },
         {40, 100, 120, 80}},
        {"destroy", [&] { engine::World::Instance().DestroyImmediate(icon->GetNode()); }, iconArea},
    };
    for (const Case& c : cases) {
        c.change();
        const auto drawn = Step(c.what);
        EXPECT_FALSE(drawn.empty()) << c.what << ": nothing drawn again";
        for (const IntRect& r : drawn)
            EXPECT_TRUE(r.Intersect(c.limit) == r)
                << c.what << ": drew " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        EXPECT_TRUE(Step(std::string(c.what) + ", then nothing").empty()) << c.what;
    }
}

TEST(Disjoint, CoversWhatTheRectanglesCoverOnce) {
    const std::vector<IntRect> rects = {{0, 0, 10, 10}, {5, 5, 10, 10}, {2, 2, 3, 3},
                                        {20, 0, 5, 5},  {0, 8, 30, 4},  {-3, -3, 0, 9}};
    const auto out = engine::Disjoint(rects);
    for (int y = -4; y < 20; ++y)
        for (int x = -4; x < 32; ++x) {
            auto in = [&](const IntRect& r) {
                return x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height;
            };
            bool want = std::any_of(rects.begin(), rects.end(), in);
            int got = int(std::count_if(out.begin(), out.end(), in));
            EXPECT_EQ(got, want ? 1 : 0) << x << "," << y;
        }
}

}  // namespace
}  // namespace rendertest
