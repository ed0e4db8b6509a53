#include "app/window/Display.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "app/window/ErrorOverlay.h"
#include "app/window/WindowHost.h"
#include "engine/Debug.h"
#include "engine/DeviceInput.h"
#include "engine/FileWrite.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/ScreenPainter.h"

namespace brio::app {

namespace fs = std::filesystem;

const char* const kDisplayHelp =
    "  --window WxH        window size (default 1280x720; also the off-screen size)\n"
    "  --fullscreen        fill the screen\n"
    "  --headless          open no window (the default when there is no display)\n"
    "  --no-vsync          do not wait for the display's refresh (vsync paces frames\n"
    "                      unless --fps is given)\n"
    "  --screenshot FILE   write the frame as PNG (JPEG for .jpg), headless too\n"
    "  --screenshot-frame N  the frame to write (default: the last one)\n"
    "  --no-overlay        Lua errors on the console only (else they show over the\n"
    "                      game and in screenshots too, until a click or Escape)\n"
    "  --renderer NAME     how the window draws: software (the default) or sdl\n"
    "                      (SDL's geometry on the window's renderer); screenshots\n"
    "                      are drawn in software either way\n";

int ParseDisplayFlag(DisplayOptions& opt, const std::string& a,
                     const std::function<const char*(const char*)>& value) {
    auto fail = [](const std::string& m) {
        std::fprintf(stderr, "brio: %s (see brio run --help)\n", m.c_str());
        return 2;
    };
    if (a == "--fullscreen") {
        opt.fullscreen = true;
    } else if (a == "--headless") {
        opt.headless = true;
    } else if (a == "--no-vsync") {
        opt.vsync = false;
    } else if (a == "--no-overlay") {
        opt.overlay = false;
    } else if (a == "--window") {
        const char* v = value("--window");
        int w = 0, h = 0;
        char extra = 0;
        if (!v || std::sscanf(v, "%dx%d%c", &w, &h, &extra) != 2 || w < 1 || h < 1 || w > 16384 ||
            h > 16384)
            return fail("--window needs a size like 1280x720");
        opt.width = w;
        opt.height = h;
        opt.sizeGiven = true;
    } else if (a == "--screenshot") {
        const char* v = value("--screenshot");
        if (!v || !*v) return fail("--screenshot needs a file");
        opt.screenshot = v;
    } else if (a == "--renderer") {
        const char* v = value("--renderer");
        const std::string name = v ? v : "";
        if (name != "software" && name != "sdl") return fail("--renderer needs software or sdl");
        opt.sdlRenderer = name == "sdl";
    } else if (a == "--screenshot-frame") {
        const char* v = value("--screenshot-frame");
        char* end = nullptr;
        long n = v ? std::strtol(v, &end, 10) : 0;
        if (!v || *end || n < 1) return fail("--screenshot-frame needs a frame number from 1");
        opt.screenshotFrame = n;
    } else {
        return 0;
    }
    return 1;
}

bool CheckDisplayOptions(const DisplayOptions& opt, std::string& error) {
    if (opt.screenshot.empty()) {
        if (opt.screenshotFrame) error = "--screenshot-frame needs --screenshot FILE";
        return !opt.screenshotFrame;
    }
    std::error_code ec;
    fs::path file = fs::absolute(opt.screenshot, ec);
    fs::path dir = file.parent_path();
    if (ec || !fs::is_directory(dir, ec)) {
        error = "cannot write the screenshot " + opt.screenshot + ": the folder " + dir.string() +
                " does not exist";
        return false;
    }
    if (fs::is_directory(file, ec)) {
        error = "cannot write the screenshot " + opt.screenshot + ": it is a folder";
        return false;
    }
    if (auto kind = engine::WriteRefusal(file, engine::WriteKind::Replace)) {
        error = "cannot write the screenshot " + opt.screenshot + ": it is " + *kind;
        return false;
    }
    if (::access(dir.c_str(), W_OK) != 0) {
        error = "cannot write the screenshot " + opt.screenshot + ": the folder " + dir.string() +
                " is not writable";
        return false;
    }
    return true;
}

Display::Display(DisplayOptions options) : m_Options(std::move(options)) {
    engine::Screen::Instance().SetResolution(m_Options.width, m_Options.height);
    if (m_Options.overlay) m_Overlay = ErrorOverlay::Install();
}

Display::~Display() {
    if (m_Overlay) m_Overlay->Uninstall();
}

void Display::Open(const std::string& title) {
    if (m_Options.headless) return;
    WindowOptions w;
    w.width = m_Options.width;
    w.height = m_Options.height;
    w.fullscreen = m_Options.fullscreen;
    w.vsync = m_Options.vsync;
    w.title = title;
    std::string reason;
    m_Window = WindowHost::Open(w, reason);
    auto& screen = engine::Screen::Instance();
    if (!m_Window) {
        // Asking for a window that cannot open is worth a warning; the usual
        // headless run is not.
        if (m_Options.sizeGiven || m_Options.fullscreen)
            engine::Debug::LogWarning("brio: " + reason + "; running headless");
        return;
    }
    engine::Debug::Log("brio: window " + std::to_string(screen.width) + "x" +
                       std::to_string(screen.height) + ", renderer " + m_Window->RendererName() +
                       (m_Options.sdlRenderer ? " (SDL geometry)" : "") +
                       (m_Window->VsyncActive() ? ", vsync" : ""));
}

bool Display::PacesFrames() const {
    return m_Window && m_Window->VsyncActive();
}

void Display::BeginFrame() {
    auto& input = engine::DeviceInput::Current();
    input.BeginFrame();
    if (!m_Window) return;
    m_Window->PumpEvents(input);
    if (m_Overlay) m_Overlay->FilterInput(input);
    m_Feed.Feed(input, engine::Screen::Instance().height);
}

void Display::EndFrame(long frame) {
    bool shotNow = !m_Options.screenshot.empty() && !m_ShotDone && m_Options.screenshotFrame &&
                   frame >= *m_Options.screenshotFrame;
    m_Presented = false;
    bool drawn = false;  // by SDL's geometry
    if (m_Window && m_Options.sdlRenderer && !m_SdlFailed) {
        auto& screen = engine::Screen::Instance();
        engine::ScreenDraw::Instance().Build(m_List);
        const auto& changed =
            m_ListDamage.Update(m_List, screen.width, screen.height, screen.background);
        drawn = true;
        if (!changed.empty() || m_Window->DrawnLost()) {
            drawn = m_Presented = m_Window->Draw(m_List, changed);
        } else if (m_Window->NeedsShowing()) {
            m_Window->ShowAgain();
            m_Presented = true;
        }
        if (!drawn) {
            m_SdlFailed = true;
            engine::Debug::LogWarning("brio: the window cannot draw through SDL (" +
                                      m_Window->DrawError() + "); it draws in software");
        }
    }
    if (m_Window && !drawn) {
        // The window's frame is kept: only what changed is drawn and uploaded.
        const auto& changed = engine::ScreenPainter::Instance().Update(m_Frame);
        m_Drawn = true;
        if (!changed.empty() || m_Window->PresentedLost()) {
            m_Window->Present(m_Frame, changed);
            m_Presented = true;
        } else if (m_Window->NeedsShowing()) {
            m_Window->ShowAgain();
            m_Presented = true;
        }
    } else if (shotNow) {
        engine::ScreenPainter::Instance().Paint(m_Frame);
        m_Drawn = true;
    }
    if (shotNow) WriteScreenshot();
    // Presenting would have waited for the display's refresh: so does a frame
    // that presents nothing, rather than run the next one at once.
    if (m_Window && !m_Presented && PacesFrames())
        std::this_thread::sleep_until(m_FrameEnd + m_Window->RefreshPeriod());
    m_FrameEnd = std::chrono::steady_clock::now();
}

void Display::KeepAlive() {
    if (!m_Window) return;
    // The window's events wait in SDL's queue for the next frame, so no script
    // hears of focus or input while one is stopped; closing the window asks to quit.
    SDL_PumpEvents();
    SDL_Event quit;
    if (SDL_PeepEvents(&quit, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0)
        engine::Platform::Instance().Quit();
    const auto now = std::chrono::steady_clock::now();
    if (now - m_LastKept > std::chrono::milliseconds(100)) {
        m_LastKept = now;
        m_Window->ShowAgain();
    }
}

void Display::WriteScreenshot() {
    m_ShotDone = true;
    std::string error;
    if (!m_Frame.WriteFile(m_Options.screenshot, error)) {
        m_ShotFailed = true;
        engine::Debug::LogError("brio: screenshot not written: " + error);
        return;
    }
    engine::Debug::Log("brio: screenshot " + m_Options.screenshot + " (" +
                       std::to_string(m_Frame.Width()) + "x" + std::to_string(m_Frame.Height()) +
                       ")");
}

bool Display::Finish() {
    if (!m_Options.screenshot.empty() && !m_ShotDone) {
        if (m_Options.screenshotFrame)
            engine::Debug::LogWarning("brio: the run ended before frame " +
                                      std::to_string(*m_Options.screenshotFrame) +
                                      "; the screenshot shows the last frame");
        // The last frame drawn, or, headless, the screen as it is now.
        if (!m_Drawn) engine::ScreenPainter::Instance().Paint(m_Frame);
        WriteScreenshot();
    }
    return !m_ShotFailed;
}

}  // namespace brio::app
