// Rectangles from anchors, pivots, positions and sizes through the canvas
// scaler; work done only for what changed; grid layout and size fitting.
#include <cmath>

#include "engine/ui/LayoutGroups.h"
#include "support/UITest.h"

namespace uitest {
namespace {

using engine::ui::Layout;

class LayoutTest : public UITest {};

TEST_F(LayoutTest, RectanglesMatchHandComputedOnesAtTwoScreenSizes) {
    // Reference 800 x 600 matched on width: 800 x 600 pixels is 1 pixel per
    // unit (800 x 600 units); 1600 x 900 is 2 pixels per unit (800 x 450 units).
    struct Case {
        const char* name;
        const char* parent;
        LayoutRect rect;
        Vector2 scale;
        Rect at800x600;   // canvas units from the bottom-left = pixels
        Rect at1600x900;  // canvas units (800 x 450); pixels are twice these
    };
    const Case cases[] = {
        {"centred",
         "",
         Centered({0, 0}, {100, 50}),
         {1, 1},
         {350, 275, 100, 50},
         {350, 200, 100, 50}},
        {"moved",
         "",
         Centered({30, -20}, {100, 50}),
         {1, 1},
         {380, 255, 100, 50},
         {380, 180, 100, 50}},
        {"stretched",
         "",
         R({0, 0}, {1, 1}, {0, 0}, {-20, -10}),
         {1, 1},
         {10, 5, 780, 590},
         {10, 5, 780, 440}},
        {"topLeft",
         "",
         R({0, 1}, {0, 1}, {10, -20}, {100, 40}, {0, 1}),
         {1, 1},
         {10, 540, 100, 40},
         {10, 390, 100, 40}},
        {"bottomRight",
         "",
         R({1, 0}, {1, 0}, {-5, 5}, {50, 50}, {1, 0}),
         {1, 1},
         {745, 5, 50, 50},
         {745, 5, 50, 50}},
        {"band",
         "",
         R({0, 0.5f}, {1, 0.5f}, {0, 10}, {-100, 30}),
         {1, 1},
         {50, 295, 700, 30},
         {50, 220, 700, 30}},
        {"pivotCorner",
         "",
         R({0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {1, 1}),
         {1, 1},
         {300, 250, 100, 50},
         {300, 175, 100, 50}},
        {"inTopLeft",
         "topLeft",
         Centered({0, 0}, {20, 20}),
         {1, 1},
         {50, 550, 20, 20},
         {50, 400, 20, 20}},
        {"rightHalfOfBand",
         "band",
         R({0.5f, 0}, {1, 1}, {0, 0}, {0, 0}),
         {1, 1},
         {400, 295, 350, 30},
         {400, 220, 350, 30}},
        {"scaled",
         "",
         Centered({0, 0}, {100, 50}),
         {2, 2},
         {300, 250, 200, 100},
         {300, 175, 200, 100}},
        {"inScaled",
         "scaled",
         R({0, 0}, {0, 0}, {0, 0}, {10, 10}, {0, 0}),
         {1, 1},
         {300, 250, 20, 20},
         {300, 175, 20, 20}},
    };
    Node* canvas = MakeCanvas("Canvas", 0, {800, 600}, 0);
    std::map<std::string, Node*> made;
    for (const auto& c : cases) {
        Node* parent = c.parent[0] ? made.at(c.parent) : canvas;
        Node* n = MakeNode(c.name, parent, c.rect);
        n->localScale = {c.scale.x, c.scale.y, 1};
        made[c.name] = n;
    }
    auto check = [&](bool big) {
        for (const auto& c : cases) {
            Rect want = big ? c.at1600x900 : c.at800x600;
            if (big) want = {want.x * 2, want.y * 2, want.width * 2, want.height * 2};
            EXPECT_TRUE(SameRect(Layout::ScreenRect(made.at(c.name)), want)) << c.name;
        }
    };
    engine::Screen::Instance().SetResolution(800, 600);
    Layout::Update();
    check(false);
    engine::Screen::Instance().SetResolution(1600, 900);
    Layout::Update();
    check(true);
    // A local rectangle is in canvas units, about the pivot.
    EXPECT_TRUE(SameRect(Layout::LocalRect(made.at("stretched")), {-390, -220, 780, 440}));
}

TEST_F(LayoutTest, ScalerModesGiveTheirFactors) {
    using engine::ui::CanvasScaler;
    using engine::ui::ScaleMode;
    using engine::ui::ScreenMatchMode;
    struct Case {
        ScaleMode mode;
        ScreenMatchMode match;
        float weight;
        Vector2 screen;
        float want;
    };
    const Case cases[] = {
        {ScaleMode::ConstantPixelSize, ScreenMatchMode::MatchWidthOrHeight, 0, {1600, 900}, 1.5f},
        {ScaleMode::ScaleWithScreenSize, ScreenMatchMode::MatchWidthOrHeight, 0, {1600, 900}, 2},
        {ScaleMode::ScaleWithScreenSize, ScreenMatchMode::MatchWidthOrHeight, 1, {1600, 900}, 1.5f},
        // Half way, in log space: the geometric mean of 2 and 1.5.
        {ScaleMode::ScaleWithScreenSize,
         ScreenMatchMode::MatchWidthOrHeight,
         0.5f,
         {1600, 900},
         std::sqrt(3.0f)},
        {ScaleMode::ScaleWithScreenSize, ScreenMatchMode::Expand, 0, {1600, 900}, 1.5f},
        {ScaleMode::ScaleWithScreenSize, ScreenMatchMode::Shrink, 0, {1600, 900}, 2},
        {ScaleMode::ConstantPhysicalSize, ScreenMatchMode::MatchWidthOrHeight, 0, {1600, 900}, 2},
    };
    for (const auto& c : cases) {
        CanvasScaler s;
        s.uiScaleMode = c.mode;
        s.scaleFactor = 1.5f;
        s.referenceResolution = {800, 600};
        s.screenMatchMode = c.match;
        s.matchWidthOrHeight = c.weight;
        EXPECT_NEAR(s.ComputeScale(c.screen, 192), c.want, 1e-4) << static_cast<int>(c.mode);
    }
}

TEST_F(LayoutTest, OnlyWhatAChangeReachesIsWorkedOutAgain) {
    Node* canvas = MakeCanvas();
    Node* a = MakeNode("A", canvas, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    Node* b = MakeNode("B", canvas, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    for (int i = 0; i < 10; ++i) {
        Node* ai = MakeNode("a" + std::to_string(i), a, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
        MakeNode("leaf", ai, Centered({0, 0}, {5, 5}));
        MakeNode("b" + std::to_string(i), b, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    }
    Layout::Update();
    auto before = Layout::ComputedCount();
    Layout::Update();
    EXPECT_EQ(Layout::ComputedCount(), before) << "nothing changed, nothing done";

    // A size change reaches A, its ten stretched children (whose size changes
    // too) and their ten leaves (worked out, unchanged, so it ends there).
    a->EditRect().sizeDelta = {-10, -10};
    Layout::Update();
    EXPECT_EQ(Layout::ComputedCount() - before, 21u);
    EXPECT_TRUE(SameRect(Layout::ScreenRect(a->GetChild(0)), {5, 5, 1270, 710}));

    // Moving A changes nothing below it in its own space.
    before = Layout::ComputedCount();
    a->EditRect().anchoredPosition = {7, 0};
    Layout::Update();
    EXPECT_EQ(Layout::ComputedCount() - before, 1u);
    EXPECT_TRUE(
        SameRect(Layout::ScreenRect(a->GetChild(0)->GetChild(0)), {7 + 637.5f, 357.5f, 5, 5}));

    // Writing the same rectangle marks nothing.
    before = Layout::ComputedCount();
    b->SetRect(b->GetRect());
    Layout::Update();
    EXPECT_EQ(Layout::ComputedCount(), before);

    // A new screen size reaches everything below the canvas.
    engine::Screen::Instance().SetResolution(800, 600);
    Layout::Update();
    EXPECT_EQ(Layout::ComputedCount() - before, 1u + 1 + 1 + 10 + 10 + 10);
}

TEST_F(LayoutTest, ReparentingPlacesTheNodeInItsNewParent) {
    Node* canvas = MakeCanvas();
    Node* left = MakeNode("Left", canvas, R({0, 0}, {0.5f, 1}, {0, 0}, {0, 0}));
    Node* right = MakeNode("Right", canvas, R({0.5f, 0}, {1, 1}, {0, 0}, {0, 0}));
    Node* item = MakeNode("Item", left, R({0, 0}, {1, 0}, {0, 0}, {0, 10}, {0.5f, 0}));
    Layout::Update();
    EXPECT_TRUE(SameRect(Layout::ScreenRect(item), {0, 0, 640, 10}));
    item->SetParent(right, false);
    Layout::Update();
    EXPECT_TRUE(SameRect(Layout::ScreenRect(item), {640, 0, 640, 10}));
}

struct GridCase {
    const char* name;
    engine::ui::GridConstraint constraint;
    int count;
    engine::ui::GridCorner corner;
    engine::ui::GridAxis axis;
    engine::ui::TextAnchor align;
    int children;
    std::vector<Vector2> want;  // anchored positions (pivot centre, from the top-left)
};

TEST_F(LayoutTest, GridPlacesActiveChildrenInCells) {
    using namespace engine::ui;
    // Grid 330 x 200, padding left 5 right 5 top 10 bottom 10, cells 100 x 50,
    // spacing 10 x 5: three columns fit (5 + 3 * 110 - 10 = 325 <= 330).
    const GridCase cases[] = {
        {"flexible",
         GridConstraint::Flexible,
         0,
         GridCorner::UpperLeft,
         GridAxis::Horizontal,
         TextAnchor::UpperLeft,
         5,
         {{55, -35}, {165, -35}, {275, -35}, {55, -90}, {165, -90}}},
        {"twoColumnsFromTheRight",
         GridConstraint::FixedColumnCount,
         2,
         GridCorner::UpperRight,
         GridAxis::Horizontal,
         TextAnchor::UpperLeft,
         3,
         {{165, -35}, {55, -35}, {165, -90}}},
        {"columnsFirst",
         GridConstraint::FixedRowCount,
         2,
         GridCorner::UpperLeft,
         GridAxis::Vertical,
         TextAnchor::UpperLeft,
         3,
         {{55, -35}, {55, -90}, {165, -35}}},
        // Two cells (210 wide, 50 high) centred in the 320 x 180 inside the
        // padding: 55 spare on each side, 65 above.
        {"centred",
         GridConstraint::Flexible,
         0,
         GridCorner::UpperLeft,
         GridAxis::Horizontal,
         TextAnchor::MiddleCenter,
         2,
         {{110, -100}, {220, -100}}},
        {"fromTheBottom",
         GridConstraint::FixedColumnCount,
         2,
         GridCorner::LowerLeft,
         GridAxis::Horizontal,
         TextAnchor::UpperLeft,
         3,
         {{55, -90}, {165, -90}, {55, -35}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::World::Reset();
        Layout::Reset();
        Node* canvas = MakeCanvas();
        Node* grid = MakeNode("Grid", canvas, Centered({0, 0}, {330, 200}));
        auto* g = grid->AddComponent<GridLayoutGroup>();
        g->padding = {5, 5, 10, 10};
        g->cellSize = {100, 50};
        g->spacing = {10, 5};
        g->constraint = c.constraint;
        g->constraintCount = c.count;
        g->startCorner = c.corner;
        g->startAxis = c.axis;
        g->childAlignment = c.align;
        std::vector<Node*> kids;
        for (int i = 0; i < c.children; ++i)
            kids.push_back(MakeNode("c" + std::to_string(i), grid, Centered({0, 0}, {1, 1})));
        MakeNode("hidden", grid, Centered({0, 0}, {1, 1}))->SetActive(false);
        Layout::Update();
        for (int i = 0; i < c.children; ++i) {
            EXPECT_EQ(kids[i]->GetRect().anchoredPosition, c.want[static_cast<size_t>(i)]) << i;
            EXPECT_EQ(kids[i]->GetRect().sizeDelta, (Vector2{100, 50}));
            EXPECT_EQ(kids[i]->GetRect().anchorMin, (Vector2{0, 1}));
        }
    }
}

TEST_F(LayoutTest, DisabledGridAndFitterLeaveRectanglesAlone) {
    using namespace engine::ui;
    Node* canvas = MakeCanvas();
    Node* grid = MakeNode("Grid", canvas, Centered({0, 0}, {300, 300}));
    auto* g = grid->AddComponent<GridLayoutGroup>();
    auto* f = grid->AddComponent<ContentSizeFitter>();
    f->verticalFit = FitMode::PreferredSize;
    Node* child = MakeNode("c", grid, Centered({1, 2}, {3, 4}));
    g->SetEnabled(false);
    f->SetEnabled(false);
    Layout::Update();
    EXPECT_EQ(child->GetRect().anchoredPosition, (Vector2{1, 2}));
    EXPECT_EQ(grid->GetRect().sizeDelta, (Vector2{300, 300}));
    g->SetEnabled(true);
    f->SetEnabled(true);
    Layout::Update();
    EXPECT_EQ(child->GetRect().anchoredPosition, (Vector2{50, -50}));
    EXPECT_EQ(grid->GetRect().sizeDelta, (Vector2{300, 100})) << "one row of 100";
}

TEST_F(LayoutTest, FittersSizeToTextAndToGridRows) {
    using namespace engine::ui;
    Node* canvas = MakeCanvas();
    // Fixed advance: 0.5 x 20 = 10 per Latin character, 20 per CJK one, lines of 24.
    Node* label = MakeNode("Label", canvas, Centered({0, 0}, {0, 0}));
    auto* text = label->AddComponent<Text>();
    text->fontSize = 20;
    text->text = "abcd\xe4\xbd\xa0";  // abcd + one wide character
    auto* fit = label->AddComponent<ContentSizeFitter>();
    fit->horizontalFit = FitMode::PreferredSize;
    fit->verticalFit = FitMode::PreferredSize;
    Layout::Update();
    EXPECT_EQ(label->GetRect().sizeDelta, (Vector2{60, 24}));

    // A fixed width wraps: "ab cd" in 30 units is two lines.
    Node* para = MakeNode("Para", canvas, Centered({0, 0}, {30, 0}));
    auto* pt = para->AddComponent<Text>();
    pt->fontSize = 20;
    pt->text = "ab cd";
    para->AddComponent<ContentSizeFitter>()->verticalFit = FitMode::PreferredSize;
    Layout::Update();
    EXPECT_EQ(para->GetRect().sizeDelta, (Vector2{30, 48}));

    // A content that grows with its grid: 7 items in 2 columns are 4 rows.
    Node* content = MakeNode("Content", canvas, R({0, 1}, {1, 1}, {0, 0}, {0, 0}, {0.5f, 1}));
    auto* g = content->AddComponent<GridLayoutGroup>();
    g->constraint = GridConstraint::FixedColumnCount;
    g->constraintCount = 2;
    g->cellSize = {100, 40};
    g->spacing = {0, 10};
    g->padding = {0, 0, 5, 5};
    content->AddComponent<ContentSizeFitter>()->verticalFit = FitMode::PreferredSize;
    for (int i = 0; i < 7; ++i) MakeNode("i", content, Centered({0, 0}, {1, 1}));
    Layout::Update();
    EXPECT_EQ(Layout::Size(content).y, 5 + 4 * 50 - 10 + 5);
    MakeNode("i", content, Centered({0, 0}, {1, 1}));
    MakeNode("i", content, Centered({0, 0}, {1, 1}));
    Layout::Update();
    EXPECT_EQ(Layout::Size(content).y, 5 + 5 * 50 - 10 + 5) << "a ninth item adds a row";
}

}  // namespace
}  // namespace uitest
