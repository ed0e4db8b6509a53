// The software raster on every core, against SDL2's own software renderer
// drawing the same scene in the same run: 500 alpha-blended 96x48 images of
// one 128x128 texture and 100 labels (1,200 glyphs) at 1280x720, every image
// moving each frame. bench/peers/raster.sh prints them as a table.
//
// BM_Scene/threads:N: our frame off-screen: the draw list built and drawn by
// the software renderer with N threads (goal: <= 0.25x BM_SceneSdl).
// BM_SceneSdl: SDL's software renderer on a surface: SDL_RenderCopy per
// image (linear filtering, blending) and per glyph from the atlas pages.
// BM_SceneWindow/threads:N and BM_SceneSdlWindow: the same in a window (when
// there is a display; vsync off): ours as `brio run` shows a frame (only what
// changed drawn, uploaded and presented through the window's renderer), SDL's
// software renderer presenting its window surface.
// BM_SdlIdleWindow: a raw SDL loop idling in a window: an unchanged picture
// (BRIO_BENCH_PICTURE, a PNG; else a plain one) copied and presented sixty
// times a second with SDL's software renderer; the CPU share is cpu/real.
//
// Wall time is the frame time; CPU time counts every thread of the process.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "app/window/WindowHost.h"
#include "engine/Asset.h"
#include "engine/DeviceInput.h"
#include "engine/FileRead.h"
#include "engine/Image.h"
#include "engine/Screen.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/Renderer.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/ScreenPainter.h"
#include "engine/render/SoftwareRenderer.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr int kImages = 500, kLabels = 100;
constexpr int kImageW = 96, kImageH = 48, kTex = 128;
const engine::Color kBackground{0.1f, 0.1f, 0.2f, 1};

// Where image i is in frame f: every one moves each frame.
SDL_Rect ImageAt(int i, long f) {
    return {int((i * 149 + f * 7) % (kW - kImageW)), int((i * 83 + f * 3) % (kH - kImageH)),
            kImageW, kImageH};
}
SDL_Point LabelAt(int i) {
    return {(i * 241) % (kW - 220), (i * 67) % (kH - 30)};
}
std::string LabelText(int i) {
    return "Player #" + std::to_string(10000 + i * 7);
}

// The scene's texture and label layouts, and its list for a frame.
struct Scene {
    engine::Texture texture;
    std::vector<std::shared_ptr<const engine::TextLayout>> labels;
    size_t glyphs = 0;

    Scene() {
        texture.width = texture.height = kTex;
        texture.pixels.resize(size_t(kTex) * kTex * 4);
        for (int y = 0; y < kTex; ++y)
            for (int x = 0; x < kTex; ++x) {
                char* p = &texture.pixels[(size_t(y) * kTex + size_t(x)) * 4];
                const bool edge = x < 4 || y < 4 || x >= kTex - 4 || y >= kTex - 4;
                p[0] = char(x * 2);
                p[1] = char(y * 2);
                p[2] = char(160);
                p[3] = char(edge ? 255 : 96 + ((x ^ y) & 127));
            }
        auto& text = engine::TextEngine::Instance();
        engine::TextStyle style;
        style.size = 18;
        style.color = engine::Color::white();
        style.font = "DejaVu Sans";
        for (int i = 0; i < kLabels; ++i) {
            labels.push_back(text.Layout(LabelText(i), style, {220, 30}));
            glyphs += labels.back()->quads.size();
        }
    }

