#pragma once
// The input source: what the host reports (pointer moves and buttons,
// touches, wheel steps, keys, typed text), queued in order and taken as one
// frame's input at the start of the next frame. The event system turns a
// frame's events into UI events; game code reads the frame's state the way
// it would on a device (`Input.GetMouseButtonDown(0)`, `Input.touchCount`).
// Positions are screen pixels, origin bottom-left, y up.
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/UIEnums.h"

namespace engine::ui {

struct InputEvent {
    enum class Kind { PointerMove, PointerDown, PointerUp, Scroll, KeyDown, KeyUp, Text, Touch };
    Kind kind = Kind::PointerMove;
    Vector2 position;  // pointer and touch events
    int button = 0;    // 0 left, 1 right, 2 middle
    Vector2 scroll;    // wheel steps; y > 0 away from the user
    KeyCode key = KeyCode::None;
    std::string text;  // typed text (UTF-8)
    int fingerId = 0;  // touches
    TouchPhase phase = TouchPhase::Began;
};

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    TouchPhase phase = TouchPhase::Began;
    int tapCount = 1;

    static void Reflect(TypeBuilder<Touch>& t);
};

class Input {
public:
    // ---- the host's side: events for the next frame, in order ----
    static void Post(InputEvent e);
    static void MoveMouse(Vector2 position);
    static void PressMouse(int button, Vector2 position);
    static void ReleaseMouse(int button, Vector2 position);
    static void Scroll(Vector2 steps);
    static void PressKey(KeyCode key);
    static void ReleaseKey(KeyCode key);
    static void TypeText(std::string text);
    static void TouchEvent(int fingerId, TouchPhase phase, Vector2 position);

    // ---- the frame's side ----
    // Takes the queued events as this frame's and updates the state (the
    // frame hook does this before the event system runs).
    static void BeginFrame();
    static const std::vector<InputEvent>& FrameEvents();

    static bool MousePresent();
    static Vector2 MousePosition();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vector2 MouseScrollDelta();
    static int TouchCount();
    static Touch GetTouch(int index);  // a default touch past the end
    static bool GetKey(KeyCode key);
    static bool GetKeyDown(KeyCode key);
    static bool GetKeyUp(KeyCode key);
    static bool Shift();
    static bool Control();
    static std::string InputString();  // text typed this frame
    static bool AnyKey();
    static bool AnyKeyDown();

    // Drops the queue and the state (tests).
    static void Reset();

    static void Reflect(TypeBuilder<Input>& t);
};

}  // namespace engine::ui
