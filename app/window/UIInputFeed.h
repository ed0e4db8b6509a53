#pragma once
// The input devices of one frame as the UI's input source: the one place
// where engine::DeviceInput (what the window saw, y down) becomes
// engine::ui::Input (what the event system and scripts read, y up), so a real
// mouse, wheel, touch screen, keyboard and input method reach the UI exactly
// as `Host.Click`, `Host.Drag` and `Host.Type` do.
#include <cstdint>
#include <map>

namespace engine {
struct DeviceInput;
}

namespace brio::app {

class UIInputFeed {
public:
    // Posts the frame's device events, in order, for the UI's next frame;
    // `screenHeight` turns their y-down positions into y-up ones. Pointer
    // events the system made from touches are left out (the touches come
    // themselves), as are side buttons, keys the UI does not know and text
    // still being composed.
    void Feed(const engine::DeviceInput& input, int screenHeight);

private:
    // The system's touch ids as the small finger ids scripts see (0, 1, ...).
    std::map<int64_t, int> m_Fingers;
};

}  // namespace brio::app
