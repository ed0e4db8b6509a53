#include "app/window/SdlInput.h"

namespace brio::app {

namespace {

using engine::DeviceEvent;
using engine::DeviceEventType;

uint32_t Modifiers(Uint16 mod) {
    uint32_t m = 0;
    if (mod & KMOD_SHIFT) m |= engine::kModShift;
    if (mod & KMOD_CTRL) m |= engine::kModControl;
    if (mod & KMOD_ALT) m |= engine::kModAlt;
    if (mod & KMOD_GUI) m |= engine::kModCommand;
    return m;
}

int Button(Uint8 b) {
    switch (b) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        case SDL_BUTTON_X1:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

std::string KeyName(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return std::string(1, char('A' + (key - SDLK_a)));
    if (key >= SDLK_0 && key <= SDLK_9) return "Alpha" + std::to_string(key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return "F" + std::to_string(key - SDLK_F1 + 1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return "Keypad" + std::to_string(key - SDLK_KP_1 + 1);
    switch (key) {
        case SDLK_RETURN:
            return "Return";
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:  // the Android back key
            return "Escape";
        case SDLK_BACKSPACE:
            return "Backspace";
        case SDLK_TAB:
            return "Tab";
        case SDLK_SPACE:
            return "Space";
        case SDLK_DELETE:
            return "Delete";
        case SDLK_INSERT:
            return "Insert";
        case SDLK_HOME:
            return "Home";
        case SDLK_END:
            return "End";
        case SDLK_PAGEUP:
            return "PageUp";
        case SDLK_PAGEDOWN:
            return "PageDown";
        case SDLK_UP:
            return "UpArrow";
        case SDLK_DOWN:
            return "DownArrow";
        case SDLK_LEFT:
            return "LeftArrow";
        case SDLK_RIGHT:
            return "RightArrow";
        case SDLK_LSHIFT:
            return "LeftShift";
        case SDLK_RSHIFT:
            return "RightShift";
        case SDLK_LCTRL:
            return "LeftControl";
        case SDLK_RCTRL:
            return "RightControl";
        case SDLK_LALT:
            return "LeftAlt";
        case SDLK_RALT:
            return "RightAlt";
        case SDLK_LGUI:
            return "LeftCommand";
        case SDLK_RGUI:
            return "RightCommand";
        case SDLK_CAPSLOCK:
            return "CapsLock";
        case SDLK_KP_0:
            return "Keypad0";
        case SDLK_KP_ENTER:
            return "KeypadEnter";
        case SDLK_KP_PLUS:
            return "KeypadPlus";
        case SDLK_KP_MINUS:
            return "KeypadMinus";
        case SDLK_KP_MULTIPLY:
            return "KeypadMultiply";
        case SDLK_KP_DIVIDE:
            return "KeypadDivide";
        case SDLK_KP_PERIOD:
            return "KeypadPeriod";
        case SDLK_MINUS:
            return "Minus";
        case SDLK_EQUALS:
            return "Equals";
        case SDLK_COMMA:
            return "Comma";
        case SDLK_PERIOD:
            return "Period";
        case SDLK_SLASH:
            return "Slash";
        case SDLK_BACKSLASH:
            return "Backslash";
        case SDLK_SEMICOLON:
            return "Semicolon";
        case SDLK_QUOTE:
            return "Quote";
        case SDLK_LEFTBRACKET:
            return "LeftBracket";
        case SDLK_RIGHTBRACKET:
            return "RightBracket";
        case SDLK_BACKQUOTE:
            return "BackQuote";
        case SDLK_PRINTSCREEN:
            return "Print";
        case SDLK_PAUSE:
            return "Pause";
        case SDLK_MENU:
            return "Menu";
        default:
            break;
    }
    const char* name = SDL_GetKeyName(key);
    return name && *name ? name : "None";
}

std::optional<DeviceEvent> TranslateInput(const SDL_Event& e, const InputScale& s) {
    DeviceEvent d;
    switch (e.type) {
        case SDL_MOUSEMOTION:
            d.type = DeviceEventType::PointerMove;
            d.position = {float(e.motion.x) * s.x, float(e.motion.y) * s.y};
            d.fromTouch = e.motion.which == SDL_TOUCH_MOUSEID;
            d.modifiers = Modifiers(Uint16(SDL_GetModState()));
            return d;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            d.type = e.type == SDL_MOUSEBUTTONDOWN ? DeviceEventType::PointerDown
                                                   : DeviceEventType::PointerUp;
            d.position = {float(e.button.x) * s.x, float(e.button.y) * s.y};
            d.button = Button(e.button.button);
            d.clicks = e.button.clicks;
            d.fromTouch = e.button.which == SDL_TOUCH_MOUSEID;
            d.modifiers = Modifiers(Uint16(SDL_GetModState()));
            return d;
        case SDL_MOUSEWHEEL: {
            d.type = DeviceEventType::Wheel;
            float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.f : 1.f;
            d.wheel = {e.wheel.preciseX * flip, e.wheel.preciseY * flip};
            int x = 0, y = 0;
            SDL_GetMouseState(&x, &y);
            d.position = {float(x) * s.x, float(y) * s.y};
            return d;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            d.type = e.type == SDL_FINGERDOWN     ? DeviceEventType::TouchBegan
                     : e.type == SDL_FINGERMOTION ? DeviceEventType::TouchMoved
                                                  : DeviceEventType::TouchEnded;
            d.touchId = int64_t(e.tfinger.fingerId);
            d.position = {e.tfinger.x * float(s.width), e.tfinger.y * float(s.height)};
            return d;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            d.type = e.type == SDL_KEYDOWN ? DeviceEventType::KeyDown : DeviceEventType::KeyUp;
            d.key = KeyName(e.key.keysym.sym);
            d.repeat = e.key.repeat != 0;
            d.modifiers = Modifiers(e.key.keysym.mod);
            return d;
        case SDL_TEXTINPUT:
            d.type = DeviceEventType::Text;
            d.text = e.text.text;
            return d;
        case SDL_TEXTEDITING:
            d.type = DeviceEventType::Composition;
            d.text = e.edit.text;
            return d;
        case SDL_WINDOWEVENT:
            if (e.window.event != SDL_WINDOWEVENT_LEAVE) return std::nullopt;
            d.type = DeviceEventType::PointerLeave;
            return d;
        default:
            return std::nullopt;
    }
}

}  // namespace brio::app
