#pragma once
// What the input devices did during one frame: the events in the order they
// came (pointer, wheel, touch, keys, typed text) and the state after them.
// The window host fills it before each frame; the UI's input source reads it.
// Positions are screen pixels from the top-left corner, y down.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace engine {

enum class DeviceEventType {
    PointerMove,
    PointerDown,
    PointerUp,
    PointerLeave,  // left the window
    Wheel,
    TouchBegan,
    TouchMoved,
    TouchEnded,
    KeyDown,
    KeyUp,
    Text,         // typed (committed) text
    Composition,  // text being composed in an input method, not yet typed
};

enum KeyModifier : uint32_t {
    kModShift = 1,
    kModControl = 2,
    kModAlt = 4,
    kModCommand = 8,
};

struct DeviceEvent {
    DeviceEventType type = DeviceEventType::PointerMove;
    Vector2 position;
    int button = 0;       // 0 left, 1 right, 2 middle, 3 and 4 the side buttons
    int clicks = 0;       // consecutive clicks as the system counts them
    int64_t touchId = 0;  // a finger, while it touches
    Vector2 wheel;        // steps: x to the right, y away from the user
    std::string key;      // key code name: "A", "Alpha1", "Return", "LeftArrow", "F5", ...
    bool repeat = false;  // a held key repeating
    std::string text;     // Text and Composition: UTF-8
    uint32_t modifiers = 0;
    bool fromTouch = false;  // a pointer event the system made from a touch
};

struct TouchPoint {
    int64_t id = 0;
    Vector2 position;
};

struct DeviceInput {
    static DeviceInput& Current();

    std::vector<DeviceEvent> events;  // this frame's, in order
    // State after this frame's events.
    Vector2 pointer;
    bool pointerInside = false;
    uint32_t buttons = 0;  // bit n: button n held
    std::vector<TouchPoint> touches;
    std::set<std::string> keysHeld;
    uint32_t modifiers = 0;
    Vector2 wheel;            // summed over the frame
    std::string text;         // typed during the frame
    std::string composition;  // the input method's text in progress

    // Starts a frame: drops the last frame's events, wheel and typed text;
    // held buttons, keys and touches carry over.
    void BeginFrame();
    // Appends an event and updates the state.
    void Add(DeviceEvent e);
    bool ButtonHeld(int button) const { return (buttons >> button) & 1u; }
    void Reset() { *this = DeviceInput{}; }
};

}  // namespace engine
