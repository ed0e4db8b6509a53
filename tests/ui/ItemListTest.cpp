// The recycling item list and its pool: the layout formulas against
// hand-computed values, a dynamic list scrolled over a real scroll view, the
// plain mode, magnet snapping, and lists without a template or item size.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Settings.h"
#include "engine/Template.h"
#include "engine/ui/Input.h"
#include "engine/ui/LayoutGroups.h"
#include "engine/ui/ScrollRect.h"
#include "support/UITest.h"
#include "ui/ItemList.h"
#include "ui/ObjectPool.h"
#include "ui/UIComponentTypes.h"

namespace {

using Custom::ItemList;
using Custom::ObjectPool;
using engine::LogCapture;
using engine::LogLevel;
using engine::Node;
using engine::Vector2;
using engine::ui::ScrollRect;
using uitest::MakeNode;
using uitest::R;

// ---- the formulas ----

TEST(ItemListFormulas, PageCountStartIndexLastIndexPositionAndContentSize) {
    struct Page {
        float view, cell;
        int32_t perLine, want;
    };
    for (const Page& c : std::vector<Page>{
             {450, 100, 2, 10},  // ceil(4.5) rows of 2
             {400, 100, 2, 8},   // exact rows
             {401, 100, 1, 5},   // a sliver of a row counts
             {450, 80, 3, 18},   // ceil(5.625) = 6 rows of 3
             {0, 100, 3, 0},     // no view
             {450, 0, 2, 0},     // no item height: nothing, not a division by zero
         }) {
        SCOPED_TRACE(testing::Message() << c.view << " / " << c.cell << " x " << c.perLine);
        EXPECT_EQ(ItemList::PageCount(c.view, c.cell, c.perLine), c.want);
    }

    struct Start {
        float y, cell;
        int32_t perLine, cache, want;
    };
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    for (const Start& c : std::vector<Start>{
             {350, 100, 2, 1, 4},      // (350 - 100) / 100 = 2.5 rows: row 2, index 4
             {0, 100, 2, 1, 0},        // the margin above the top counts as 0
             {-500, 100, 2, 0, 0},     // pulled down past the top
             {99.9f, 100, 1, 0, 0},    // inside the first row
             {100, 100, 1, 0, 1},      // the second row's top edge
             {250, 100, 3, 0, 6},      // 2.5 rows of 3
             {1000, 80, 4, 2, 40},     // (1000 - 160) / 80 = 10.5 rows of 4
             {49550, 100, 2, 1, 988},  // the bottom of 1000 entries
             {1e12f, 1, 1, 0, kMax},   // far past the end: pinned, not overflowed
             {350, 0, 2, 1, 0},        // no item height
         }) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << ", cell " << c.cell << ", " << c.perLine
                                        << " per line, cache " << c.cache);
        EXPECT_EQ(ItemList::StartIndex(c.y, c.cell, c.perLine, c.cache), c.want);
    }

    struct Last {
        int32_t start, total, page, perLine, cache, want;
    };
    for (const Last& c : std::vector<Last>{
             {4, 1000, 10, 2, 1, 17},     // 10 in view + 2 rows of 2 margin
             {990, 1000, 10, 2, 1, 999},  // the end of the entries
             {0, 0, 10, 2, 1, -1},        // no entries: below the start
             {0, 3, 10, 2, 0, 2},
             {kMax - 5, kMax, 10, 2, 1, kMax - 1},  // no overflow near the top
         }) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " of " << c.total);
        EXPECT_EQ(ItemList::LastIndex(c.start, c.total, c.page, c.perLine, c.cache), c.want);
    }

    struct Position {
        int32_t index;
        Vector2 cell;
        int32_t perLine;
        Vector2 want;
    };
    for (const Position& c : std::vector<Position>{
             {5, {80, 100}, 2, {80, -200}},  // row 3, column 1
             {0, {80, 100}, 2, {0, 0}},
             {1, {80, 100}, 2, {80, 0}},
             {2, {80, 100}, 2, {0, -100}},
             {7, {50, 40}, 3, {50, -80}},  // row 3, column 1
             {99999, {10, 20}, 1, {0, -1999980}},
         }) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        EXPECT_EQ(ItemList::PositionOf(c.index, c.cell, c.perLine), c.want);
    }

    struct Size {
        int32_t count;
        Vector2 cell;
        int32_t perLine;
        Vector2 want;
    };
    for (const Size& c : std::vector<Size>{
             {5, {80, 100}, 2, {160, 300}},  // ceil(2.5) rows
             {6, {80, 100}, 3, {240, 200}},
             {0, {80, 100}, 2, {160, 0}},
             {100000, {80, 50}, 1, {80, 5000000}},
         }) {
        SCOPED_TRACE(testing::Message() << c.count << " entries");
        EXPECT_EQ(ItemList::ContentSize(c.count, c.cell, c.perLine), c.want);
    }
}

