#pragma once
// The UI's per-frame work, run from a frame hook at the start of each frame
// (before anything else sees the frame's input): the input source takes the
// frame's events, the layout catches up, the event system delivers events.
// The hook is installed on first need (a canvas enabled, input posted) and
// again after the world was reset.
namespace engine::ui {

class UIFrame {
public:
    static void EnsureHooked();
    // One frame's work (the hook's body).
    static void Run();
};

}  // namespace engine::ui
