/*
 * Holds the one process-wide input state and turns queued host events into per-frame answers. The
 * host's calls build an InputEvent and hand it to Post, which only queues it; what the getters
 * return does not change until BeginFrame takes the queue and replays it in order. BeginFrame
 * first clears what lasts one frame (edges, scroll, typed text) and keeps what persists (held
 * buttons and keys, live touches, the pointer). It must therefore run once a frame, before the
 * getters or FrameEvents are read.
 */
#include "engine/ui/Input.h"

#include <algorithm>
#include <set>

#include "engine/ui/UIFrame.h"

namespace engine::ui {

namespace {

// `pending` collects events for the next frame and `frame` holds those of the current one. `held`
// and `keys` persist between frames; the down and up members record changes within one frame.
struct State {
    std::vector<InputEvent> pending;
    std::vector<InputEvent> frame;
    bool mousePresent = false;
    Vector2 mouse;
    bool held[3] = {false, false, false};
    bool down[3] = {false, false, false};
    bool up[3] = {false, false, false};
    Vector2 scroll;
    std::set<KeyCode> keys, keysDown, keysUp;
    std::string typed;
    std::vector<Touch> touches;
    Vector2 lastPosted;  // the pointer where the queued events leave it
};
State& S() {
    static State s;
    return s;
}

// Guards the three-element arrays; an event with another button number still moves the pointer.
bool ValidButton(int b) {
    return b >= 0 && b < 3;
}

}  // namespace

// lastPosted follows the pointer at posting time, ahead of `mouse`, which waits for BeginFrame. At
// 4096 queued events the oldest one gives way to the new one, and the order of the rest is kept.
void Input::Post(InputEvent e) {
    if (e.kind == InputEvent::Kind::PointerMove || e.kind == InputEvent::Kind::PointerDown ||
        e.kind == InputEvent::Kind::PointerUp)
        S().lastPosted = e.position;
    // A host that never runs frames must not grow the queue without end.
    if (S().pending.size() >= 4096) S().pending.erase(S().pending.begin());
    S().pending.push_back(std::move(e));
    UIFrame::EnsureHooked();
}

void Input::MoveMouse(Vector2 p) {
    InputEvent e;
    e.kind = InputEvent::Kind::PointerMove;
    e.position = p;
    Post(std::move(e));
}

void Input::PressMouse(int button, Vector2 p) {
    InputEvent e;
    e.kind = InputEvent::Kind::PointerDown;
    e.button = button;
    e.position = p;
    Post(std::move(e));
}

void Input::ReleaseMouse(int button, Vector2 p) {
    InputEvent e;
    e.kind = InputEvent::Kind::PointerUp;
    e.button = button;
    e.position = p;
    Post(std::move(e));
}

// Wheel events come without a position, so they take the one the queued events lead to. After
// MoveMouse to (10, 20), a Scroll posted before the next frame carries (10, 20) even though
// MousePosition still gives the old point.
void Input::Scroll(Vector2 steps) {
    InputEvent e;
    e.kind = InputEvent::Kind::Scroll;
    e.scroll = steps;
    e.position = S().lastPosted;
    Post(std::move(e));
}

void Input::PressKey(KeyCode key) {
    InputEvent e;
    e.kind = InputEvent::Kind::KeyDown;
    e.key = key;
    Post(std::move(e));
}

void Input::ReleaseKey(KeyCode key) {
    InputEvent e;
    e.kind = InputEvent::Kind::KeyUp;
    e.key = key;
    Post(std::move(e));
}

void Input::TypeText(std::string text) {
    InputEvent e;
    e.kind = InputEvent::Kind::Text;
    e.text = std::move(text);
    Post(std::move(e));
}

void Input::TouchEvent(int fingerId, TouchPhase phase, Vector2 position) {
    InputEvent e;
    e.kind = InputEvent::Kind::Touch;
    e.fingerId = fingerId;
    e.phase = phase;
    e.position = position;
    Post(std::move(e));
}

void Input::BeginFrame() {
    State& s = S();
    // Taking the queue whole leaves events posted from now on for the next frame; clear() makes
    // the moved-from vector certainly empty.
    s.frame = std::move(s.pending);
    s.pending.clear();
    for (int b = 0; b < 3; ++b) s.down[b] = s.up[b] = false;
    s.keysDown.clear();
    s.keysUp.clear();
    s.scroll = {};
    s.typed.clear();
    // Ended touches go; the others stand still unless an event moves them.
    std::erase_if(s.touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    for (auto& t : s.touches) {
        t.phase = TouchPhase::Stationary;
        t.deltaPosition = {};
    }
    for (const auto& e : s.frame) {
        switch (e.kind) {
            case InputEvent::Kind::PointerMove:
                s.mousePresent = true;
                s.mouse = e.position;
                break;
            case InputEvent::Kind::PointerDown:
                s.mousePresent = true;
                s.mouse = e.position;
                if (ValidButton(e.button)) {
                    // Down is set only on a change from released to held, so a repeated press
                    // gives no second edge. A press and release queued for one frame leave down
                    // and up both true and held false, so a quick click is not lost.
                    if (!s.held[e.button]) s.down[e.button] = true;
                    s.held[e.button] = true;
                }
                break;
            case InputEvent::Kind::PointerUp:
                s.mousePresent = true;
                s.mouse = e.position;
                if (ValidButton(e.button)) {
                    if (s.held[e.button]) s.up[e.button] = true;
                    s.held[e.button] = false;
                }
                break;
            case InputEvent::Kind::Scroll:
                s.scroll = s.scroll + e.scroll;
                break;
            case InputEvent::Kind::KeyDown:
                // Key repeats from the host set no new edge while the key is held, but they stay
                // in FrameEvents for readers that want them.
                if (!s.keys.count(e.key)) s.keysDown.insert(e.key);
                s.keys.insert(e.key);
                break;
            case InputEvent::Kind::KeyUp:
                if (s.keys.count(e.key)) s.keysUp.insert(e.key);
                s.keys.erase(e.key);
                break;
            case InputEvent::Kind::Text:
                s.typed += e.text;
                break;
            case InputEvent::Kind::Touch: {
                auto it = std::find_if(s.touches.begin(), s.touches.end(),
                                       [&](const Touch& t) { return t.fingerId == e.fingerId; });
                // A finger already in the list is restarted in place, which keeps finger ids
                // unique.
                if (e.phase == TouchPhase::Began) {
                    if (it == s.touches.end()) {
                        s.touches.push_back({e.fingerId, e.position, {}, TouchPhase::Began, 1});
                    } else {
                        it->position = e.position;
                        it->phase = TouchPhase::Began;
                    }
                } else if (it != s.touches.end()) {
                    // Moves within one frame are summed: a touch that begins at x 10 and moves to
                    // 14 and then 20 reports a delta of 10, still as Began. Events for an unknown
                    // finger other than Began are dropped.
                    it->deltaPosition = it->deltaPosition + (e.position - it->position);
                    it->position = e.position;
                    // A touch that began this frame keeps saying so unless it ended.
                    if (it->phase != TouchPhase::Began || e.phase == TouchPhase::Ended ||
                        e.phase == TouchPhase::Canceled)
                        it->phase = e.phase;
                }
                break;
            }
        }
    }
}

// The reference is to live state; the next BeginFrame replaces its contents, so copy events that
// must last longer.
const std::vector<InputEvent>& Input::FrameEvents() {
    return S().frame;
}

bool Input::MousePresent() {
    return S().mousePresent;
}
Vector2 Input::MousePosition() {
    return S().mouse;
}
bool Input::GetMouseButton(int b) {
    return ValidButton(b) && S().held[b];
}
bool Input::GetMouseButtonDown(int b) {
    return ValidButton(b) && S().down[b];
}
bool Input::GetMouseButtonUp(int b) {
    return ValidButton(b) && S().up[b];
}
Vector2 Input::MouseScrollDelta() {
    return S().scroll;
}
int Input::TouchCount() {
    return static_cast<int>(S().touches.size());
}
// A default touch looks like finger 0 just beginning, so compare the index with TouchCount first.
Touch Input::GetTouch(int index) {
    if (index < 0 || index >= TouchCount()) return {};
    return S().touches[static_cast<size_t>(index)];
}
bool Input::GetKey(KeyCode k) {
    return S().keys.count(k) > 0;
}
bool Input::GetKeyDown(KeyCode k) {
    return S().keysDown.count(k) > 0;
}
bool Input::GetKeyUp(KeyCode k) {
    return S().keysUp.count(k) > 0;
}
bool Input::Shift() {
    return GetKey(KeyCode::LeftShift) || GetKey(KeyCode::RightShift);
}
bool Input::Control() {
    return GetKey(KeyCode::LeftControl) || GetKey(KeyCode::RightControl);
}
std::string Input::InputString() {
    return S().typed;
}
// Mouse buttons count as keys here; touches do not.
bool Input::AnyKey() {
    return !S().keys.empty() || S().held[0] || S().held[1] || S().held[2];
}
bool Input::AnyKeyDown() {
    return !S().keysDown.empty() || S().down[0] || S().down[1] || S().down[2];
}

// Held keys and touches go along with the queue, so releasing a key pressed before the reset sets
// no up edge.
void Input::Reset() {
    S() = State{};
}

void Touch::Reflect(TypeBuilder<Touch>& t) {
    t.Name("Touch")
        .Field("fingerId", &Touch::fingerId)
        .Field("position", &Touch::position)
        .Field("deltaPosition", &Touch::deltaPosition)
        .Field("phase", &Touch::phase)
        .Field("tapCount", &Touch::tapCount);
}

void Input::Reflect(TypeBuilder<Input>& t) {
    t.Name("Input")
        .StaticProperty("mousePresent", [] { return Input::MousePresent(); })
        .StaticProperty("mousePosition", [] { return Input::MousePosition(); })
        .StaticProperty("mouseScrollDelta", [] { return Input::MouseScrollDelta(); })
        .StaticProperty("touchCount", [] { return Input::TouchCount(); })
        .StaticProperty("inputString", [] { return Input::InputString(); })
        .StaticProperty("anyKey", [] { return Input::AnyKey(); })
        .StaticProperty("anyKeyDown", [] { return Input::AnyKeyDown(); })
        .Method("GetMouseButton", [](int b) { return Input::GetMouseButton(b); })
        .Method("GetMouseButtonDown", [](int b) { return Input::GetMouseButtonDown(b); })
        .Method("GetMouseButtonUp", [](int b) { return Input::GetMouseButtonUp(b); })
        .Method("GetTouch", [](int i) { return Input::GetTouch(i); })
        .Method("GetKey", [](KeyCode k) { return Input::GetKey(k); })
        .Method("GetKeyDown", [](KeyCode k) { return Input::GetKeyDown(k); })
        .Method("GetKeyUp", [](KeyCode k) { return Input::GetKeyUp(k); });
}

}  // namespace engine::ui
