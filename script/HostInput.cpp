// `brio script` drives the UI through the same input source the desktop
// host fills: each call queues the input and runs the frames it takes, so
// the UI's callbacks have run when it returns.
//
//   Host.SetScreen(w, h)                  the screen size the canvas scalers see
//   Host.PointerMove(x, y)                1 frame
//   Host.PointerDown(x, y [, button])     1 frame (button 0 left, 1 right, 2 middle)
//   Host.PointerUp(x, y [, button])       1 frame
//   Host.Click(x, y [, count])            count clicks, 2 frames each (within the double-click
//   time) Host.Drag(x0, y0, x1, y1 [, frames])  press, `frames` moves (10), release Host.Scroll(x,
//   y, dy)                 wheel steps at (x, y); dy > 0 away from the user Host.Key(name) press
//   and release ("Return", "a", "ctrl+a", "shift+End") Host.Type(text)                       typed
//   text, 1 frame
//
// Positions are screen pixels from the bottom-left corner, y up.
#include "script/HostInput.h"

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/ui/Input.h"
#include "script/HostWait.h"
#include "script/LuaState.h"

namespace brio::lua {

namespace {

using engine::Vector2;
using engine::ui::Input;
using engine::ui::KeyCode;

constexpr double kFrame = 1.0 / 60.0;
constexpr int kMaxScreenSide = 16384;

// Runs n frames of 1/60 s; false when the script is being stopped.
bool Frames(lua_State* L, int n) noexcept {
    LuaState* s = LuaState::From(L);
    try {
        LuaState::TopLevelScope scope(*s);
        for (int i = 0; i < n; ++i) {
            if (s->IsAborting() || engine::Platform::Instance().QuitRequested()) return false;
            engine::World::Instance().RunFrame(kFrame);
        }
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
    }
    return true;
}

// Raises "Host.<fn>: <message>" when the condition fails.
void Check(lua_State* L, bool ok, const char* fn, const char* message) {
    if (!ok) luaL_error(L, "Host.%s: %s", fn, message);
}

double Number(lua_State* L, int at, const char* fn, const char* what) {
    int isNumber = 0;
    double v = lua_tonumberx(L, at, &isNumber);
    if (!isNumber)
        luaL_error(L, "Host.%s: %s must be a number, not %s", fn, what, luaL_typename(L, at));
    if (!std::isfinite(v)) luaL_error(L, "Host.%s: %s must be finite", fn, what);
    return v;
}

Vector2 Point(lua_State* L, int at, const char* fn) {
    double x = Number(L, at, fn, "x"), y = Number(L, at + 1, fn, "y");
    return {static_cast<float>(x), static_cast<float>(y)};
}

int Button(lua_State* L, int at, const char* fn) {
    double b = lua_isnoneornil(L, at) ? 0 : Number(L, at, fn, "the button");
    Check(L, b == 0 || b == 1 || b == 2, fn, "the button is 0 (left), 1 (right) or 2 (middle)");
    return static_cast<int>(b);
}

double Count(lua_State* L, int at, double def, const char* fn, const char* what) {
    double v = lua_isnoneornil(L, at) ? def : Number(L, at, fn, what);
    Check(L, v == std::floor(v), fn, "counts are whole numbers");
    return v;
}

int SetScreen(lua_State* L) {
    double w = Count(L, 1, 0, "SetScreen", "the width");
    double h = Count(L, 2, 0, "SetScreen", "the height");
    Check(L, w > 0 && w <= kMaxScreenSide, "SetScreen", "the width must be 1 to 16384 pixels");
    Check(L, h > 0 && h <= kMaxScreenSide, "SetScreen", "the height must be 1 to 16384 pixels");
    engine::Screen::Instance().SetResolution(static_cast<int>(w), static_cast<int>(h));
    return 0;
}

int PointerMove(lua_State* L) {
    CheckOutsideFrames(L, "PointerMove");
    Vector2 p = Point(L, 1, "PointerMove");
    Input::MoveMouse(p);
    Frames(L, 1);
    return 0;
}

int PointerDown(lua_State* L) {
    CheckOutsideFrames(L, "PointerDown");
    Vector2 p = Point(L, 1, "PointerDown");
    int b = Button(L, 3, "PointerDown");
    Input::PressMouse(b, p);
    Frames(L, 1);
    return 0;
}

int PointerUp(lua_State* L) {
    CheckOutsideFrames(L, "PointerUp");
    Vector2 p = Point(L, 1, "PointerUp");
    int b = Button(L, 3, "PointerUp");
    Input::ReleaseMouse(b, p);
    Frames(L, 1);
    return 0;
}

int Click(lua_State* L) {
    CheckOutsideFrames(L, "Click");
    Vector2 p = Point(L, 1, "Click");
    double count = Count(L, 3, 1, "Click", "the click count");
    Check(L, count >= 1 && count <= 10, "Click", "the click count must be 1 to 10");
    for (int i = 0; i < static_cast<int>(count); ++i) {
        Input::PressMouse(0, p);
        if (!Frames(L, 1)) break;
        Input::ReleaseMouse(0, p);
        if (!Frames(L, 1)) break;
    }
    return 0;
}

int Drag(lua_State* L) {
    CheckOutsideFrames(L, "Drag");
    Vector2 a = Point(L, 1, "Drag"), b = Point(L, 3, "Drag");
    double frames = Count(L, 5, 10, "Drag", "the frame count");
    Check(L, frames >= 1 && frames <= 10000, "Drag", "the frame count must be 1 to 10000");
    int steps = static_cast<int>(frames);
    Input::PressMouse(0, a);
    bool going = Frames(L, 1);
    for (int i = 1; going && i <= steps; ++i) {
        float k = static_cast<float>(i) / static_cast<float>(steps);
        Input::MoveMouse({a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k});
        going = Frames(L, 1);
    }
    Input::ReleaseMouse(0, b);
    if (going) Frames(L, 1);
    return 0;
}

int Scroll(lua_State* L) {
    CheckOutsideFrames(L, "Scroll");
    Vector2 p = Point(L, 1, "Scroll");
    double dy = Number(L, 3, "Scroll", "the scroll steps");
    Input::MoveMouse(p);
    Input::Scroll({0, static_cast<float>(dy)});
    Frames(L, 1);
    return 0;
}

// "ctrl+shift+a": the modifiers held around the key; KeyCode::None when unknown.
KeyCode ParseChord(std::string_view name, std::vector<KeyCode>& mods) {
    while (true) {
        size_t plus = name.find('+');
        if (plus == std::string_view::npos || plus + 1 == name.size()) break;
        std::string_view mod = name.substr(0, plus);
        if (mod == "ctrl" || mod == "Ctrl" || mod == "control")
            mods.push_back(KeyCode::LeftControl);
        else if (mod == "shift" || mod == "Shift")
            mods.push_back(KeyCode::LeftShift);
        else if (mod == "alt" || mod == "Alt")
            mods.push_back(KeyCode::LeftAlt);
        else
            return KeyCode::None;
        name.remove_prefix(plus + 1);
    }
    return engine::ui::ParseKeyCode(name);
}

int KeyImpl(lua_State* L, const char* name) noexcept {
    std::vector<KeyCode> mods;
    KeyCode key;
    try {
        key = ParseChord(name, mods);
        if (key == KeyCode::None) return -1;
        for (KeyCode m : mods) Input::PressKey(m);
        Input::PressKey(key);
    } catch (...) {
        return -1;
    }
    if (Frames(L, 1)) {
        try {
            Input::ReleaseKey(key);
            for (KeyCode m : mods) Input::ReleaseKey(m);
        } catch (...) {
        }
        Frames(L, 1);
    }
    return 0;
}

int Key(lua_State* L) {
    CheckOutsideFrames(L, "Key");
    Check(L, lua_type(L, 1) == LUA_TSTRING, "Key",
          "the key is a name such as \"Return\" or \"ctrl+a\"");
    const char* name = lua_tostring(L, 1);
    if (KeyImpl(L, name) < 0) return luaL_error(L, "Host.Key: unknown key '%s'", name);
    return 0;
}

int TypeImpl(lua_State* L, const char* text, size_t len) noexcept {
    try {
        Input::TypeText(std::string(text, len));
    } catch (...) {
        return -1;
    }
    Frames(L, 1);
    return 0;
}

int Type(lua_State* L) {
    CheckOutsideFrames(L, "Type");
    size_t len = 0;
    Check(L, lua_type(L, 1) == LUA_TSTRING, "Type", "the text must be a string");
    const char* text = lua_tolstring(L, 1, &len);
    Check(L, len <= 65536, "Type", "at most 65536 bytes of text at a time");
    if (TypeImpl(L, text, len) < 0) return luaL_error(L, "Host.Type: out of memory");
    return 0;
}

}  // namespace

void InstallHostInput(lua_State* L) {
    static const luaL_Reg fns[] = {
        {"SetScreen", SetScreen},
        {"PointerMove", PointerMove},
        {"PointerDown", PointerDown},
        {"PointerUp", PointerUp},
        {"Click", Click},
        {"Drag", Drag},
        {"Scroll", Scroll},
        {"Key", Key},
        {"Type", Type},
        {nullptr, nullptr},
    };
    luaL_setfuncs(L, fns, 0);
}

}  // namespace brio::lua
