/*
 * Holds one process-wide screen state behind static calls; a setter that really changes it raises
 * the version, so readers can tell that they must recompute.
 */
#include "engine/ui/Screen.h"

#include <algorithm>
#include <cmath>

namespace engine::ui {

namespace {
struct State {
    int width = Screen::kDefaultWidth;
    int height = Screen::kDefaultHeight;
    float dpi = 96;
    uint32_t version = 1;
};
State& S() {
    static State s;
    return s;
}
}  // namespace

int Screen::Width() {
    return S().width;
}
int Screen::Height() {
    return S().height;
}
float Screen::Dpi() {
    return S().dpi;
}
void Screen::SetSize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == S().width && height == S().height) return;
    S().width = width;
    S().height = height;
    ++S().version;
}
void Screen::SetDpi(float dpi) {
    if (!std::isfinite(dpi) || dpi <= 0 || dpi == S().dpi) return;
    S().dpi = dpi;
    ++S().version;
}
uint32_t Screen::Version() {
    return S().version;
}
void Screen::Reset() {
    // The version carries on from its old value instead of going back to 1, so a reader that
    // remembers it still notices the reset.
    uint32_t v = S().version + 1;
    S() = State{};
    S().version = v;
}

}  // namespace engine::ui
