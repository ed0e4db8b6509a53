#include "engine/ui/Screen.h"

#include <algorithm>
#include <cmath>

#include "engine/Screen.h"

namespace engine::ui {

// The size and density are engine::Screen's (the window's, or the off-screen
// size), so there is one screen; the version follows its changes.
namespace {
struct Seen {
    int width = 0, height = 0;
    float dpi = 0;
    uint32_t version = 1;
};
Seen& S() {
    static Seen s;
    return s;
}
::engine::Screen& Device() {
    return ::engine::Screen::Instance();
}
}  // namespace

int Screen::Width() {
    return Device().width;
}
int Screen::Height() {
    return Device().height;
}
float Screen::Dpi() {
    return Device().dpi;
}
void Screen::SetSize(int width, int height) {
    Device().SetResolution(std::max(width, 1), std::max(height, 1));
}
void Screen::SetDpi(float dpi) {
    if (!std::isfinite(dpi) || dpi <= 0) return;
    Device().dpi = dpi;
}
uint32_t Screen::Version() {
    Seen& s = S();
    const auto& d = Device();
    if (d.width != s.width || d.height != s.height || d.dpi != s.dpi) {
        s.width = d.width;
        s.height = d.height;
        s.dpi = d.dpi;
        ++s.version;
    }
    return s.version;
}
void Screen::Reset() {
    SetSize(kDefaultWidth, kDefaultHeight);
    Device().dpi = 96;
    Version();
}

}  // namespace engine::ui
