/*
 * Defines the integer values of the UI enumerations and declares the registry description for
 * each, including the four types borrowed from the text engine. The numbers are written out
 * because scripts see them as integers, so changing one changes what a stored number means. A new
 * enumeration needs three things: its definition here, a line in the macro list at the end, and a
 * Describe body in the source file.
 */
#pragma once
// The enumerations of the UI layer, with their registry descriptions (enums
// are tables of integers in Lua; templates name them by value name).
#include "engine/TypeRegistry.h"
#include "engine/text/TextEnums.h"

namespace engine::ui {

// A label's style: the text engine's enumerations.
using engine::FontStyle;
using engine::HorizontalWrapMode;
using engine::TextAnchor;
using engine::VerticalWrapMode;

// Filled is the value that goes with a FillMethod and an origin.
enum class ImageType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
// Fill origins: Horizontal Left 0 / Right 1; Vertical Bottom 0 / Top 1; radial
// fills start at corner or edge 0 = bottom-left / bottom, 1 = top-left / left,
// 2 = top-right / top, 3 = bottom-right / right.

enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1, ConstantPhysicalSize = 2 };
// All three values deal with fitting one screen size to another, so they belong with
// ScaleWithScreenSize above.
enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

enum class Transition { None = 0, ColorTint = 1, SpriteSwap = 2 };
enum class NavigationMode { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3 };
// Zero is Normal, so a value-initialized state is the resting one.
enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };
enum class ToggleTransition { None = 0, Fade = 1 };

enum class SliderDirection { LeftToRight = 0, RightToLeft = 1, BottomToTop = 2, TopToBottom = 3 };
// Kept apart from SliderDirection although the values match, so the compiler refuses to mix the
// two without a cast.
enum class ScrollbarDirection {
    LeftToRight = 0,
    RightToLeft = 1,
    BottomToTop = 2,
    TopToBottom = 3
};
enum class MovementType { Unrestricted = 0, Elastic = 1, Clamped = 2 };

enum class ContentType {
    Standard = 0,
    Autocorrected = 1,
    IntegerNumber = 2,
    DecimalNumber = 3,
    Alphanumeric = 4,
    Name = 5,
    EmailAddress = 6,
    Password = 7,
    Pin = 8,
};
enum class LineType { SingleLine = 0, MultiLineSubmit = 1, MultiLineNewline = 2 };

enum class GridCorner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
enum class GridAxis { Horizontal = 0, Vertical = 1 };
enum class GridConstraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };
enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

// Input.
enum class InputButton { Left = 0, Right = 1, Middle = 2 };
// None is 4, not 0, so a value-initialized direction means Left.
enum class MoveDirection { Left = 0, Up = 1, Right = 2, Down = 3, None = 4 };
enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Canceled = 4 };
enum class EventTriggerType {
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    Drag = 5,
    Drop = 6,
    Scroll = 7,
    UpdateSelected = 8,
    Select = 9,
    Deselect = 10,
    Move = 11,
    InitializePotentialDrag = 12,
    BeginDrag = 13,
    EndDrag = 14,
    Submit = 15,
    Cancel = 16,
};

// Keys the input layer knows by name ("Return", "A", "LeftArrow").
enum class KeyCode {
    // Up to Delete the values are ASCII codes, such as 13 for carriage return.
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    // The digits must stay consecutive from '0', because ParseKeyCode adds the digit to this
    // value: "3" gives 48 + 3 = 51, Alpha3.
    Alpha0 = 48,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    // Letters take the lower-case codes, 97 to 122. ParseKeyCode casts a lowered character
    // straight to KeyCode, so this run must match ASCII without a gap.
    A = 97,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Delete = 127,
    // From here on the values lie above 255, so they can't collide with a single-byte character
    // code.
    KeypadEnter = 271,
    UpArrow = 273,
    DownArrow = 274,
    RightArrow = 275,
    LeftArrow = 276,
    Insert = 277,
    Home = 278,
    End = 279,
    PageUp = 280,
    PageDown = 281,
    // The following keys count up from here, so F12 is 293.
    F1 = 282,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    RightShift = 303,
    LeftShift = 304,
    RightControl = 305,
    LeftControl = 306,
    RightAlt = 307,
    LeftAlt = 308,
};

// A key by its name ("Return", "a" and "A" alike, "Enter" for Return); None when unknown.
KeyCode ParseKeyCode(std::string_view name);
// Gives "None" for a value it has no name for; the string is static.
const char* KeyCodeName(KeyCode key);

}  // namespace engine::ui

namespace engine {
// Declares a specialization of Reflect with its Describe left to the source file. It has to be
// used inside namespace engine, where Reflect lives, and the specialization must be visible before
// code first uses Reflect for that type.
#define BRIO_UI_ENUM(E)                              \
    template <>                                      \
    struct Reflect<ui::E> {                          \
        static void Describe(TypeBuilder<ui::E>& t); \
    };
// A type listed here without a Describe body compiles, but fails to link once its description is
// used.
BRIO_UI_ENUM(TextAnchor)
BRIO_UI_ENUM(FontStyle)
BRIO_UI_ENUM(HorizontalWrapMode)
BRIO_UI_ENUM(VerticalWrapMode)
BRIO_UI_ENUM(ImageType)
BRIO_UI_ENUM(FillMethod)
BRIO_UI_ENUM(ScaleMode)
BRIO_UI_ENUM(ScreenMatchMode)
BRIO_UI_ENUM(Transition)
BRIO_UI_ENUM(NavigationMode)
BRIO_UI_ENUM(SelectionState)
BRIO_UI_ENUM(ToggleTransition)
BRIO_UI_ENUM(SliderDirection)
BRIO_UI_ENUM(ScrollbarDirection)
BRIO_UI_ENUM(MovementType)
BRIO_UI_ENUM(ContentType)
BRIO_UI_ENUM(LineType)
BRIO_UI_ENUM(GridCorner)
BRIO_UI_ENUM(GridAxis)
BRIO_UI_ENUM(GridConstraint)
BRIO_UI_ENUM(FitMode)
BRIO_UI_ENUM(InputButton)
BRIO_UI_ENUM(MoveDirection)
BRIO_UI_ENUM(TouchPhase)
BRIO_UI_ENUM(EventTriggerType)
BRIO_UI_ENUM(KeyCode)
#undef BRIO_UI_ENUM
}  // namespace engine
