#pragma once
// A fresh world, screen and UI shown through the software renderer, and
// builders that place UI nodes by top-left pixel rectangles (the raster
// target's own coordinates), so expectations read as pixel positions.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/Asset.h"
#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/TextureCache.h"
#include "engine/World.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/ScreenPainter.h"
#include "engine/render/SoftwareRenderer.h"
#include "engine/text/FontLibrary.h"
#include "engine/tween/TweenTypes.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Input.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/TextMeasure.h"
#include "engine/ui/UIAssets.h"
#include "engine/ui/UITypes.h"
#include "support/UITest.h"

namespace rendertest {

using engine::Color;
using engine::Node;
using engine::Rect;
using engine::Vector2;

class UIRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Screen::Instance().Reset();
        engine::ScreenDraw::Instance().Reset();
        engine::ui::Input::Reset();
        engine::ui::EventSystem::Reset();
        engine::ui::Layout::Reset();
        engine::ui::UIAssets::Clear();
        engine::TextureCache::Instance().Clear();
        engine::FontLibrary::Instance().SetFontFolders({});
        engine::ui::RegisterUITypes();
        engine::tween::RegisterTweenTypes();
        engine::World::Instance().GetActiveScene();
        renderer = std::make_shared<engine::SoftwareRenderer>();
        engine::ui::Graphics::Show(renderer);
    }
    void TearDown() override {
        engine::World::Reset();
        engine::ui::EventSystem::Reset();
        engine::ui::Layout::Reset();
        engine::ui::Graphics::Install(nullptr);
        engine::ui::TextMeasure::Install(nullptr);
        engine::Screen::Instance().Reset();
        engine::ScreenDraw::Instance().Reset();
    }

    void SetScreen(int w, int h) { engine::Screen::Instance().SetResolution(w, h); }
    int ScreenHeight() const { return engine::Screen::Instance().height; }

    // A root canvas spanning the screen (a scaler when a reference size is given).
    Node* MakeCanvas(Vector2 reference = {0, 0}, float match = 0) {
        return uitest::MakeRootCanvas("Canvas", 0, reference, match);
    }
    // A node whose rectangle is `r` in the parent's pixels, from its top-left corner, y down.
    Node* Place(const std::string& name, Node* parent, Rect r) {
        return uitest::PlaceTopLeft(name, parent, r);
    }
    template <typename G>
    G* Add(const std::string& name, Node* parent, Rect r) {
        return Place(name, parent, r)->AddComponent<G>();
    }
    // A texture of w x h texels, each from `texel(x, y)`.
    template <typename F>
    engine::Texture* MakeTexture(int w, int h, F texel) {
        engine::Texture* t = engine::ui::UIAssets::CreateTexture(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Color c = texel(x, y);
                char* p = &t->pixels[size_t(y * w + x) * 4];
                p[0] = char(std::lround(c.r * 255));
                p[1] = char(std::lround(c.g * 255));
                p[2] = char(std::lround(c.b * 255));
                p[3] = char(std::lround(c.a * 255));
            }
        return t;
    }
    engine::Sprite* WholeSprite(engine::Texture* t, engine::Vector4 border = {}) {
        return engine::ui::UIAssets::CreateSprite(t, {0, 0, float(t->width), float(t->height)},
                                                  {0.5f, 0.5f}, 100, border);
    }

    // The screen as drawn now.
    engine::FrameBuffer Frame() {
        engine::FrameBuffer fb;
        engine::ScreenPainter::Instance().Paint(fb);
        return fb;
    }
    // What drew the last frame.
    const engine::SoftwareRenderer::Stats& LastFrame() const {
        return engine::ScreenPainter::Instance().Renderer().LastFrame();
    }

    // The renderer the UI reads the screen back through.
    std::shared_ptr<engine::SoftwareRenderer> renderer;
};

// Colours compared channel by channel to within `tolerance` of 1.
inline ::testing::AssertionResult Near(Color got, Color want, float tolerance = 2.5f / 255) {
    auto close = [&](float a, float b) { return std::abs(a - b) <= tolerance; };
    if (close(got.r, want.r) && close(got.g, want.g) && close(got.b, want.b) &&
        close(got.a, want.a))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << got.r << ", " << got.g << ", " << got.b << ", " << got.a << "), want ("
           << want.r << ", " << want.g << ", " << want.b << ", " << want.a << ")";
}

}  // namespace rendertest
