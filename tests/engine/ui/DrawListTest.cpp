// What the UI emits (order, colours, clips, group alphas, texture
// coordinates) and what a pointer hits (canvas order, hierarchy order, masks,
// groups).
#include "engine/Asset.h"
#include "engine/draw/DrawList.h"
#include "engine/ui/Raycast.h"
#include "engine/ui/Renderer.h"
#include "support/UITest.h"

namespace uitest {
namespace {

using namespace engine::ui;
using engine::DrawCommand;
using engine::DrawOp;

// A graphic's first primitive, with the clip and alpha the list has it in.
struct Emitted {
    std::string name;
    DrawCommand command;
    size_t count = 0;  // its primitives
    bool clipped = false;
    Rect clip;  // the list's pixels, y down
    float alpha = 1;
};

class DrawListTest : public UITest {
protected:
    std::vector<Emitted> Emit() {
        engine::DrawList list;
        std::vector<DrawnGraphic> drawn;
        Graphics::BuildDrawList(list, &drawn);
        // The clip and alpha in force before each command.
        const auto& commands = list.Commands();
        std::vector<std::pair<std::vector<Rect>, std::vector<float>>> state(commands.size());
        std::vector<Rect> clips;
        std::vector<float> alphas;
        for (size_t i = 0; i < commands.size(); ++i) {
            state[i] = {clips, alphas};
            const DrawCommand& c = commands[i];
            if (c.op == DrawOp::PushClip) clips.push_back(c.rect);
            if (c.op == DrawOp::PopClip) clips.pop_back();
            if (c.op == DrawOp::PushAlpha) alphas.push_back(c.alpha);
            if (c.op == DrawOp::PopAlpha) alphas.pop_back();
        }
        EXPECT_TRUE(clips.empty() && alphas.empty()) << "every push popped";
        std::vector<Emitted> out;
        for (const DrawnGraphic& d : drawn) {
            Emitted e;
            e.name = d.node->GetName();
            e.command = commands[d.first];
            e.count = d.end - d.first;
            auto& [c, a] = state[d.first];
            EXPECT_LE(c.size(), 1u) << "the UI keeps one clip at a time";
            e.clipped = !c.empty();
            if (e.clipped) e.clip = c.back();
            for (float k : a) e.alpha *= k;
            out.push_back(e);
        }
        return out;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (auto& e : Emit()) out.push_back(e.name);
        return out;
    }
    Emitted Of(const std::string& name) {
        for (auto& e : Emit())
            if (e.name == name) return e;
        ADD_FAILURE() << name << " not drawn";
        return {};
    }
    std::string Hit(Vector2 p) {
        Node* n = Raycast(p).node.Get();
        return n ? n->GetName() : "-";
    }
};

TEST_F(DrawListTest, CanvasesDrawBySortOrderThenHierarchyParentsBeforeChildren) {
    Node* top = MakeCanvas("Top", 5);
    Node* low = MakeCanvas("Low", 0);
    Node* same = MakeCanvas("Same", 0);
    MakeImage("t1", top, Centered({0, 0}, {10, 10}));
    Node* l1 = MakeImage("l1", low, Centered({0, 0}, {10, 10}))->GetNode();
    MakeImage("l1child", l1, Centered({0, 0}, {5, 5}));
    MakeImage("l2", low, Centered({0, 0}, {10, 10}));
    MakeImage("s1", same, Centered({0, 0}, {10, 10}));
    // A nested canvas overriding the sorting is a layer of its own.
    Node* popup = MakeNode("Popup", l1, Centered({0, 0}, {10, 10}));
    auto* pc = popup->AddComponent<Canvas>();
    pc->overrideSorting = true;
    pc->sortingOrder = 9;
    MakeImage("p1", popup, Centered({0, 0}, {10, 10}));
    // A nested canvas without it draws in place.
    Node* inner = MakeNode("Inner", low, Centered({0, 0}, {10, 10}));
    inner->AddComponent<Canvas>()->sortingOrder = 100;
    MakeImage("i1", inner, Centered({0, 0}, {10, 10}));

    EXPECT_EQ(Names(), (std::vector<std::string>{"l1", "l1child", "l2", "i1", "s1", "t1", "p1"}));
    low->SetSiblingIndex(5);  // after Same among the roots
    EXPECT_EQ(Names(), (std::vector<std::string>{"s1", "l1", "l1child", "l2", "i1", "t1", "p1"}));
}

TEST_F(DrawListTest, InvisibleGraphicsAreNotDrawnAndColoursCarryTintAndGroupAlpha) {
    Node* canvas = MakeCanvas();
    auto* shown = MakeImage("shown", canvas, Centered({0, 0}, {10, 10}));
    shown->color = {1, 0.5f, 1, 0.8f};
    shown->SetTint({0.5f, 1, 1, 0.5f});
    MakeImage("clear", canvas, Centered({0, 0}, {10, 10}))->color.a = 0;
    MakeImage("off", canvas, Centered({0, 0}, {10, 10}))->SetEnabled(false);
    MakeImage("hidden", canvas, Centered({0, 0}, {10, 10}))->GetNode()->SetActive(false);
    MakeImage("flat", canvas, Centered({0, 0}, {0, 10}));
    MakeNode("empty", canvas, Centered({0, 0}, {10, 10}))->AddComponent<Text>();
    Node* group = MakeNode("group", canvas, Centered({0, 0}, {10, 10}));
    group->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Node* inGroup = MakeImage("inGroup", group, Centered({0, 0}, {10, 10}))->GetNode();
    inGroup->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Node* own = MakeImage("ownGroup", group, Centered({0, 0}, {10, 10}))->GetNode();
    auto* g = own->AddComponent<CanvasGroup>();
    g->alpha = 0.8f;
    g->ignoreParentGroups = true;

    EXPECT_EQ(Names(), (std::vector<std::string>{"shown", "inGroup", "ownGroup"}));
    Emitted s = Of("shown");
    EXPECT_EQ(s.command.op, DrawOp::Rect);
    EXPECT_EQ(s.command.texture, nullptr) << "no sprite: a plain quad";
    EXPECT_FLOAT_EQ(s.command.color.r, 0.5f);
    EXPECT_FLOAT_EQ(s.command.color.g, 0.5f);
    EXPECT_FLOAT_EQ(s.command.color.a, 0.4f);
    EXPECT_FLOAT_EQ(s.alpha, 1);
    // Groups fade through the list's alpha, not the graphics' colours.
    Emitted in = Of("inGroup");
    EXPECT_FLOAT_EQ(in.command.color.a, 1);
    EXPECT_FLOAT_EQ(in.alpha, 0.25f);
    EXPECT_FLOAT_EQ(Of("ownGroup").alpha, 0.8f);
}

TEST_F(DrawListTest, MasksClipWhatLiesBelowThem) {
    Node* canvas = MakeCanvas();  // 1280 x 720; the centre is (640, 360)
    Node* view = MakeNode("View", canvas, Centered({0, 0}, {100, 100}));
    view->AddComponent<RectMask2D>();
    MakeImage("inside", view, Centered({0, 0}, {50, 50}));
    MakeImage("across", view, Centered({60, 0}, {50, 50}));
    MakeImage("outside", view, Centered({200, 0}, {50, 50}));
    auto* unmasked = MakeImage("unmasked", view, Centered({200, 0}, {50, 50}));
    unmasked->maskable = false;
    Node* port = MakeImage("Port", canvas, Centered({0, 200}, {40, 40}))->GetNode();
    port->AddComponent<Mask>()->showMaskGraphic = false;
    MakeImage("inPort", port, Centered({0, 0}, {100, 100}));

    EXPECT_EQ(Names(), (std::vector<std::string>{"inside", "across", "unmasked", "inPort"}));
    Emitted across = Of("across");
    EXPECT_TRUE(across.clipped);
    EXPECT_TRUE(SameRect(across.clip, {590, 310, 100, 100}));
    EXPECT_TRUE(SameRect(across.command.rect, {675, 335, 50, 50}));
    EXPECT_FALSE(Of("unmasked").clipped);
    // The list's pixels run down from the top: 720 - 540 - 40.
    EXPECT_TRUE(SameRect(Of("inPort").clip, {620, 140, 40, 40}));
}

TEST_F(DrawListTest, ImagesEmitTheirPartOfTheTextureSlicedFilledAndInShape) {
    Node* canvas = MakeCanvas("Canvas", 0, {640, 360});  // 2 pixels per unit
    engine::Texture tex;
    tex.width = 64;
    tex.height = 32;
    tex.pixels.assign(64 * 32 * 4, '\xff');
    engine::Sprite sprite;
    sprite.texture = &tex;
    sprite.rect = {16, 0, 16, 16};
    sprite.border = {2, 3, 4, 5};
    auto* img = MakeImage("img", canvas, Centered({0, 0}, {100, 50}));
    img->sprite = &sprite;
    img->preserveAspect = true;
    img->type = ImageType::Filled;
    img->fillAmount = 0.25f;
    img->fillMethod = FillMethod::Horizontal;
    img->fillOrigin = 1;
    auto* panel = MakeImage("panel", canvas, Centered({0, 0}, {100, 50}));
    panel->sprite = &sprite;
    panel->type = ImageType::Sliced;
    auto* raw = MakeNode("raw", canvas, Centered({0, 0}, {10, 10}))->AddComponent<RawImage>();
    raw->texture = &tex;
    raw->uvRect = {0, 0, 0.5f, 0.5f};  // the bottom-left quarter

    // A square sprite in a 200 x 100 rectangle, its right quarter filled.
    Emitted i = Of("img");
    EXPECT_EQ(i.command.op, DrawOp::Rect);
    EXPECT_EQ(i.command.texture, &tex);
    EXPECT_TRUE(SameRect(i.command.rect, {665, 310, 25, 100}));
    EXPECT_TRUE(SameRect(i.command.uv, {0.4375f, 0, 0.0625f, 0.5f}));
    // Nine parts; the top-left corner keeps its border at 2 pixels per sprite pixel.
    Emitted p = Of("panel");
    EXPECT_EQ(p.count, 9u);
    EXPECT_TRUE(SameRect(p.command.rect, {540, 310, 4, 10}));
    EXPECT_TRUE(SameRect(p.command.uv, {0.25f, 0, 2.f / 64, 5.f / 32}));
    Emitted r = Of("raw");
    EXPECT_TRUE(SameRect(r.command.uv, {0, 0.5f, 0.5f, 0.5f})) << "top-left origin";

    // The renderer gets the frame's list; the null one reads back blank.
    auto null = std::make_shared<engine::NullRenderer>();
    Graphics::Install(null);
    Graphics::RenderFrame();
    EXPECT_EQ(null->frames, 1);
    EXPECT_EQ(null->lastCommandCount, 11u);
    engine::Image frame = Graphics::Current().ReadPixels();
    EXPECT_EQ(frame.width, 1280);
    EXPECT_EQ(frame.rgba, std::string(1280 * 720 * 4, '\0'));
    Graphics::Install(nullptr);
}

TEST_F(DrawListTest, PointersHitTheTopmostTargetThroughMasksAndCanvasOrder) {
    Node* low = MakeCanvas("Low", 0);
    Node* high = MakeCanvas("High", 1);
    MakeImage("back", low, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    MakeImage("front", low, Centered({0, 0}, {200, 200}));
    MakeImage("overlay", high, Centered({300, 0}, {100, 100}));
    Node* view = MakeImage("view", low, Centered({-300, 0}, {100, 100}))->GetNode();
    view->AddComponent<RectMask2D>();
    MakeImage("content", view, Centered({0, 0}, {300, 300}));
    MakeImage("ghost", low, Centered({0, 200}, {50, 50}))->raycastTarget = false;
    Node* blocked = MakeNode("blocked", low, Centered({0, -200}, {50, 50}));
    blocked->AddComponent<CanvasGroup>()->blocksRaycasts = false;
    MakeImage("inBlocked", blocked, Centered({0, 0}, {50, 50}));

    EXPECT_EQ(Hit({640, 360}), "front");
    EXPECT_EQ(Hit({940, 360}), "overlay") << "the higher canvas wins";
    EXPECT_EQ(Hit({340, 360}), "content") << "inside the mask";
    EXPECT_EQ(Hit({340, 440}), "back") << "content outside its mask is not hit";
    EXPECT_EQ(Hit({640, 560}), "back") << "not a raycast target";
    EXPECT_EQ(Hit({640, 160}), "back") << "its group does not block raycasts";
    high->AddComponent<GraphicRaycaster>()->SetEnabled(false);
    EXPECT_EQ(Hit({940, 360}), "back") << "a disabled raycaster turns its canvas off";
    low->SetActive(false);
    EXPECT_EQ(Hit({640, 360}), "-");
}

TEST_F(DrawListTest, TransparentPixelsCanLetPointersThrough) {
    Node* canvas = MakeCanvas();
    MakeImage("back", canvas, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    engine::Texture tex;
    tex.width = 2;
    tex.height = 1;
    tex.pixels = std::string("\xff\xff\xff\xff\xff\xff\xff\x00", 8);  // opaque, then clear
    engine::Sprite sprite;
    sprite.texture = &tex;
    sprite.rect = {0, 0, 2, 1};
    auto* img = MakeImage("half", canvas, Centered({0, 0}, {100, 100}));
    img->sprite = &sprite;
    img->alphaHitTestMinimumThreshold = 0.5f;
    EXPECT_EQ(Hit({600, 360}), "half");
    EXPECT_EQ(Hit({680, 360}), "back");
}

}  // namespace
}  // namespace uitest
