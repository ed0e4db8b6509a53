#include "app/window/UIInputFeed.h"

#include "engine/DeviceInput.h"
#include "engine/ui/Input.h"

namespace brio::app {

namespace {

using engine::DeviceEventType;
using engine::ui::Input;

int FreeFinger(const std::map<int64_t, int>& fingers) {
    for (int id = 0;; ++id) {
        bool used = false;
        for (const auto& [touch, finger] : fingers) used = used || finger == id;
        if (!used) return id;
    }
}

}  // namespace

void UIInputFeed::Feed(const engine::DeviceInput& input, int screenHeight) {
    for (const engine::DeviceEvent& e : input.events) {
        engine::Vector2 p{e.position.x, float(screenHeight) - e.position.y};
        switch (e.type) {
            case DeviceEventType::PointerMove:
                if (!e.fromTouch) Input::MoveMouse(p);
                break;
            case DeviceEventType::PointerDown:
            case DeviceEventType::PointerUp:
                if (e.fromTouch || e.button < 0 || e.button > 2) break;
                if (e.type == DeviceEventType::PointerDown)
                    Input::PressMouse(e.button, p);
                else
                    Input::ReleaseMouse(e.button, p);
                break;
            case DeviceEventType::Wheel:
                Input::Scroll(e.wheel);
                break;
            case DeviceEventType::TouchBegan: {
                auto it = m_Fingers.find(e.touchId);
                if (it == m_Fingers.end())
                    it = m_Fingers.emplace(e.touchId, FreeFinger(m_Fingers)).first;
                Input::TouchEvent(it->second, engine::ui::TouchPhase::Began, p);
                break;
            }
            case DeviceEventType::TouchMoved:
            case DeviceEventType::TouchEnded: {
                auto it = m_Fingers.find(e.touchId);
                if (it == m_Fingers.end()) break;  // began before the window saw it
                bool ended = e.type == DeviceEventType::TouchEnded;
                Input::TouchEvent(
                    it->second,
                    ended ? engine::ui::TouchPhase::Ended : engine::ui::TouchPhase::Moved, p);
                if (ended) m_Fingers.erase(it);
                break;
            }
            case DeviceEventType::KeyDown:
            case DeviceEventType::KeyUp: {
                // A held key's repeats go on as presses: text fields repeat them,
                // GetKeyDown does not (the key is still held).
                engine::ui::KeyCode key = engine::ui::ParseKeyCode(e.key);
                if (key == engine::ui::KeyCode::None) break;
                if (e.type == DeviceEventType::KeyDown)
                    Input::PressKey(key);
                else
                    Input::ReleaseKey(key);
                break;
            }
            case DeviceEventType::Text:
                if (!e.text.empty()) Input::TypeText(e.text);
                break;
            case DeviceEventType::PointerLeave:
            case DeviceEventType::Composition:
                break;
        }
    }
}

}  // namespace brio::app
