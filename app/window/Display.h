#pragma once
// What `brio run` shows: a window when a display is there (or none with
// --headless), the frames drawn into it (in software, or with --renderer sdl
// the screen's draw list through SDL's geometry), and the screenshot asked
// for with --screenshot, always drawn in software.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/window/UIInputFeed.h"
#include "engine/draw/Damage.h"
#include "engine/draw/DrawList.h"
#include "engine/render/FrameBuffer.h"

namespace brio::app {

class ErrorOverlay;
class WindowHost;

struct DisplayOptions {
    int width = 1280, height = 720;
    bool sizeGiven = false;
    bool fullscreen = false;
    bool headless = false;
    bool vsync = true;
    bool overlay = true;                  // Lua errors shown over the game
    bool sdlRenderer = false;             // the window draws through SDL's geometry
    std::string screenshot;               // file to write; empty: none
    std::optional<long> screenshotFrame;  // after this frame; unset: the last one
};

// The flags' help lines.
extern const char* const kDisplayHelp;

// Handles one display flag: 1 consumed, 0 not one, 2 usage error (printed).
int ParseDisplayFlag(DisplayOptions& opt, const std::string& arg,
                     const std::function<const char*(const char*)>& value);
// Checks the options before the run (the screenshot's folder is writable).
bool CheckDisplayOptions(const DisplayOptions& opt, std::string& error);

class Display {
public:
    // Installs the error overlay (unless turned off): make the display after
    // the UI's renderer, so that the overlay draws over it.
    explicit Display(DisplayOptions options);
    ~Display();

    // Opens the window unless headless or no display is there (logged).
    void Open(const std::string& title);
    bool HasWindow() const { return m_Window != nullptr; }
    // True when presenting waits for the display's refresh.
    bool PacesFrames() const;
    WindowHost* Window() const { return m_Window.get(); }
    ErrorOverlay* Overlay() const { return m_Overlay.get(); }

    // Before a frame: the window's events into the screen, the world, the
    // device input and (but for what the error overlay takes) the UI's input
    // source.
    void BeginFrame();
    // After frame `frame` (1 for the first): draws and presents in the
    // window what changed (nothing when nothing visible did), and writes the
    // screenshot when this is its frame. When presenting waits for the
    // display's refresh, a frame that presents nothing waits as long.
    void EndFrame(long frame);
    // Whether the last EndFrame showed the window something new.
    bool Presented() const { return m_Presented; }
    // While a script is stopped in the debugger: the window stays responsive
    // (its events wait for the next frame; closing it asks to quit) and shows
    // the last frame again.
    void KeepAlive();
    // After the run: the screenshot not written yet is written now. False
    // when a screenshot could not be written (logged).
    bool Finish();

private:
    void WriteScreenshot();

    DisplayOptions m_Options;
    std::unique_ptr<WindowHost> m_Window;
    std::shared_ptr<ErrorOverlay> m_Overlay;
    UIInputFeed m_Feed;
    engine::FrameBuffer m_Frame;
    bool m_Drawn = false;  // m_Frame holds the last frame
    engine::DrawList m_List;
    engine::DamageTracker m_ListDamage;  // of the lists SDL draws
    bool m_SdlFailed = false;            // SDL could not draw: the window shows software frames
    bool m_Presented = false;
    std::chrono::steady_clock::time_point m_FrameEnd{};
    std::chrono::steady_clock::time_point m_LastKept{};
    bool m_ShotDone = false, m_ShotFailed = false;
};

}  // namespace brio::app