// ---- lists over a scroll view ----

class ItemListTest : public uitest::UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Custom::RegisterUIComponentTypes();
        canvas = MakeCanvas();
        // A 200 x 450 view over a content hanging from its top-left corner, and
        // an 80 x 100 row template inside the content.
        view = MakeNode("View", canvas, uitest::Centered({0, 0}, {200, 450}));
        scroll = view->AddComponent<ScrollRect>();
        scroll->horizontal = false;
        scroll->inertia = false;
        content = MakeNode("Content", view, R({0, 1}, {0, 1}, {0, 0}, {160, 0}, {0, 1}));
        scroll->content = content;
        row = MakeNode("Row", content, R({0, 1}, {0, 1}, {0, 0}, {80, 100}, {0, 1}));
        list = view->AddComponent<ItemList>();
        list->m_content_root = content;
        list->m_template = row;
        list->m_scrollview = scroll;
        list->m_is_dynamic = true;
        list->m_cell_count_eachline = 2;
        list->m_cache_count = 1;
    }

    // Names of the items in use, in order.
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (auto& item : list->m_trans_list) out.push_back(item ? item->GetName() : "(gone)");
        return out;
    }
    static std::vector<std::string> Rows(int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i <= to; ++i) out.push_back("Row" + std::to_string(i));
        return out;
    }
    void ScrollTo(float y) {
        engine::LayoutRect r = content->GetRect();
        r.anchoredPosition.y = y;
        content->SetRect(r);
        Frames();
    }

    Node* canvas = nullptr;
    Node* view = nullptr;
    Node* content = nullptr;
    Node* row = nullptr;
    ScrollRect* scroll = nullptr;
    ItemList* list = nullptr;
};

