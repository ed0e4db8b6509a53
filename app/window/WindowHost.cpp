#include "app/window/WindowHost.h"

#include <cstdlib>

#include "app/window/SdlInput.h"
#include "app/window/SdlRenderer.h"
#include "engine/DeviceInput.h"
#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/draw/DrawList.h"
#include "engine/render/FrameBuffer.h"

namespace brio::app {

namespace {

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

std::unique_ptr<WindowHost> WindowHost::Open(const WindowOptions& o, std::string& reason) {
    if (!HasDisplay()) {
        reason = "no display (DISPLAY and WAYLAND_DISPLAY are unset)";
        return nullptr;
    }
    // The host handles Ctrl-C itself; SDL must not take the signals over.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        reason = std::string("no video: ") + SDL_GetError();
        return nullptr;
    }
    std::unique_ptr<WindowHost> host(new WindowHost());
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (o.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    host->m_Window = SDL_CreateWindow(o.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, o.width, o.height, flags);
    if (!host->m_Window) {
        reason = std::string("cannot open a window: ") + SDL_GetError();
        return nullptr;
    }
    Uint32 vsync = o.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
    host->m_Renderer = SDL_CreateRenderer(host->m_Window, -1, SDL_RENDERER_ACCELERATED | vsync);
    if (!host->m_Renderer)
        host->m_Renderer = SDL_CreateRenderer(host->m_Window, -1, SDL_RENDERER_SOFTWARE);
    if (!host->m_Renderer) {
        reason = std::string("cannot draw into the window: ") + SDL_GetError();
        return nullptr;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(host->m_Renderer, &info);
    host->m_RendererName = info.name ? info.name : "unknown";
    host->m_Vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(host->m_Window, &mode) == 0 && mode.refresh_rate > 0)
        host->m_Refresh = std::chrono::nanoseconds(1'000'000'000 / mode.refresh_rate);
    engine::Screen::Instance().fullScreen = o.fullscreen;
    host->UpdateScreenSize();
    return host;
}

WindowHost::~WindowHost() {
    m_Geometry.reset();
    if (m_Target) SDL_DestroyTexture(m_Target);
    if (m_Texture) SDL_DestroyTexture(m_Texture);
    if (m_Renderer) SDL_DestroyRenderer(m_Renderer);
    if (m_Window) SDL_DestroyWindow(m_Window);
    // The video subsystem stays up until the process ends: shutting it down
    // unloads the X and GL libraries SDL opened, and with them what they hold.
}

void WindowHost::UpdateScreenSize() {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(m_Renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        SDL_GetWindowSize(m_Window, &w, &h);
    engine::Screen::Instance().SetResolution(w, h);
}

void WindowHost::UpdatePause() {
    // As the platform does on the desktop: an app that does not run in the
    // background pauses while it has no focus or is minimised.
    bool away = m_Minimized || !m_Focused;
    engine::World::Instance().SetPaused(away && !engine::Platform::Instance().runInBackground);
}

void WindowHost::HandleEvent(const SDL_Event& e, engine::DeviceInput& input) {
    auto& world = engine::World::Instance();
    if (e.type == SDL_QUIT) {
        engine::Platform::Instance().Quit();
        return;
    }
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) {
        // The drawn frame is gone (and with the device every texture's pixels).
        m_TargetLost = true;
        if (e.type == SDL_RENDER_DEVICE_RESET) m_TextureLost = true;
        m_NeedsShowing = true;
        return;
    }
    if (e.type == SDL_WINDOWEVENT) {
        switch (e.window.event) {
            case SDL_WINDOWEVENT_CLOSE:
                engine::Platform::Instance().Quit();
                return;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
            case SDL_WINDOWEVENT_RESIZED:
                UpdateScreenSize();
                m_NeedsShowing = true;
                return;
            case SDL_WINDOWEVENT_EXPOSED:
                m_NeedsShowing = true;
                return;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
            case SDL_WINDOWEVENT_FOCUS_LOST:
                m_Focused = e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
                world.SetFocus(m_Focused);
                UpdatePause();
                return;
            case SDL_WINDOWEVENT_MINIMIZED:
                m_Minimized = true;
                UpdatePause();
                return;
            case SDL_WINDOWEVENT_RESTORED:
            case SDL_WINDOWEVENT_MAXIMIZED:
            case SDL_WINDOWEVENT_SHOWN:
                m_NeedsShowing = true;
                if (m_Minimized) {
                    m_Minimized = false;
                    UpdatePause();
                }
                return;
            default:
                break;
        }
    }
    int ww = 1, wh = 1;
    SDL_GetWindowSize(m_Window, &ww, &wh);
    auto& screen = engine::Screen::Instance();
    InputScale scale{float(screen.width) / float(std::max(1, ww)),
                     float(screen.height) / float(std::max(1, wh)), screen.width, screen.height};
    if (auto d = TranslateInput(e, scale)) input.Add(std::move(*d));
}

void WindowHost::PumpEvents(engine::DeviceInput& input) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleEvent(e, input);
}

void WindowHost::Present(const engine::FrameBuffer& frame) {
    const engine::IntRect all{0, 0, frame.Width(), frame.Height()};
    Present(frame, {&all, 1});
}

void WindowHost::Present(const engine::FrameBuffer& frame,
                         std::span<const engine::IntRect> changed) {
    if (frame.Width() <= 0 || frame.Height() <= 0) return;
    const engine::IntRect all{0, 0, frame.Width(), frame.Height()};
    // The drawn frames were shown meanwhile, or the texture lost its pixels.
    bool whole = m_Shown != m_Texture || m_TextureLost;
    if (!m_Texture || m_TextureW != frame.Width() || m_TextureH != frame.Height()) {
        if (m_Texture) SDL_DestroyTexture(m_Texture);
        if (m_Shown == m_Texture) m_Shown = nullptr;
        m_Texture = SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_RGBA32,
                                      SDL_TEXTUREACCESS_STREAMING, frame.Width(), frame.Height());
        if (!m_Texture) return;
        SDL_SetTextureBlendMode(m_Texture, SDL_BLENDMODE_NONE);
        m_TextureW = frame.Width();
        m_TextureH = frame.Height();
        whole = true;
    }
    if (whole) changed = {&all, 1};
    const int pitch = frame.Width() * 4;
    m_Uploaded = 0;
    for (const engine::IntRect& c : changed) {
        const engine::IntRect r = c.Intersect(all);
        if (r.Empty()) continue;
        const SDL_Rect rect{r.x, r.y, r.width, r.height};
        SDL_UpdateTexture(m_Texture, &rect,
                          frame.Data() + ptrdiff_t(r.y) * pitch + ptrdiff_t(r.x) * 4, pitch);
        m_Uploaded += size_t(r.width) * size_t(r.height);
    }
    m_TextureLost = false;
    m_Shown = m_Texture;
    ShowAgain();
}

bool WindowHost::Draw(const engine::DrawList& list) {
    return Draw(list, {});
}

bool WindowHost::Draw(const engine::DrawList& list, std::span<const engine::IntRect> changed) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(m_Renderer, &w, &h) != 0 || w <= 0 || h <= 0) {
        m_DrawError = std::string("no drawable size: ") + SDL_GetError();
        return false;
    }
    if (!SDL_RenderTargetSupported(m_Renderer)) {
        m_DrawError = "the renderer " + m_RendererName + " draws into no textures";
        return false;
    }
    // Drawn into a texture of its own, so that the frame can be shown again.
    if (!m_Target || m_TargetW != w || m_TargetH != h) {
        if (m_Target) SDL_DestroyTexture(m_Target);
        if (m_Shown == m_Target) m_Shown = nullptr;
        m_Target =
            SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_TARGET, w, h);
        if (!m_Target) {
            m_DrawError = std::string("no texture to draw into: ") + SDL_GetError();
            return false;
        }
        SDL_SetTextureBlendMode(m_Target, SDL_BLENDMODE_NONE);
        m_TargetW = w;
        m_TargetH = h;
        m_TargetLost = true;
    }
    // What the target holds is kept only while it was drawn whole once and
    // the renderer kept its targets since.
    if (m_TargetLost) changed = {};
    if (!m_Geometry) m_Geometry = std::make_unique<SdlRenderer>(m_Renderer);
    SDL_SetRenderTarget(m_Renderer, m_Target);
    bool drawn = m_Geometry->Draw(list, changed);
    if (drawn) m_TargetLost = false;
    SDL_SetRenderTarget(m_Renderer, nullptr);
    if (!drawn) {
        m_DrawError = m_Geometry->Error();
        return false;
    }
    m_Shown = m_Target;
    ShowAgain();
    return true;
}

void WindowHost::ShowAgain() {
    if (!m_Shown) return;
    SDL_RenderClear(m_Renderer);
    SDL_RenderCopy(m_Renderer, m_Shown, nullptr, nullptr);
    SDL_RenderPresent(m_Renderer);
    m_NeedsShowing = false;
    ++m_Shows;
}

bool WindowHost::ReadPixels(engine::Image& out) {
    if (!m_Shown) return false;
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(m_Renderer, &w, &h) != 0 || w <= 0 || h <= 0) return false;
    // The back buffer is undefined after presenting: draw the frame again.
    SDL_RenderClear(m_Renderer);
    SDL_RenderCopy(m_Renderer, m_Shown, nullptr, nullptr);
    out.width = w;
    out.height = h;
    out.rgba.assign(size_t(w) * size_t(h) * 4, '\0');
    return SDL_RenderReadPixels(m_Renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(),
                                w * 4) == 0;
}

}  // namespace brio::app
