// `--renderer sdl` against the software raster: the golden pictures' windows
// built once, their draw list drawn by both renderers, the pictures compared.
// SDL draws with its software renderer on a surface, so no display is needed.
//
// They agree to within the way SDL samples and rounds: under 0.4 % of the
// pixels differ by more than 24 in a channel (the edges of round sprites and
// radial fills, where SDL's triangles take the nearest texel and their own
// edge rule, and one-pixel carets at fractional positions), and the channels
// differ by under 0.5 on average (measured: 0.15 % and 0.16 at most). The
// gallery drawn without its masks' clips already fails that.
// BRIO_SDL_PICTURES=1 writes both pictures and their difference to look at.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/window/SdlRenderer.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/SoftwareRenderer.h"
#include "tests/engine/render/DemoPanels.h"
#include "tests/engine/render/UIRenderFixture.h"
#include "tests/engine/render/WidgetGallery.h"

namespace {

using brio::app::SdlRenderer;

// SDL's software renderer drawing into an RGBA surface of its own.
struct SurfaceRenderer {
    SurfaceRenderer(int w, int h)
        : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)),
          renderer(surface ? SDL_CreateSoftwareRenderer(surface) : nullptr) {}
    ~SurfaceRenderer() {
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    SDL_Surface* surface;
    SDL_Renderer* renderer;
};

struct Agreement {
    double farShare = 0;  // of the pixels, those with a channel off by more than 24
    double meanOff = 0;   // per channel
};

Agreement Compare(const engine::Image& a, const engine::Image& b) {
    Agreement out;
    size_t far = 0, sum = 0;
    const size_t pixels = size_t(a.width) * size_t(a.height);
    for (size_t i = 0; i < pixels; ++i) {
        int worst = 0;
        for (size_t c = 0; c < 4; ++c) {
            int d = std::abs(int(uint8_t(a.rgba[i * 4 + c])) - int(uint8_t(b.rgba[i * 4 + c])));
            worst = std::max(worst, d);
            sum += size_t(d);
        }
        far += worst > 24;
    }
    out.farShare = double(far) / double(pixels);
    out.meanOff = double(sum) / double(pixels * 4);
    return out;
}

// How closely the renderers must agree.
constexpr double kFarShare = 0.004, kMeanOff = 0.5;
bool Agrees(const Agreement& a) {
    return a.farShare < kFarShare && a.meanOff < kMeanOff;
}

// The list again, without its clips: what a renderer ignoring them would draw.
engine::DrawList WithoutClips(const engine::DrawList& list) {
    engine::DrawList out;
    for (const engine::DrawCommand& c : list.Commands()) {
        switch (c.op) {
            case engine::DrawOp::Rect:
                if (c.texture)
                    out.AddImage(c.rect, *c.texture, c.uv, c.color, c.filter);
                else
                    out.AddRect(c.rect, c.color);
                break;
            case engine::DrawOp::Triangles: {
                std::vector<uint32_t> indices;
                for (uint32_t i = 0; i < c.count; ++i)
                    indices.push_back(list.Indices()[c.first + i] - c.firstVertex);
                out.AddTriangles({list.Vertices().data() + c.firstVertex, c.vertexCount}, indices,
                                 c.texture, c.filter);
                break;
            }
            case engine::DrawOp::Glyphs:
                out.AddGlyphs(*c.atlas, c.generation, {list.Glyphs().data() + c.first, c.count},
                              c.color);
                break;
            case engine::DrawOp::PushAlpha:
                out.PushAlpha(c.alpha);
                break;
            case engine::DrawOp::PopAlpha:
                out.PopAlpha();
                break;
            default:
                break;
        }
    }
    return out;
}

struct Window {
    const char* name;
    std::function<void()> build;
};

const Window kWindows[] = {
    {"widgets", [] { rendertest::BuildWidgetGallery(); }},
    {"msgbox", [] { rendertest::BuildDemoPanel("PanelMsgBox"); }},
    {"update", [] { rendertest::BuildDemoPanel("PanelUpdate"); }},
    {"firstloading", [] { rendertest::BuildDemoPanel("PanelFirstLoading"); }},
};

class SdlAgreementTest : public rendertest::UIRenderTest,
                         public ::testing::WithParamInterface<std::tuple<size_t, bool>> {};

TEST_P(SdlAgreementTest, DrawsTheWindowAsTheSoftwareRendererDoes) {
    auto [index, portrait] = GetParam();
    const Window& window = kWindows[index];
    const int w = portrait ? 720 : 1280, h = portrait ? 1280 : 720;
    SetScreen(w, h);
    engine::Screen::Instance().background = engine::Color::black();
    window.build();
    engine::DrawList list;
    engine::ScreenDraw::Instance().Build(list);
    ASSERT_FALSE(list.Empty());

    engine::FrameBuffer fb(w, h);
    fb.Clear(engine::Screen::Instance().background);
    engine::SoftwareRenderer software;
    software.Draw(list, fb);
    const engine::Image want = fb.ToImage();

    SurfaceRenderer target(w, h);
    ASSERT_NE(target.renderer, nullptr) << SDL_GetError();
    SdlRenderer sdl(target.renderer);
    ASSERT_TRUE(sdl.Draw(list)) << sdl.Error();
    const engine::Image got = sdl.ReadPixels();
    ASSERT_EQ(got.width, w);
    ASSERT_EQ(got.height, h);
    EXPECT_LT(sdl.LastFrame().batches, list.Commands().size()) << "batched by texture";

    const Agreement a = Compare(want, got);
    EXPECT_TRUE(Agrees(a)) << window.name << ": far " << a.farShare << ", mean " << a.meanOff;
    if (!Agrees(a) || std::getenv("BRIO_SDL_PICTURES")) {
        // Both pictures and where they differ (red: by more than 24), to look at.
        std::string name = std::string("brio-sdl-") + window.name + (portrait ? "-portrait" : "");
        auto dir = std::filesystem::temp_directory_path();
        engine::Image diff = got;
        for (size_t i = 0; i < diff.rgba.size(); i += 4) {
            int worst = 0;
            for (size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(uint8_t(got.rgba[i + c])) -
                                                 int(uint8_t(want.rgba[i + c]))));
            diff.rgba[i] = char(worst > 24 ? 255 : std::min(255, worst * 8));
            diff.rgba[i + 1] = diff.rgba[i + 2] = char(worst > 24 ? 0 : std::min(255, worst * 8));
            diff.rgba[i + 3] = char(255);
        }
        std::ofstream(dir / (name + ".png"), std::ios::binary) << engine::EncodePng(got);
        std::ofstream(dir / (name + "-diff.png"), std::ios::binary) << engine::EncodePng(diff);
        std::string error;
        fb.WriteFile((dir / (name + "-software.png")).string(), error);
        std::printf("the pictures: %s{,-software,-diff}.png\n", (dir / name).c_str());
    }

    // The measure tells a renderer that ignores the masks from one that agrees.
    if (std::string(window.name) == "widgets") {
        ASSERT_TRUE(sdl.Draw(WithoutClips(list)));
        const Agreement wrong = Compare(want, sdl.ReadPixels());
        EXPECT_FALSE(Agrees(wrong)) << "far " << wrong.farShare << ", mean " << wrong.meanOff;
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, SdlAgreementTest,
                         ::testing::Combine(::testing::Range(size_t(0), std::size(kWindows)),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(kWindows[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) ? "_720x1280" : "_1280x720");
                         });

}  // namespace