TEST_F(ItemListTest, ADynamicListLaysOutTheRowsInViewAndReusesThemAsItScrolls) {
    std::vector<int> filled;
    list->Init([&](Node* item, int32_t index) {
        EXPECT_EQ(item->GetName(), "Row" + std::to_string(index));
        EXPECT_TRUE(item->GetActiveSelf());
        filled.push_back(index);
    });
    EXPECT_EQ(list->m_cell_size, (Vector2{80, 100})) << "the template's size";
    EXPECT_EQ(list->m_page_size, (Vector2{200, 450}));
    EXPECT_EQ(list->m_page_count, 10);
    EXPECT_FALSE(row->GetActiveSelf()) << "the template is put away";

    list->SetDynamicTotalCount(1000);
    EXPECT_EQ(content->GetRect().sizeDelta, (Vector2{160, 50000}));
    EXPECT_EQ(Names(), Rows(0, 13)) << "10 in view and one row of 2 beyond";
    EXPECT_EQ(filled.size(), 14u);
    EXPECT_EQ(list->m_trans_list[5]->GetRect().anchoredPosition, (Vector2{80, -200}));
    EXPECT_EQ(list->m_trans_list[5]->GetParent(), content);
    EXPECT_EQ(list->m_trans_list[5]->GetSiblingIndex(), 5);
    const std::vector<engine::Ref<Node>> made = list->m_object_pool->m_trans_list;
    ASSERT_EQ(made.size(), 14u);

    filled.clear();
    Frames(3);
    EXPECT_TRUE(filled.empty()) << "an unmoved content lays nothing out again";
    ScrollTo(350);
    EXPECT_EQ(list->m_cur_index, 4);
    EXPECT_EQ(Names(), Rows(4, 17));
    EXPECT_EQ(filled, (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
    EXPECT_EQ(list->m_trans_list[0]->GetRect().anchoredPosition, (Vector2{0, -200}));
    ScrollTo(380);
    EXPECT_EQ(list->m_cur_index, 4) << "within the same row";
    ScrollTo(49550);  // the bottom of the content
    EXPECT_EQ(list->m_cur_index, 988);
    EXPECT_EQ(Names(), Rows(988, 999)) << "up to the last entry only";
    ScrollTo(0);
    EXPECT_EQ(Names(), Rows(0, 13));

    EXPECT_EQ(list->m_object_pool->m_trans_list, made) << "no copy was made while scrolling";
    int active = 0;
    for (auto& copy : made) active += copy->GetActiveSelf() ? 1 : 0;
    EXPECT_EQ(active, 14);
}

// Rows sit where the formulas put them, to the unit, however far down a long
// list the view is, and the scroll view's ends are the list's real ones.
TEST_F(ItemListTest, RowsSitExactlyAtAnyLength) {
    view->AddComponent<engine::ui::Image>();  // the view takes the drags
    list->Init();
    const float viewTop = 360 + 450 / 2.0f, viewLeft = 640 - 200 / 2.0f;
    // Every row shown: its top at the view's top plus the scrolled distance,
    // less the rows above it; its left edge by its column.
    auto check = [&](double scrolled) {
        EXPECT_EQ(list->ScrolledY(), scrolled);
        ASSERT_GE(list->Count(), 12);
        int off = 0;
        float worst = 0;
        for (int k = 0; k < list->Count(); ++k) {
            const int64_t index = int64_t{list->m_cur_index} + k;
            const double top = viewTop + scrolled - static_cast<double>(index / 2) * 100;
            const engine::Rect r = engine::ui::Layout::ScreenRect(list->m_trans_list[k].Get());
            const float miss = std::max(std::abs(r.yMax() - static_cast<float>(top)),
                                        std::abs(r.x - (viewLeft + (index % 2) * 80.0f)));
            off += miss != 0 ? 1 : 0;
            worst = std::max(worst, miss);
        }
        EXPECT_EQ(off, 0) << "rows off, by up to " << worst;
    };
    for (int32_t entries : {1'000'000, 10'000'000, 100'000'000}) {
        SCOPED_TRACE(testing::Message() << entries << " entries");
        list->SetDynamicTotalCount(entries);
        const double height = entries / 2 * 100.0;

        // The bottom, through the normalised position as a scroll bar sets it.
        scroll->SetVerticalNormalizedPosition(0);
        Frames();
        check(height - 450);
        EXPECT_EQ(list->m_cur_index, entries - 12) << "the last rows, with one above";
        EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 0, 1e-6);
        // The wheel past it: the content springs back to the real end.
        engine::ui::Input::MoveMouse({640, 360});
        engine::ui::Input::Scroll({0, -3});
        Frames(90);
        EXPECT_NEAR(list->ScrolledY(), height - 450, 0.01);

        // Some way up, half a unit off the rows, then dragged 37 units.
        const double some = height - 450 - 123456.5;
        ScrollTo(static_cast<float>(some - static_cast<double>(list->WindowRow()) * 100));
        check(some);
        Press({640, 360});
        for (float y : {372.f, 385.f, 397.f}) MoveTo({640, y});
        Release({640, 397});
        check(some + 37);
        // A long drag: the window moves on under it, the content stays with the pointer.
        const int64_t window = list->WindowRow();
        Press({640, 360});
        for (int step = 1; step <= 40; ++step) {
            MoveTo({640, 360 + 500.0f * step});
            ASSERT_EQ(list->ScrolledY(), some + 37 + 500.0 * step) << "step " << step;
        }
        Release({640, 360 + 20000.0f});
        check(some + 20037);
        EXPECT_GT(list->WindowRow(), window);
        EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1 - (some + 20037) / (height - 450),
                    1e-6);

        // The top again.
        scroll->SetVerticalNormalizedPosition(1);
        Frames();
        check(0);
        EXPECT_EQ(list->m_cur_index, 0);
    }
    // Short again: the content holds every row.
    list->SetDynamicTotalCount(1000);
    EXPECT_EQ(list->WindowRow(), 0);
    EXPECT_EQ(content->GetRect().sizeDelta, (Vector2{160, 50000}));
    ScrollTo(350);
    EXPECT_EQ(list->m_cur_index, 4);
    EXPECT_EQ(list->m_trans_list[0]->GetRect().anchoredPosition, (Vector2{0, -200}));
}

