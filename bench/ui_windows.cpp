// Window costs.
//
// BM_OpenCloseWindow: UIManager.OpenWindow of a window template of 200 nodes
// (40 of them "@" nodes with an image, a label or a button) from the built-in
// store, then CloseWindow and the frame that destroys it. Per iteration one
// window: the instance, its layout parent, the UIWindows with its bind list,
// the show and hide hooks (C++ functions here), and its destruction.
//
// BM_OpenWindowRegisterClicks: the same with a click listener registered on
// each of the 40 bound nodes (through GetTransform) before the close.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/BenchFiles.h"
#include "bench/BenchPackage.h"
#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "ui/UIManager.h"
#include "ui/UIWindows.h"

namespace {

namespace fs = std::filesystem;
using Custom::UIManager;

// The root, a frame and 10 panels holding 188 items: 200 nodes, 40 items bound.
std::string WindowJson() {
    constexpr int kItems = 188, kBound = 40, kPanels = 10;
    std::string items[kPanels];
    int bound = 0;
    for (int i = 0; i < kItems; ++i) {
        const bool bind = (i * kBound) % kItems < kBound;
        std::string name = bind ? "@Item" + std::to_string(bound++) : "Item" + std::to_string(i);
        const char* widget = i % 3 == 0   ? R"({"type": "Image"}, {"type": "Button"})"
                             : i % 3 == 1 ? R"({"type": "Text", "fields": {"text": "x"}})"
                                          : R"({"type": "Image"})";
        std::string& list = items[i % kPanels];
        list += std::string(list.empty() ? "" : ", ") + R"({"name": ")" + name +
                R"(", "rect": {"anchoredPosition": [)" + std::to_string(i * 4) +
                R"(, 0], "sizeDelta": [18, 18]}, "components": [)" + widget + "]}";
    }
    std::string panels;
    for (int p = 0; p < kPanels; ++p)
        panels += std::string(p ? ", " : "") + R"({"name": "Panel)" + std::to_string(p) +
                  R"(", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 0.1]}, "children": [)" +
                  items[p] + "]}";
    return R"({"name": "PanelBench", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1]},
        "children": [{"name": "Frame", "components": [{"type": "Image"}], "children": [)" +
           panels + "]}]}";
}

struct Package {
    bench::ScratchDir scratch{"windows"};
    const fs::path& root = scratch.path;
    Package() {
        engine::Debug::SetConsoleEnabled(false);
        bench::WriteFile(root / "pkg/Resources/UI/PanelBench.json", WindowJson());
        bench::OpenPackage(root);
        Custom::SystemConfig::Instance()->IsUseAssetBundle = false;
        engine::Node* ui = engine::Node::Create("UIRoot");
        ui->SetHasRect(true);
        ui->AddComponent<engine::ui::Canvas>();
        auto& manager = UIManager::Instance();
        auto hook = engine::MakeFunction(
            [](std::span<const engine::Variant>) { return engine::Variant(); });
        manager.m_ShowWindow = hook;
        manager.m_HideWindow = hook;
        engine::World::Instance().RunFrame(1.0 / 60);
    }
};

Package& Pkg() {
    static Package package;
    return package;
}

void BM_OpenCloseWindow(benchmark::State& state) {
    Pkg();
    auto& ui = UIManager::Instance();
    auto& world = engine::World::Instance();
    for (auto _ : state) {
        Custom::UIWindows* w = ui.OpenWindow("PanelBench");
        if (!w || w->m_ListWidgetUnit.size() != 40) {
            state.SkipWithError("the window did not open with 40 bound nodes");
            break;
        }
        ui.CloseWindow(w->GetNode());
        world.RunFrame(1.0 / 60);
    }
    state.counters["nodes"] = 200;
    state.counters["bound"] = 40;
}
BENCHMARK(BM_OpenCloseWindow)->Unit(benchmark::kMicrosecond);

void BM_OpenWindowRegisterClicks(benchmark::State& state) {
    Pkg();
    auto& ui = UIManager::Instance();
    auto& world = engine::World::Instance();
    auto click =
        engine::MakeFunction([](std::span<const engine::Variant>) { return engine::Variant(); });
    for (auto _ : state) {
        Custom::UIWindows* w = ui.OpenWindow("PanelBench");
        for (int i = 0; i < 40; ++i) w->RegisterClickListener("@Item" + std::to_string(i), click);
        ui.CloseWindow(w->GetNode());
        world.RunFrame(1.0 / 60);
    }
}
BENCHMARK(BM_OpenWindowRegisterClicks)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
