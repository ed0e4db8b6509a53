#pragma once
// The desktop window (SDL2): shows software frames through an SDL texture, or
// draws the screen's draw lists through SDL's geometry (SDL's accelerated
// renderer when the machine has one, its software renderer otherwise), and
// turns window events into the engine's: input into
// engine::DeviceInput, size changes into engine::Screen, focus and minimising
// into the world's focus and pause events, closing into a quit request.
#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace engine {
class DrawList;
class FrameBuffer;
struct DeviceInput;
struct Image;
struct IntRect;
}  // namespace engine

namespace brio::app {

class SdlRenderer;

struct WindowOptions {
    int width = 1280, height = 720;
    bool fullscreen = false;  // the desktop's resolution
    bool vsync = true;
    std::string title = "Brio";
};

class WindowHost {
public:
    // Null with `reason` set when no window can be opened (no display).
    static std::unique_ptr<WindowHost> Open(const WindowOptions& options, std::string& reason);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Handles every pending SDL event.
    void PumpEvents(engine::DeviceInput& input);
    // Handles one event (PumpEvents' body).
    void HandleEvent(const SDL_Event& e, engine::DeviceInput& input);
    // Shows a frame, stretched to the window when their sizes differ.
    void Present(const engine::FrameBuffer& frame);
    // Shows a frame of which only `changed` differs from the frame presented
    // before: only those rectangles are uploaded (all of it when the size is new).
    void Present(const engine::FrameBuffer& frame, std::span<const engine::IntRect> changed);
    // Draws a draw list at the window's drawable size through SDL's geometry
    // and shows it. False, showing nothing new, when SDL cannot draw it
    // (`DrawError()` says why); software frames can still be presented.
    bool Draw(const engine::DrawList& list);
    // The same where the list drawn before differs only inside `changed`:
    // only those rectangles are drawn again (all of it the first time, after a
    // resize or once the renderer lost its targets).
    bool Draw(const engine::DrawList& list, std::span<const engine::IntRect> changed);
    const std::string& DrawError() const { return m_DrawError; }
    // Shows the last frame (presented or drawn) again.
    void ShowAgain();
    // True when the window lost what it showed (uncovered, restored) and the
    // last frame must be shown again though nothing changed.
    bool NeedsShowing() const { return m_NeedsShowing; }
    // True when what Draw drew is gone (the renderer lost its targets): the
    // next Draw draws all of it; Present uploads all of a frame after the
    // renderer lost its textures.
    bool DrawnLost() const { return m_TargetLost; }
    bool PresentedLost() const { return m_TextureLost; }
    // The display's refresh period (1/60 s when it does not say).
    std::chrono::nanoseconds RefreshPeriod() const { return m_Refresh; }
    // Frames shown, and pixels uploaded by the last Present.
    uint64_t Shown() const { return m_Shows; }
    size_t LastUpload() const { return m_Uploaded; }
    // What the window shows (the last frame, as the renderer drew it), at the
    // window's drawable size. False when it cannot be read.
    bool ReadPixels(engine::Image& out);

    bool VsyncActive() const { return m_Vsync; }
    const std::string& RendererName() const { return m_RendererName; }
    SDL_Window* Window() const { return m_Window; }

private:
    WindowHost() = default;
    void UpdateScreenSize();
    void UpdatePause();

    SDL_Window* m_Window = nullptr;
    SDL_Renderer* m_Renderer = nullptr;
    SDL_Texture* m_Texture = nullptr;  // software frames
    int m_TextureW = 0, m_TextureH = 0;
    std::unique_ptr<SdlRenderer> m_Geometry;
    SDL_Texture* m_Target = nullptr;  // drawn frames
    int m_TargetW = 0, m_TargetH = 0;
    SDL_Texture* m_Shown = nullptr;  // which of the two holds the last frame
    std::string m_DrawError;
    bool m_NeedsShowing = false;
    bool m_TargetLost = true;    // m_Target must be drawn whole
    bool m_TextureLost = false;  // m_Texture must be uploaded whole
    std::chrono::nanoseconds m_Refresh{16'666'667};
    uint64_t m_Shows = 0;
    size_t m_Uploaded = 0;
    bool m_Vsync = false;
    std::string m_RendererName;
    bool m_Focused = true, m_Minimized = false;
};

}  // namespace brio::app
