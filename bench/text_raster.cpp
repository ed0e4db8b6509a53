// Text layout and the software raster target.
//
// BM_TextLayout10k/cold: 10,000 characters of mixed Chinese and Latin laid
// out (wrapped at 1200 px) by a fresh text engine: shaping, line breaking and
// rasterising every glyph into an empty atlas.
// BM_TextLayout10k/warm: the same amount of new text each time (shaped and
// broken again) with every glyph already in the atlas.
// BM_TextLayoutUnchanged: a 40-character label asked again (the per-frame cost
// of a label that did not change).
// BM_Frame500/coldAtlas: a 1280x720 frame of 500 widgets (a full-screen
// background, stretched panels, alpha fills and icons) with 100 labels; the
// glyph atlas and the text caches emptied before each frame. /warm: the same
// frame as drawn every frame (goal: under 8 ms).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/TextDraw.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"

namespace {

const char* const kWords[] = {"Brio", "游戏", "shell",   "窗口",   "update", "资源",   "下载",
                              "Lua",  "设置", "level",   "玩家",   "score",  "排行榜", "quest",
                              "确定", "取消", "loading", "服务器", "mail",   "背包"};

// About `chars` characters of words and spaces.
std::string MixedText(size_t chars, unsigned seed) {
    std::mt19937 rng(seed);
    std::string out;
    size_t count = 0;
    while (count < chars) {
        const char* w = kWords[rng() % std::size(kWords)];
        out += w;
        out += ' ';
        // Characters, not bytes: CJK takes three bytes each.
        for (const char* p = w; *p; ++p) count += (uint8_t(*p) & 0xC0) != 0x80;
        ++count;
    }
    return out;
}

engine::TextStyle Style(float size) {
    engine::TextStyle s;
    s.size = size;
    return s;
}

void BM_TextLayout10k(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    std::string text = MixedText(10000, 1);
    engine::TextEngine engine;
    engine.Layout(text, Style(18), {1200, 100000});  // loads the fonts
    unsigned n = 0;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            engine.ClearCaches();
            state.ResumeTiming();
        }
        // A different first character each time: shaped and laid out anew.
        text[0] = char('A' + n++ % 26);
        auto l = engine.Layout(text, Style(18), {1200, 100000});
        benchmark::DoNotOptimize(l->quads.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    state.SetLabel(warm ? "warm atlas" : "cold atlas");
}
BENCHMARK(BM_TextLayout10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_TextLayoutUnchanged(benchmark::State& state) {
    engine::TextEngine engine;
    std::string text = MixedText(40, 2);
    for (auto _ : state) {
        auto l = engine.Layout(text, Style(18), {300, 60});
        benchmark::DoNotOptimize(l.get());
    }
}
BENCHMARK(BM_TextLayoutUnchanged);

struct Scene {
    engine::Image background, panel, icon;
    struct Quad {
        engine::Rect rect;
        int kind;  // 0 stretched panel, 1 alpha fill, 2 icon 1:1
        engine::Color color;
    };
    std::vector<Quad> quads;
    struct Label {
        std::string text;
        engine::Rect rect;
    };
    std::vector<Label> labels;

    static engine::Image Texture(int w, int h, uint8_t alpha) {
        engine::Image img{w, h, std::string(size_t(w) * size_t(h) * 4, '\0')};
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                char* p = &img.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
                p[0] = char(x * 255 / w);
                p[1] = char(y * 255 / h);
                p[2] = char(160);
                p[3] = char(x < 2 || y < 2 ? 255 : alpha);
            }
        return img;
    }

    Scene() {
        background = Texture(640, 360, 255);  // stretched 2x over the screen
        panel = Texture(64, 64, 230);
        icon = Texture(32, 32, 200);
        std::mt19937 rng(7);
        auto rnd = [&](int lo, int hi) { return float(lo + int(rng() % unsigned(hi - lo))); };
        for (int i = 0; i < 499; ++i) {
            int kind = i % 10 < 4 ? 0 : i % 10 < 7 ? 1 : 2;
            float w = kind == 2 ? 32 : rnd(60, 160), h = kind == 2 ? 32 : rnd(30, 70);
            quads.push_back({{rnd(0, 1280 - int(w)), rnd(0, 720 - int(h)), w, h},
                             kind,
                             {1, 1, 1, kind == 1 ? 0.6f : 1}});
        }
        for (int i = 0; i < 100; ++i)
            labels.push_back(
                {MixedText(12, 100 + unsigned(i)), {rnd(0, 1000), rnd(0, 680), 260, 40}});
    }

    void Draw(engine::FrameBuffer& fb, engine::TextEngine& te) const {
        fb.Clear(engine::Color::black());
        fb.DrawImage({0, 0, 1280, 720}, engine::TextureView::Of(background), {0, 0, 1, 1});
        auto panelTex = engine::TextureView::Of(panel);
        auto iconTex = engine::TextureView::Of(icon);
        for (const auto& q : quads) {
            if (q.kind == 0)
                fb.DrawImage(q.rect, panelTex, {0, 0, 1, 1}, q.color);
            else if (q.kind == 1)
                fb.FillRect(q.rect, {0.2f, 0.3f, 0.5f, q.color.a});
            else
                fb.DrawImage(q.rect, iconTex, {0, 0, 1, 1});
        }
        engine::TextStyle s = Style(18);
        s.color = engine::Color::white();
        s.alignment = engine::TextAnchor::MiddleCenter;
        for (const auto& l : labels) {
            auto layout = te.Layout(l.text, s, {l.rect.width, l.rect.height});
            engine::DrawText(fb, *layout, te.Atlas(), {l.rect.x, l.rect.y});
        }
    }
};

void BM_Frame500(benchmark::State& state) {
    const bool warm = state.range(0) == 1;
    Scene scene;
    engine::FrameBuffer fb(1280, 720);
    engine::TextEngine te;
    scene.Draw(fb, te);
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            te.ClearCaches();
            state.ResumeTiming();
        }
        scene.Draw(fb, te);
        benchmark::DoNotOptimize(fb.Data());
    }
    state.SetLabel(warm ? "warm atlas" : "cold atlas");
}
BENCHMARK(BM_Frame500)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
