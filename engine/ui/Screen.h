#pragma once
// The screen the UI is laid out on: its size in pixels and density. The host
// sets it (a window backend on resize, `Host.SetScreen` from scripts, tests);
// canvas scalers read it. Main thread only.
#include <cstdint>

namespace engine::ui {

class Screen {
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 720;

    static int Width();
    static int Height();
    static float Dpi();
    // Sizes below 1 pixel are taken as 1.
    static void SetSize(int width, int height);
    static void SetDpi(float dpi);
    // Changes with every change of size or density.
    static uint32_t Version();
    // Back to 1280 x 720 at 96 dpi (tests).
    static void Reset();
};

}  // namespace engine::ui
