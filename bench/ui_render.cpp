// The UI renderer in software: one 1280x720 frame of a window of 500 widgets
// (100 cards, each a sliced panel, an icon, a filled progress bar, a plain
// quad and a label: 100 labels), from the UI tree to pixels: the walk that
// has the widgets emit their primitives, the text engine and the raster.
//
// BM_UIFrame500/warm: the frame as drawn every frame (goal: under 8 ms).
// BM_UIFrame500/coldAtlas: the glyph atlas and text caches emptied before
// each frame, so every label is shaped, laid out and rasterised again.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/Asset.h"
#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/ScreenPainter.h"
#include "engine/render/SoftwareRenderer.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/UIAssets.h"
#include "script/ScriptTypes.h"

namespace {

using namespace engine;
using ui::Canvas;
using ui::FillMethod;
using ui::Image;
using ui::ImageType;
using ui::Text;
using ui::UIAssets;

Node* Box(Node* parent, const std::string& name, Rect r) {
    Node* n = Node::Create(name, parent);
    LayoutRect lr;
    lr.anchorMin = lr.anchorMax = lr.pivot = {0, 1};
    lr.anchoredPosition = {r.x, -r.y};
    lr.sizeDelta = {r.width, r.height};
    n->SetRect(lr);
    return n;
}

Sprite* MakeSprite(int size, float border, uint8_t shade) {
    Texture* t = UIAssets::CreateTexture(size, size);
    for (int i = 0; i < size * size; ++i) {
        int x = i % size, y = i / size;
        bool edge = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
        t->pixels[size_t(i) * 4 + 0] = char(edge ? 90 : shade);
        t->pixels[size_t(i) * 4 + 1] = char(edge ? 100 : shade);
        t->pixels[size_t(i) * 4 + 2] = char(edge ? 120 : 255);
        t->pixels[size_t(i) * 4 + 3] = char((x + y) % 7 == 0 ? 200 : 255);
    }
    return UIAssets::CreateSprite(t, {0, 0, float(size), float(size)}, {0.5f, 0.5f}, 100,
                                  {border, border, border, border});
}

// 100 cards of five widgets in a 10 x 10 grid.
void BuildWindow() {
    World::Reset();
    brio::RegisterScriptTypes();
    World::Instance().GetActiveScene();
    Screen::Instance().SetResolution(1280, 720);
    Node* canvas = Node::Create("Canvas");
    canvas->SetHasRect(true);
    canvas->AddComponent<Canvas>();
    Sprite* panel = MakeSprite(48, 12, 235);
    Sprite* icon = MakeSprite(32, 0, 180);
    const char* words[] = {"Gold 金币", "Level 12", "任务 Quest", "Mail 邮件", "背包 Bag"};
    for (int i = 0; i < 100; ++i) {
        float x = 10 + float(i % 10) * 126, y = 8 + float(i / 10) * 71;
        Node* card = Box(canvas, "Card", {x, y, 120, 66});
        auto* bg = card->AddComponent<Image>();
        bg->sprite = panel;
        bg->type = ImageType::Sliced;
        auto* ic = Box(card, "Icon", {6, 6, 32, 32})->AddComponent<Image>();
        ic->sprite = icon;
        auto* bar = Box(card, "Bar", {6, 46, 108, 12})->AddComponent<Image>();
        bar->sprite = icon;
        bar->type = ImageType::Filled;
        bar->fillMethod = FillMethod::Horizontal;
        bar->fillAmount = float(i % 10 + 1) / 10;
        auto* dot = Box(card, "Badge", {100, 4, 16, 16})->AddComponent<Image>();
        dot->color = {0.9f, 0.3f, 0.2f, 0.8f};
        auto* label = Box(card, "Label", {42, 6, 74, 34})->AddComponent<Text>();
        label->font = "DejaVu Sans";
        label->text = words[i % 5] + std::string(" ") + std::to_string(i);
        label->fontSize = 13;
        label->color = {0.1f, 0.1f, 0.2f, 1};
    }
    ui::Layout::Update();
}

void BM_UIFrame500(benchmark::State& state) {
    const bool cold = state.range(0) == 1;
    BuildWindow();
    ui::Graphics::Show(std::make_shared<SoftwareRenderer>());
    auto& screen = engine::ScreenPainter::Instance();
    FrameBuffer frame(1280, 720);
    auto& text = TextEngine::Instance();
    screen.Paint(frame);  // fonts loaded, glyphs drawn once
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            text.Atlas().Clear();
            text.ClearCaches();
            state.ResumeTiming();
        }
        screen.Paint(frame);
        benchmark::DoNotOptimize(frame.Data());
    }
    state.counters["primitives"] = double(screen.Renderer().LastFrame().primitives);
    state.counters["glyphs"] = double(screen.Renderer().LastFrame().glyphs);
}
BENCHMARK(BM_UIFrame500)->Arg(0)->Arg(1)->ArgNames({"coldAtlas"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