TEST_F(ItemListTest, InitHandsPositionsToTheListAndTotalsOfNoneLayOutNothing) {
    auto* grid = content->AddComponent<engine::ui::GridLayoutGroup>();
    Node* deeper = MakeNode("Deeper", row, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    auto* fitter = deeper->AddComponent<engine::ui::ContentSizeFitter>();
    list->m_cell_size = {90, 120};
    list->Init();
    EXPECT_FALSE(grid->GetEnabled());
    EXPECT_FALSE(fitter->GetEnabled()) << "inactive nodes below count too";
    EXPECT_EQ(list->m_cell_size, (Vector2{90, 120})) << "a set size stays";
    EXPECT_EQ(list->m_page_count, 8);

    list->SetDynamicTotalCount(5);
    EXPECT_EQ(list->Count(), 5);
    EXPECT_EQ(content->GetRect().sizeDelta, (Vector2{180, 360}));
    list->SetDynamicTotalCount(0);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(content->GetRect().sizeDelta, (Vector2{180, 0}));
    LogCapture log;
    list->SetDynamicTotalCount(-3);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->m_total_count, 0);
    EXPECT_EQ(content->GetRect().sizeDelta, (Vector2{180, 0})) << "never a negative height";
    EXPECT_TRUE(log.Contains("a count of -3 is taken as 0", LogLevel::Warning));
}