    void Build(engine::DrawList& list, long frame) const {
        list.Clear();
        for (int i = 0; i < kImages; ++i) {
            const SDL_Rect r = ImageAt(i, frame);
            list.AddImage({float(r.x), float(r.y), float(r.w), float(r.h)}, texture, {0, 0, 1, 1},
                          engine::Color::white());
        }
        auto& atlas = engine::TextEngine::Instance().Atlas();
        for (int i = 0; i < kLabels; ++i) {
            const SDL_Point p = LabelAt(i);
            engine::AddText(list, *labels[size_t(i)], atlas, {float(p.x), float(p.y)});
        }
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void Counters(benchmark::State& state) {
    state.counters["images"] = kImages;
    state.counters["glyphs"] = double(TheScene().glyphs);
}

// The thread counts of the table, timed in wall time with every thread's CPU.
void ThreadCounts(benchmark::internal::Benchmark* b) {
    b->ArgName("threads")
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(8)
        ->UseRealTime()
        ->MeasureProcessCPUTime()
        ->Unit(benchmark::kMillisecond);
}

void BM_Scene(benchmark::State& state) {
    const Scene& scene = TheScene();
    engine::SoftwareRenderer raster;
    raster.SetThreads(int(state.range(0)));
    engine::FrameBuffer frame(kW, kH);
    engine::DrawList list;
    const engine::IntRect all{0, 0, kW, kH};
    long f = 0;
    for (auto _ : state) {
        scene.Build(list, ++f);
        raster.Redraw(list, frame, {&all, 1}, kBackground);
        benchmark::DoNotOptimize(frame.Data());
    }
    Counters(state);
}
BENCHMARK(BM_Scene)->Apply(ThreadCounts);

// SDL's renderer drawing the scene: the texture, and the atlas pages as white
// with their coverage as alpha.
struct SdlScene {
    SDL_Renderer* renderer;
    SDL_Texture* texture = nullptr;
    std::vector<SDL_Texture*> pages;
    struct Glyph {
        SDL_Rect src, dst;
        int page;
    };
    std::vector<Glyph> glyphs;

    explicit SdlScene(SDL_Renderer* r) : renderer(r) {
        const Scene& scene = TheScene();
        texture =
            SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kTex, kTex);
        SDL_UpdateTexture(texture, nullptr, scene.texture.pixels.data(), kTex * 4);
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);
        const auto& atlas = engine::TextEngine::Instance().Atlas();
        std::vector<uint8_t> rgba;
        for (int p = 0; p < atlas.PageCount(); ++p) {
            const auto& page = atlas.GetPage(p);
            rgba.assign(page.coverage.size() * 4, 255);
            for (size_t i = 0; i < page.coverage.size(); ++i) rgba[i * 4 + 3] = page.coverage[i];
            SDL_Texture* t = SDL_CreateTexture(r, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                               page.size, page.size);
            SDL_UpdateTexture(t, nullptr, rgba.data(), page.size * 4);
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
            pages.push_back(t);
        }
        engine::DrawList list;
        scene.Build(list, 0);
        for (const engine::DrawGlyph& g : list.Glyphs())
            glyphs.push_back(
                {{g.u, g.v, g.width, g.height}, {g.x, g.y, g.width, g.height}, g.page});
    }
    ~SdlScene() {
        for (SDL_Texture* t : pages) SDL_DestroyTexture(t);
        SDL_DestroyTexture(texture);
    }
    void Draw(long frame) const {
        SDL_SetRenderDrawColor(renderer, 26, 26, 51, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kImages; ++i) {
            const SDL_Rect r = ImageAt(i, frame);
            SDL_RenderCopy(renderer, texture, nullptr, &r);
        }
        for (const Glyph& g : glyphs)
            SDL_RenderCopy(renderer, pages[size_t(g.page)], &g.src, &g.dst);
    }
};

void BM_SceneSdl(benchmark::State& state) {
    TheScene();
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        SdlScene sdl(renderer);
        long f = 0;
        for (auto _ : state) {
            sdl.Draw(++f);
            SDL_RenderFlush(renderer);
            benchmark::DoNotOptimize(surface->pixels);
        }
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    Counters(state);
}
BENCHMARK(BM_SceneSdl)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

bool HasDisplay() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

void BM_SceneWindow(benchmark::State& state) {
    if (!HasDisplay()) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    const Scene& scene = TheScene();
    std::string reason;
    auto host = brio::app::WindowHost::Open({kW, kH, false, false, "BrioScene"}, reason);
    if (!host) {
        state.SkipWithError(reason.c_str());
        return;
    }
    auto& screen = engine::Screen::Instance();
    screen.SetResolution(kW, kH);
    screen.background = kBackground;
    auto& painter = engine::ScreenPainter::Instance();
    painter.Renderer().SetThreads(int(state.range(0)));
    long f = 0;
    auto& sources = engine::ScreenDraw::Instance();
    const int source = sources.AddSource([&](engine::DrawList& list) { scene.Build(list, f); });
    engine::FrameBuffer frame;
    engine::DeviceInput input;
    size_t uploaded = 0;
    for (auto _ : state) {
        ++f;
        host->PumpEvents(input);
        const auto& changed = painter.Update(frame);
        if (!changed.empty()) host->Present(frame, changed);
        uploaded += host->LastUpload();
    }
    sources.RemoveSource(source);
    painter.Renderer().SetThreads(0);
    state.counters["uploadedPixels"] =
        benchmark::Counter(double(uploaded), benchmark::Counter::kAvgIterations);
    state.SetLabel(host->RendererName());
    Counters(state);
}
BENCHMARK(BM_SceneWindow)->Apply(ThreadCounts);

