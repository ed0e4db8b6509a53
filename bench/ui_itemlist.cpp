// Frame cost of a recycling item list scrolled through its entries.
//
// BM_ItemListScroll/entries: 1,000 frames of a dynamic list (a 200 x 450 view,
// rows of 50 with 2 items each and one row of margin: 22 items) whose content
// moves 23 units a frame from the top, so most frames lay the rows out again
// and fill each item's label. The scroll path is the same for every total
// (past 2^20 units of content, 42k entries here, the content holds a window of
// the rows that the list re-bases as it goes); the cost per frame (per_frame,
// in seconds) should not grow with the number of entries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/Node.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/ScrollRect.h"
#include "script/ScriptTypes.h"
#include "ui/ItemList.h"

namespace {

using engine::LayoutRect;
using engine::Node;
using engine::World;

LayoutRect TopLeft(float w, float h) {
    LayoutRect r;
    r.anchorMin = r.anchorMax = r.pivot = {0, 1};
    r.sizeDelta = {w, h};
    return r;
}

void BM_ItemListScroll(benchmark::State& state) {
    const int entries = static_cast<int>(state.range(0));
    constexpr int kFrames = 1000;
    constexpr float kStep = 23;
    World::Reset();
    engine::ui::Layout::Reset();
    brio::RegisterScriptTypes();
    Node* canvas = Node::Create("Canvas");
    canvas->SetHasRect(true);
    canvas->AddComponent<engine::ui::Canvas>();
    Node* view = Node::Create("View", canvas);
    LayoutRect vr;
    vr.sizeDelta = {200, 450};
    view->SetRect(vr);
    auto* scroll = view->AddComponent<engine::ui::ScrollRect>();
    scroll->horizontal = false;
    scroll->inertia = false;
    Node* content = Node::Create("Content", view);
    content->SetRect(TopLeft(200, 0));
    scroll->content = content;
    Node* row = Node::Create("Row", content);
    row->SetRect(TopLeft(100, 50));
    Node* label = Node::Create("Label", row);
    label->SetRect(TopLeft(100, 50));
    label->AddComponent<engine::ui::Text>();

    auto* list = view->AddComponent<Custom::ItemList>();
    list->m_content_root = content;
    list->m_template = row;
    list->m_scrollview = scroll;
    list->m_is_dynamic = true;
    list->m_cell_count_eachline = 2;
    list->m_cache_count = 1;
    uint64_t fills = 0;
    list->Init([&fills](Node* item, int32_t index) {
        ++fills;
        item->GetChild(0)->GetComponent<engine::ui::Text>()->text =
            "Entry " + std::to_string(index);
    });
    list->SetDynamicTotalCount(entries);
    World& w = World::Instance();
    w.RunFrames(2, 1.0 / 60);
    const size_t copies = list->m_object_pool->m_trans_list.size();

    fills = 0;
    for (auto _ : state) {
        scroll->SetVerticalNormalizedPosition(1);
        for (int f = 0; f < kFrames; ++f) {
            LayoutRect r = content->GetRect();
            r.anchoredPosition.y += kStep;
            content->SetRect(r);
            w.RunFrame(1.0 / 60);
        }
    }
    if (list->m_object_pool->m_trans_list.size() != copies)
        state.SkipWithError("the list made copies while scrolling");
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    state.counters["entries"] = entries;
    state.counters["items"] = static_cast<double>(list->Count());
    state.counters["fills_per_frame"] = static_cast<double>(fills) / frames;
    state.counters["per_frame"] = benchmark::Counter(
        kFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    World::Reset();
    engine::ui::Layout::Reset();
}
BENCHMARK(BM_ItemListScroll)
    ->ArgName("entries")
    ->Arg(1000)
    ->Arg(100000)
    ->Arg(100000000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
