#include "engine/Screen.h"

#include <algorithm>

namespace engine {

Screen& Screen::Instance() {
    static Screen screen;
    return screen;
}

void Screen::SetResolution(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    if (w == width && h == height) return;
    width = w;
    height = h;
    resized.Raise(w, h);
}

void Screen::Reset() {
    width = 1280;
    height = 720;
    dpi = 96;
    fullScreen = false;
    background = Color::black();
    resized.Clear();
}

}  // namespace engine
