/*
 * Folds device events into the current input state while keeping the events themselves in arrival
 * order. The host calls BeginFrame, then Add for each event; readers afterwards see both the list
 * and the state it led to.
 */
#include "engine/DeviceInput.h"

#include <algorithm>

namespace engine {

DeviceInput& DeviceInput::Current() {
    static DeviceInput input;
    return input;
}

// The composition is left alone, since text in an input method can stay unfinished over many
// frames.
void DeviceInput::BeginFrame() {
    events.clear();
    wheel = {};
    text.clear();
}

void DeviceInput::Add(DeviceEvent e) {
    using T = DeviceEventType;
    switch (e.type) {
        case T::PointerMove:
            pointer = e.position;
            pointerInside = true;
            break;
        case T::PointerDown:
            pointer = e.position;
            pointerInside = true;
            // The range check keeps the shift within the 32-bit mask; button 2 sets the value 4.
            if (e.button >= 0 && e.button < 32) buttons |= 1u << e.button;
            break;
        // Leaves pointerInside as it was, so a release alone does not mark the pointer as inside.
        case T::PointerUp:
            pointer = e.position;
            if (e.button >= 0 && e.button < 32) buttons &= ~(1u << e.button);
            break;
        case T::PointerLeave:
            pointerInside = false;
            break;
        case T::Wheel:
            wheel = wheel + e.wheel;
            break;
        // A move for an unknown id adds the touch, so a finger whose start was not seen is still
        // tracked.
        case T::TouchBegan:
        case T::TouchMoved: {
            auto it = std::find_if(touches.begin(), touches.end(),
                                   [&](const TouchPoint& t) { return t.id == e.touchId; });
            if (it == touches.end())
                touches.push_back({e.touchId, e.position});
            else
                it->position = e.position;
            break;
        }
        case T::TouchEnded:
            std::erase_if(touches, [&](const TouchPoint& t) { return t.id == e.touchId; });
            break;
        case T::KeyDown:
            keysHeld.insert(e.key);
            modifiers = e.modifiers;
            break;
        case T::KeyUp:
            keysHeld.erase(e.key);
            modifiers = e.modifiers;
            break;
        case T::Text:
            text += e.text;
            // Committed text ends the composition it came from.
            composition.clear();
            break;
        case T::Composition:
            composition = e.text;
            break;
    }
    // Comes last because the move empties the strings read above.
    events.push_back(std::move(e));
}

}  // namespace engine