TEST_F(ItemListTest, PlainModeMakesRemovesAndReusesItems) {
    list->m_is_dynamic = false;
    list->m_trans_name = "Item";
    int fills = 0;
    list->SetInstantiateAction([&](Node*, int32_t) { ++fills; });
    list->Init();
    list->InstantiateItemList(3);
    EXPECT_EQ(list->Count(), 3);
    EXPECT_EQ(fills, 0) << "plain mode fills nothing";
    std::vector<std::string> names;
    for (auto& item : list->m_trans_list) {
        names.push_back(item->GetName());
        EXPECT_EQ(item->GetParent(), content);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Item0", "Item1", "Item2"}));
    EXPECT_EQ(content->GetChild(0), list->m_trans_list[0].Get()) << "children in list order";

    Node* second = list->m_trans_list[1].Get();
    list->RemoveItem(1);
    EXPECT_EQ(list->Count(), 2);
    EXPECT_FALSE(second->GetActiveSelf());
    list->RemoveItem(7);  // no such item
    list->RemoveItem(-1);
    EXPECT_EQ(list->Count(), 2);
    Node* reused = list->InstantiateItem();
    EXPECT_EQ(reused, second) << "the free copy comes back";
    EXPECT_EQ(reused->GetName(), "Item2");
    EXPECT_TRUE(reused->GetActiveSelf());
    list->RemoveItem(list->m_trans_list[0].Get());
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(list->m_object_pool->m_used_count, 2);
    EXPECT_EQ(list->m_object_pool->m_trans_list.size(), 3u);

    list->InstantiateItemList(0);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_EQ(list->m_object_pool->m_used_count, 0);
    list->InstantiateItemList(4);
    EXPECT_EQ(list->m_object_pool->m_trans_list.size(), 4u) << "three reused, one new";
    list->UnInit();
    EXPECT_EQ(list->Count(), 0);
}

TEST_F(ItemListTest, AListWithoutATemplateOrItemSizeSaysSoAndLaysNothingOut) {
    LogCapture log;
    Node* bare = MakeNode("Bare", canvas, uitest::Centered({0, 0}, {100, 100}));
    auto* lonely = bare->AddComponent<ItemList>();
    lonely->m_is_dynamic = true;
    lonely->m_scrollview = scroll;
    lonely->Init();
    lonely->SetDynamicTotalCount(100);
    EXPECT_EQ(lonely->InstantiateItem(), nullptr);
    lonely->InstantiateItemList(3);
    EXPECT_EQ(lonely->Count(), 0);
    EXPECT_GE(log.Count("ItemList.CheckPool: Canvas/Bare has no item template", LogLevel::Error),
              1u);

    // The first child serves as the template; it has no size here.
    Node* flat = MakeNode("Flat", bare, R({0, 1}, {0, 1}, {0, 0}, {0, 0}, {0, 1}));
    lonely->Init();
    EXPECT_EQ(lonely->m_template.Get(), flat);
    EXPECT_EQ(*lonely->m_trans_name, "Flat");
    lonely->SetDynamicTotalCount(100);
    Frames(5);
    EXPECT_EQ(lonely->Count(), 0);
    EXPECT_EQ(lonely->m_page_count, 0);
    EXPECT_EQ(log.Count("has an item size of 0 x 0", LogLevel::Error), 1u) << log.Dump();

    // Once given a size it lays out; no items per line counts as one.
    lonely->m_cell_size = {100, 50};
    lonely->m_cell_count_eachline = 0;
    lonely->m_cache_count = 1;
    lonely->Init();
    EXPECT_TRUE(log.Contains("m_cell_count_eachline of Canvas/Bare is 0", LogLevel::Warning));
    lonely->SetDynamicTotalCount(100);
    EXPECT_EQ(lonely->Count(), 11) << "ceil(450 / 50) rows of 1, and 2 rows of margin";
    EXPECT_EQ(lonely->m_trans_list[3]->GetRect().anchoredPosition, (Vector2{0, -150}));

    // A template destroyed under the list: the pool says so, nothing crashes.
    engine::World::Instance().DestroyImmediate(flat);
    lonely->InstantiateItemList(20);
    EXPECT_EQ(lonely->Count(), 11) << "the free copies serve, then no more";
    lonely->m_cell_size = {0, 0};
    lonely->Init();
    EXPECT_EQ(lonely->m_cell_size, (Vector2{0, 0})) << "no template to take a size from";
    EXPECT_TRUE(log.Contains("ObjectPool.Get: the template is gone", LogLevel::Error));

    // A margin far too large (a template's typo) is cut to the setting's number of items.
    engine::Settings::Instance().Set(ItemList::MaxItemsSetting, "30");
    list->m_cache_count = 1000000;
    list->Init();
    list->SetDynamicTotalCount(100000);
    EXPECT_EQ(list->Count(), 30);
    ScrollTo(1000);
    EXPECT_EQ(list->Count(), 30);
    EXPECT_EQ(log.Count("would lay out 100000 items at once; 30 are laid out", LogLevel::Error),
              1u);
    engine::Settings::Instance().Clear();
}

// ---- magnet ----

class MagnetTest : public ItemListTest {
protected:
    void SetUp() override {
        ItemListTest::SetUp();
        // A 300-wide horizontal strip of five 100-wide cells.
        view->SetRect(uitest::Centered({0, 0}, {300, 100}));
        scroll->horizontal = true;
        scroll->vertical = false;
        scroll->movementType = engine::ui::MovementType::Unrestricted;
        content->SetRect(R({0, 1}, {0, 1}, {0, 0}, {500, 100}, {0, 1}));
        row->SetRect(R({0, 1}, {0, 1}, {0, 0}, {100, 100}, {0, 1}));
        list->m_is_dynamic = false;
        list->m_direction = ItemList::Direction::Horiziontal;
        list->m_is_magnet = true;
        list->m_magnet_threshold_speed = 50;
        list->m_magnet_speed = 600;
        list->Init();
        list->InstantiateItemList(5);
        Frames();
    }
    float X() const { return content->GetRect().anchoredPosition.x; }
    void PlaceAt(float x) {
        engine::LayoutRect r = content->GetRect();
        r.anchoredPosition = {x, 0};
        content->SetRect(r);
    }
};

TEST_F(MagnetTest, TheContentSnapsToTheItemInTheMiddle) {
    // (150 + 130) / 100: item 2, whose centre rests in the middle at x -100.
    PlaceAt(-130);
    Frames();
    EXPECT_EQ(list->GetMagnetIndex(), 2);
    const float step = (1.0f / 60) * 600 * (30.0f / 400 + 1);
    EXPECT_NEAR(X(), -130 + step, 1e-3) << "one step of the computed size";
    Frames(30);
    EXPECT_FLOAT_EQ(X(), -100) << "the last step lands on the target, not past it";

    PlaceAt(-100.8f);
    Frames();
    EXPECT_FLOAT_EQ(X(), -100) << "within 1 unit: onto the target";

    // Held by the mouse, or moving faster than the threshold: no snapping.
    PlaceAt(-130);
    engine::ui::Input::PressMouse(0, {0, 0});
    Frames(3);
    EXPECT_FLOAT_EQ(X(), -130);
    engine::ui::Input::ReleaseMouse(0, {0, 0});
    Frames();
    PlaceAt(-130);
    scroll->velocity = {-80, 0};
    list->LateUpdate();
    EXPECT_FLOAT_EQ(X(), -130);

    // Far out on the left: index pinned to the last item.
    scroll->velocity = {};
    PlaceAt(-480);
    list->LateUpdate();
    EXPECT_EQ(list->GetMagnetIndex(), 4);
    EXPECT_FLOAT_EQ(list->GetMagnetIndexValue(), 4);
    PlaceAt(500);  // far right: index pinned to 0
    list->LateUpdate();
    EXPECT_EQ(list->GetMagnetIndex(), 0);
    EXPECT_FLOAT_EQ(list->GetMagnetIndexValue(), 0);
    PlaceAt(-75);
    EXPECT_FLOAT_EQ(list->GetMagnetIndexValue(), 2.25f);

    list->SetMagnetIndex(3);
    EXPECT_EQ(list->GetMagnetIndex(), 3);
    EXPECT_EQ(content->GetRect().anchoredPosition, (Vector2{-200, 0}));
    list->m_is_magnet = false;
    list->SetMagnetIndex(1);
    EXPECT_EQ(list->GetMagnetIndex(), 3) << "only magnet lists take an index";
}

TEST_F(MagnetTest, PastTheBoundsTheMovementStopsAndTheBoundIsWritten) {
    // Past the right bound (x > W): the velocity goes and, with no threshold to
    // pass, the bound's position written (x 0, y W) stands.
    list->m_magnet_threshold_speed = 0;
    scroll->velocity = {20, 0};
    PlaceAt(320);
    list->LateUpdate();
    EXPECT_EQ(scroll->velocity, (Vector2{0, 0}));
    EXPECT_EQ(content->GetRect().anchoredPosition, (Vector2{0, 300}));
    PlaceAt(-520);  // past the left bound (x < -500)
    list->LateUpdate();
    EXPECT_EQ(content->GetRect().anchoredPosition, (Vector2{0, -500}));

    // With a threshold the same pass goes on from the x read before.
    list->m_magnet_threshold_speed = 50;
    PlaceAt(320);
    list->LateUpdate();
    const float step = static_cast<float>(engine::World::Instance().time.deltaTime) * 600 *
                       ((320.0f - 100) / 400 + 1);
    EXPECT_EQ(list->GetMagnetIndex(), 0);
    EXPECT_NEAR(X(), 320 - step, 1e-3);
    EXPECT_FLOAT_EQ(content->GetRect().anchoredPosition.y, 0);
}

// ---- the pool ----

TEST(ObjectPoolTest, CopiesInUseStandBeforeFreeOnesAndDeadCopiesDrop) {
    engine::World::Reset();
    Node* parent = Node::Create("Parent");
    Node* tmpl = Node::Create("T", parent);
    ObjectPool pool(tmpl);
    EXPECT_FALSE(tmpl->GetActiveSelf());
    Node* a = pool.Get();
    Node* b = pool.Get();
    Node* c = pool.Get();
    EXPECT_EQ(a->GetParent(), parent) << "copies are made beside the template";
    EXPECT_TRUE(a->GetActiveSelf() && b->GetActiveSelf() && c->GetActiveSelf());

    pool.Recycle(0);
    EXPECT_EQ(pool.m_used_count, 2);
    EXPECT_EQ(pool.m_trans_list, (std::vector<engine::Ref<Node>>{b, c, a}));
    EXPECT_FALSE(a->GetActiveSelf());
    pool.Recycle(c);
    EXPECT_EQ(pool.m_trans_list, (std::vector<engine::Ref<Node>>{b, a, c}));

    LogCapture log;
    pool.Recycle(2);  // free already: the count stays right
    pool.Recycle(c);
    pool.Recycle(nullptr);
    pool.Recycle(-1);
    EXPECT_EQ(pool.m_used_count, 1);
    EXPECT_EQ(log.Count("ObjectPool.Recycle", LogLevel::Warning), 4u);

    EXPECT_EQ(pool.Get(), a) << "the first free copy";
    engine::World::Instance().DestroyImmediate(c);
    Node* fresh = pool.Get();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(pool.m_used_count, 3);
    EXPECT_EQ(pool.m_trans_list.size(), 3u) << "the destroyed copy left the pool";

    pool.RecycleAll();
    EXPECT_EQ(pool.m_used_count, 0);
    EXPECT_FALSE(b->GetActiveSelf());
    pool.Clear();
    EXPECT_TRUE(pool.m_trans_list.empty());
    engine::World::Instance().RunFrames(1, 0.02);
    EXPECT_EQ(parent->GetChildCount(), 1u) << "only the template is left";
    engine::World::Reset();
}

// ---- templates ----

TEST_F(ItemListTest, TemplatesHoldAListAndEachCopyKeepsItsOwnPool) {
    const char* json = R"({
      "name": "Panel", "rect": {"sizeDelta": [200, 300]},
      "components": [
        {"type": "ScrollRect", "fields": {"content": {"node": "Content"}, "horizontal": false}},
        {"type": "ItemList", "fields": {
          "m_content_root": {"node": "Content"}, "m_template": {"node": "Content/Cell"},
          "m_scrollview": {"node": "", "component": "ScrollRect"}, "m_is_dynamic": true,
          "m_direction": "Vertical", "m_cell_count_eachline": 1, "m_cache_count": 0,
          "m_trans_name": "Cell_"}}],
      "children": [
        {"name": "Content", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0, 1],
                                     "sizeDelta": [100, 0]},
         "children": [{"name": "Cell", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1],
                                                 "pivot": [0, 1], "sizeDelta": [100, 60]}}]}]
    })";
    auto tmpl = engine::Template::Parse(json, "Panel.json");
    Node* first = engine::Instantiate(*tmpl, canvas);
    auto* a = first->GetComponent<ItemList>();
    ASSERT_NE(a, nullptr);
    a->Init();
    a->SetDynamicTotalCount(50);
    EXPECT_EQ(a->Count(), 5) << "ceil(300 / 60)";
    EXPECT_EQ(a->m_trans_list[4]->GetName(), "Cell_4");

    // A copy of the live panel: its list points into the copy and starts afresh.
    Node* second = engine::Instantiate(first, canvas);
    auto* b = second->GetComponent<ItemList>();
    EXPECT_EQ(b->m_object_pool, nullptr);
    EXPECT_EQ(b->Count(), 0);
    EXPECT_TRUE(b->m_content_root->IsChildOf(second));
    EXPECT_EQ(b->m_scrollview.Get(), second->GetComponent<ScrollRect>());
    b->Init();
    b->SetDynamicTotalCount(2);
    EXPECT_EQ(b->Count(), 2);
    EXPECT_EQ(a->Count(), 5);
    EXPECT_TRUE(b->m_trans_list[0]->IsChildOf(second));
}