// A window with SDL's software renderer, or null (the skip said why).
struct SdlWindow {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    explicit SdlWindow(benchmark::State& state) {
        if (!HasDisplay() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            state.SkipWithError("no display (run under xvfb-run)");
            return;
        }
        window =
            SDL_CreateWindow("SdlScene", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW, kH, 0);
        if (window) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) state.SkipWithError(SDL_GetError());
    }
    ~SdlWindow() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
    }
};

void BM_SceneSdlWindow(benchmark::State& state) {
    TheScene();
    SdlWindow w(state);
    if (!w.renderer) return;
    {
        SdlScene sdl(w.renderer);
        long f = 0;
        SDL_Event e;
        for (auto _ : state) {
            while (SDL_PollEvent(&e)) {
            }
            sdl.Draw(++f);
            SDL_RenderPresent(w.renderer);
        }
    }
    Counters(state);
}
BENCHMARK(BM_SceneSdlWindow)->UseRealTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_SdlIdleWindow(benchmark::State& state) {
    SdlWindow w(state);
    if (!w.renderer) return;
    engine::Image picture;
    if (const char* path = std::getenv("BRIO_BENCH_PICTURE")) {
        try {
            if (auto bytes = engine::ReadRegularFile(path)) picture = engine::DecodeImage(*bytes);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    if (picture.width != kW || picture.height != kH) {
        picture = engine::BlankImage(kW, kH);
        for (size_t i = 0; i < picture.rgba.size(); i += 4) picture.rgba[i + 2] = char(80);
    }
    SDL_Texture* t =
        SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, kW, kH);
    SDL_UpdateTexture(t, nullptr, picture.rgba.data(), kW * 4);
    const auto period = std::chrono::nanoseconds(1'000'000'000 / 60);
    auto next = std::chrono::steady_clock::now();
    SDL_Event e;
    for (auto _ : state) {
        while (SDL_PollEvent(&e)) {
        }
        SDL_RenderClear(w.renderer);
        SDL_RenderCopy(w.renderer, t, nullptr, nullptr);
        SDL_RenderPresent(w.renderer);
        next += period;
        std::this_thread::sleep_until(next);
    }
    SDL_DestroyTexture(t);
}
BENCHMARK(BM_SdlIdleWindow)
    ->Iterations(600)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// The thread table: each of ours beside SDL's, off-screen and in a window.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string suffix = "/process_time/real_time";
    const double sdl = reporter.Ms("BM_SceneSdl" + suffix);
    const double sdlWindow = reporter.Ms("BM_SceneSdlWindow" + suffix);
    if (sdl > 0) {
        std::printf(
            "\nscene 1280x720, %d images, %d labels (%zu glyphs); SDL2 software renderer %.2f ms",
            kImages, kLabels, TheScene().glyphs, sdl);
        if (sdlWindow > 0) std::printf(", in a window %.2f ms", sdlWindow);
        std::printf("\n%8s %9s %7s %6s", "threads", "frame ms", "x SDL", "goal");
        if (sdlWindow > 0) std::printf(" %10s %7s", "window ms", "x SDL");
        std::printf("\n");
        for (int t : {1, 2, 4, 8}) {
            const std::string arg = "/threads:" + std::to_string(t) + suffix;
            const double ms = reporter.Ms("BM_Scene" + arg);
            if (ms <= 0) continue;
            std::printf("%8d %9.2f %7.2f %6s", t, ms, ms / sdl, ms / sdl <= 0.25 ? "ok" : "MISSED");
            const double window = reporter.Ms("BM_SceneWindow" + arg);
            if (sdlWindow > 0 && window > 0)
                std::printf(" %10.2f %7.2f", window, window / sdlWindow);
            std::printf("\n");
        }
        std::printf("(goal: frame <= 0.25x SDL's)\n");
    }
    benchmark::Shutdown();
    return 0;
}
