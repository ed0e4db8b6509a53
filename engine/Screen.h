#pragma once
// The screen: its size in pixels (the window's drawable size, or the
// off-screen size when headless), its density and the colour frames start
// from. The window sets it on a resize, `Host.SetScreen` from scripts, tests
// directly; the UI's canvas scalers read it and listen to `resized`. Drawing a
// frame is the renderer's (ScreenPainter). Main thread only.
#include "engine/Event.h"
#include "engine/Math.h"

namespace engine {

class Screen {
public:
    static Screen& Instance();

    int width = 1280;
    int height = 720;
    float dpi = 96;
    bool fullScreen = false;
    // The colour each frame starts from.
    Color background = Color::black();

    // New size (at least 1 x 1); raises `resized` when it changed.
    void SetResolution(int w, int h);
    Event<int, int> resized;

    // Back to defaults (tests).
    void Reset();
};

}  // namespace engine
