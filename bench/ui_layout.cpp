// UI costs: the child search, the layout after one change, and pointer hit tests.
//
// BM_FindChildLastInDepthFirstOrder: Util::FindChild on a tree of 10,000
// nodes (depth 10) for the name of the node met last in depth-first order
// (not a direct child, so the search visits every node).
//
// BM_LayoutAfterOneChange: a 2,000-node window laid out; each iteration
// changes one panel's size and brings the layout up to date. The counter
// `computed` is the node layouts worked out per iteration: the changed
// panel's subtree (100 nodes of 2,000), not the window.
// BM_LayoutAfterScreenChange: the same window after a new screen size (all of it).
//
// BM_HitTest/targets: one pointer hit test (collecting the raycast targets in
// drawing order, then testing the point) over `targets` images.
// BM_HitTestCollected/targets: the point test alone, targets already collected.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Raycast.h"
#include "ui/Util.h"

namespace {

using engine::LayoutRect;
using engine::Node;
using engine::World;
using engine::ui::Layout;

// Up to `budget` nodes below `parent`, three children each, at most `depth` levels.
void Grow(Node* parent, int depth, int& budget, Node*& last) {
    if (depth == 0) return;
    for (int i = 0; i < 3 && budget > 0; ++i) {
        --budget;
        Node* n = Node::Create("n" + std::to_string(budget), parent);
        last = n;
        Grow(n, depth - 1, budget, last);
    }
}

void BM_FindChildLastInDepthFirstOrder(benchmark::State& state) {
    World::Reset();
    Node* root = Node::Create("Root");
    int budget = 9999;
    Node* last = nullptr;
    Grow(root, 10, budget, last);
    last->SetName("Target");
    for (auto _ : state) {
        Node* found = Custom::Util::FindChild(root, "Target");
        if (found != last) state.SkipWithError("wrong node");
        benchmark::DoNotOptimize(found);
    }
    state.counters["nodes"] = 10000;
}
BENCHMARK(BM_FindChildLastInDepthFirstOrder);

LayoutRect Stretch() {
    LayoutRect r;
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 1};
    r.sizeDelta = {0, 0};
    return r;
}

LayoutRect Cell(int i) {
    LayoutRect r;
    r.anchorMin = r.anchorMax = {0, 1};
    r.pivot = {0, 1};
    r.anchoredPosition = {static_cast<float>(i % 10) * 20, -static_cast<float>(i / 10) * 20};
    r.sizeDelta = {18, 18};
    return r;
}

// A fresh world, layout and screen with one root canvas.
Node* FreshCanvas() {
    World::Reset();
    Layout::Reset();
    engine::Screen::Instance().Reset();
    Node* canvas = Node::Create("Canvas");
    canvas->SetHasRect(true);
    canvas->AddComponent<engine::ui::Canvas>();
    return canvas;
}

// A canvas with 20 panels of 99 items (one with a label child): 2,000 nodes.
std::vector<Node*> BuildWindow() {
    Node* canvas = FreshCanvas();
    std::vector<Node*> panels;
    int made = 1;
    for (int p = 0; p < 20; ++p) {
        Node* panel = Node::Create("Panel" + std::to_string(p), canvas);
        LayoutRect r = Stretch();
        r.anchorMin = {static_cast<float>(p % 5) / 5, static_cast<float>(p / 5) / 4};
        r.anchorMax = {static_cast<float>(p % 5 + 1) / 5, static_cast<float>(p / 5 + 1) / 4};
        panel->SetRect(r);
        panels.push_back(panel);
        ++made;
        for (int i = 0; i < 98 && made < 2000; ++i, ++made) {
            Node* item = Node::Create("Item", panel);
            item->SetRect(i == 0 ? Stretch() : Cell(i));
            if (i == 0) {
                Node::Create("Label", item)->SetRect(Stretch());
                ++made;
            }
        }
    }
    Layout::Update();
    return panels;
}

void BM_LayoutAfterOneChange(benchmark::State& state) {
    auto panels = BuildWindow();
    Node* changed = panels[7];
    uint64_t before = Layout::ComputedCount();
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        changed->EditRect().sizeDelta = {wide ? -10.0f : 0.0f, 0};
        Layout::Update();
    }
    state.counters["computed"] = benchmark::Counter(
        static_cast<double>(Layout::ComputedCount() - before), benchmark::Counter::kAvgIterations);
    state.counters["nodes"] = 2000;
}
BENCHMARK(BM_LayoutAfterOneChange);

void BM_LayoutAfterScreenChange(benchmark::State& state) {
    BuildWindow();
    uint64_t before = Layout::ComputedCount();
    bool big = false;
    for (auto _ : state) {
        big = !big;
        engine::Screen::Instance().SetResolution(big ? 1920 : 1280, big ? 1080 : 720);
        Layout::Update();
    }
    state.counters["computed"] = benchmark::Counter(
        static_cast<double>(Layout::ComputedCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LayoutAfterScreenChange);

// `targets` images in a grid on one canvas (all raycast targets).
void BuildTargets(int targets) {
    Node* canvas = FreshCanvas();
    for (int i = 0; i < targets; ++i) {
        Node* n = Node::Create("Target", canvas);
        LayoutRect r;
        r.anchorMin = r.anchorMax = {0, 0};
        r.pivot = {0, 0};
        r.anchoredPosition = {static_cast<float>(i % 50) * 25, static_cast<float>(i / 50) * 17};
        r.sizeDelta = {24, 16};
        n->SetRect(r);
        n->AddComponent<engine::ui::Image>();
    }
    Layout::Update();
}

void BM_HitTest(benchmark::State& state) {
    BuildTargets(static_cast<int>(state.range(0)));
    std::vector<engine::ui::RaycastTarget> targets;
    std::vector<engine::ui::RaycastResult> hits;
    for (auto _ : state) {
        engine::ui::CollectRaycastTargets(targets);
        engine::ui::RaycastAll(targets, {640, 360}, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["targets"] = static_cast<double>(targets.size());
}
BENCHMARK(BM_HitTest)->Arg(2000);

void BM_HitTestCollected(benchmark::State& state) {
    BuildTargets(static_cast<int>(state.range(0)));
    std::vector<engine::ui::RaycastTarget> targets;
    std::vector<engine::ui::RaycastResult> hits;
    engine::ui::CollectRaycastTargets(targets);
    for (auto _ : state) {
        engine::ui::RaycastAll(targets, {640, 360}, hits);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(BM_HitTestCollected)->Arg(2000);

}  // namespace

BENCHMARK_MAIN();