// A list whose template is the content or holds it: each copy would copy the
// items made before it (the tree doubling with every item).
TEST_F(ItemListTest, ATemplateHoldingTheContentMakesNoItems) {
    // No m_template: the list's first child, the content itself, stands in.
    const char* json = R"({
      "name": "Panel", "rect": {"sizeDelta": [200, 450]},
      "components": [
        {"type": "ScrollRect", "fields": {"content": {"node": "Content"}, "horizontal": false}},
        {"type": "ItemList", "fields": {
          "m_content_root": {"node": "Content"}, "m_scrollview": {"node": "", "component": "ScrollRect"},
          "m_is_dynamic": true, "m_cell_count_eachline": 5, "m_cache_count": 2}}],
      "children": [
        {"name": "Content", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 8], "pivot": [0, 1],
                                     "sizeDelta": [200, 0]},
         "children": [{"name": "Row", "rect": {"anchorMin": [0, 1], "anchorMax": [0, 1],
                                                "pivot": [0, 1], "sizeDelta": [100, 50]}}]}]
    })";
    auto tmpl = engine::Template::Parse(json, "Panel.json");
    std::function<size_t(Node*)> count = [&count](Node* n) {
        size_t total = 1;
        for (size_t i = 0; i < n->GetChildCount(); ++i) total += count(n->GetChild(i));
        return total;
    };
    struct Case {
        const char* name;
        const char* templatePath;  // "": unset; "-": the panel itself
        bool dynamic;
    };
    for (const Case& c : std::vector<Case>{
             {"the first child is the content", "", true},
             {"the content is the template", "Content", true},
             {"the template is the list's own node", "-", false},
         }) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        Node* panel = engine::Instantiate(*tmpl, canvas);
        auto* l = panel->GetComponent<ItemList>();
        if (c.templatePath[0] == '-')
            l->m_template = panel;
        else if (c.templatePath[0])
            l->m_template = panel->Find(c.templatePath);
        l->m_is_dynamic = c.dynamic;
        const size_t before = count(panel);
        l->Init([](Node*, int32_t) {});
        if (c.dynamic)
            l->SetDynamicTotalCount(12);
        else
            l->InstantiateItemList(12);
        EXPECT_EQ(l->InstantiateItem(), nullptr);
        Frames(3);
        EXPECT_EQ(l->Count(), 0);
        EXPECT_EQ(count(panel), before) << "no copy was made";
        EXPECT_EQ(log.Count("holds the content Canvas/Panel/Content, where the items go",
                            LogLevel::Error),
                  1u)
            << log.Dump();
        engine::World::Instance().DestroyImmediate(panel);
    }
}

}  // namespace
