/*
 * Gives the registry the names of the UI enumerations' values, and converts between key names and
 * key codes. Each Describe sets a type name and then pairs a string with an enumerator; the
 * numbers come from the enumerator, so renumbering needs no change here, while changing a string
 * changes the name that templates and scripts see. The key conversion doesn't go through the
 * registry: ParseKeyCode and KeyCodeName share a constant table of their own. A new key therefore
 * has to be added both to the KeyCode description and to that table.
 */
#include "engine/ui/UIEnums.h"

#include <cctype>
#include <string>

namespace engine {

// ui::TextAnchor is an alias of engine::TextAnchor, so this describes the text engine's own type,
// and the program can have no second specialization for it. The same goes for FontStyle and the
// two wrap modes below.
void Reflect<ui::TextAnchor>::Describe(TypeBuilder<ui::TextAnchor>& t) {
    using E = ui::TextAnchor;
    t.Name("TextAnchor")
        .Value("UpperLeft", E::UpperLeft)
        .Value("UpperCenter", E::UpperCenter)
        .Value("UpperRight", E::UpperRight)
        .Value("MiddleLeft", E::MiddleLeft)
        .Value("MiddleCenter", E::MiddleCenter)
        .Value("MiddleRight", E::MiddleRight)
        .Value("LowerLeft", E::LowerLeft)
        .Value("LowerCenter", E::LowerCenter)
        .Value("LowerRight", E::LowerRight);
}
// Bold with italic is a value with its own name, so a style is named by one string and not by a
// list of two.
void Reflect<ui::FontStyle>::Describe(TypeBuilder<ui::FontStyle>& t) {
    using E = ui::FontStyle;
    t.Name("FontStyle")
        .Value("Normal", E::Normal)
        .Value("Bold", E::Bold)
        .Value("Italic", E::Italic)
        .Value("BoldAndItalic", E::BoldAndItalic);
}
// "Overflow" is also a value of VerticalWrapMode. The two don't clash, because each name is
// registered under its own type.
void Reflect<ui::HorizontalWrapMode>::Describe(TypeBuilder<ui::HorizontalWrapMode>& t) {
    using E = ui::HorizontalWrapMode;
    t.Name("HorizontalWrapMode").Value("Wrap", E::Wrap).Value("Overflow", E::Overflow);
}
void Reflect<ui::VerticalWrapMode>::Describe(TypeBuilder<ui::VerticalWrapMode>& t) {
    using E = ui::VerticalWrapMode;
    t.Name("VerticalWrapMode").Value("Truncate", E::Truncate).Value("Overflow", E::Overflow);
}
// An enumerator added to the header but not here still compiles, but has no name in the registry.
// That holds for each description in this file.
void Reflect<ui::ImageType>::Describe(TypeBuilder<ui::ImageType>& t) {
    using E = ui::ImageType;
    t.Name("ImageType")
        .Value("Simple", E::Simple)
        .Value("Sliced", E::Sliced)
        .Value("Tiled", E::Tiled)
        .Value("Filled", E::Filled);
}
// The meaning of a fill origin depends on the method chosen here: origin 1 is the right side for
// Horizontal and the top for Vertical.
void Reflect<ui::FillMethod>::Describe(TypeBuilder<ui::FillMethod>& t) {
    using E = ui::FillMethod;
    t.Name("FillMethod")
        .Value("Horizontal", E::Horizontal)
        .Value("Vertical", E::Vertical)
        .Value("Radial90", E::Radial90)
        .Value("Radial180", E::Radial180)
        .Value("Radial360", E::Radial360);
}
// These strings are the spelling that templates use, so a renamed value breaks the templates that
// hold the old one.
void Reflect<ui::ScaleMode>::Describe(TypeBuilder<ui::ScaleMode>& t) {
    using E = ui::ScaleMode;
    t.Name("ScaleMode")
        .Value("ConstantPixelSize", E::ConstantPixelSize)
        .Value("ScaleWithScreenSize", E::ScaleWithScreenSize)
        .Value("ConstantPhysicalSize", E::ConstantPhysicalSize);
}
void Reflect<ui::ScreenMatchMode>::Describe(TypeBuilder<ui::ScreenMatchMode>& t) {
    using E = ui::ScreenMatchMode;
    t.Name("ScreenMatchMode")
        .Value("MatchWidthOrHeight", E::MatchWidthOrHeight)
        .Value("Expand", E::Expand)
        .Value("Shrink", E::Shrink);
}
// The local alias E keeps the string and its enumerator side by side on one line, where a mismatch
// between them is easy to see; the compiler can't detect one.
void Reflect<ui::Transition>::Describe(TypeBuilder<ui::Transition>& t) {
    using E = ui::Transition;
    t.Name("Transition")
        .Value("None", E::None)
        .Value("ColorTint", E::ColorTint)
        .Value("SpriteSwap", E::SpriteSwap);
}
// Horizontal and Vertical carry 1 and 2 here but 0 and 1 in FillMethod and GridAxis, so a number
// from one type must not be used for another.
void Reflect<ui::NavigationMode>::Describe(TypeBuilder<ui::NavigationMode>& t) {
    using E = ui::NavigationMode;
    t.Name("NavigationMode")
        .Value("None", E::None)
        .Value("Horizontal", E::Horizontal)
        .Value("Vertical", E::Vertical)
        .Value("Automatic", E::Automatic);
}
// Selected and Highlighted are separate states with values of their own, so code that switches on
// the state has to handle both.
void Reflect<ui::SelectionState>::Describe(TypeBuilder<ui::SelectionState>& t) {
    using E = ui::SelectionState;
    t.Name("SelectionState")
        .Value("Normal", E::Normal)
        .Value("Highlighted", E::Highlighted)
        .Value("Pressed", E::Pressed)
        .Value("Selected", E::Selected)
        .Value("Disabled", E::Disabled);
}
void Reflect<ui::ToggleTransition>::Describe(TypeBuilder<ui::ToggleTransition>& t) {
    using E = ui::ToggleTransition;
    t.Name("ToggleTransition").Value("None", E::None).Value("Fade", E::Fade);
}
// Has the same names and numbers as ScrollbarDirection, but is a type of its own, so the registry
// gets two descriptions. A direction added to one doesn't appear in the other.
void Reflect<ui::SliderDirection>::Describe(TypeBuilder<ui::SliderDirection>& t) {
    using E = ui::SliderDirection;
    t.Name("SliderDirection")
        .Value("LeftToRight", E::LeftToRight)
        .Value("RightToLeft", E::RightToLeft)
        .Value("BottomToTop", E::BottomToTop)
        .Value("TopToBottom", E::TopToBottom);
}
void Reflect<ui::ScrollbarDirection>::Describe(TypeBuilder<ui::ScrollbarDirection>& t) {
    using E = ui::ScrollbarDirection;
    t.Name("ScrollbarDirection")
        .Value("LeftToRight", E::LeftToRight)
        .Value("RightToLeft", E::RightToLeft)
        .Value("BottomToTop", E::BottomToTop)
        .Value("TopToBottom", E::TopToBottom);
}
void Reflect<ui::MovementType>::Describe(TypeBuilder<ui::MovementType>& t) {
    using E = ui::MovementType;
    t.Name("MovementType")
        .Value("Unrestricted", E::Unrestricted)
        .Value("Elastic", E::Elastic)
        .Value("Clamped", E::Clamped);
}
// "Name" here is a value like the others; the type's own name is the one given to t.Name.
void Reflect<ui::ContentType>::Describe(TypeBuilder<ui::ContentType>& t) {
    using E = ui::ContentType;
    t.Name("ContentType")
        .Value("Standard", E::Standard)
        .Value("Autocorrected", E::Autocorrected)
        .Value("IntegerNumber", E::IntegerNumber)
        .Value("DecimalNumber", E::DecimalNumber)
        .Value("Alphanumeric", E::Alphanumeric)
        .Value("Name", E::Name)
        .Value("EmailAddress", E::EmailAddress)
        .Value("Password", E::Password)
        .Value("Pin", E::Pin);
}
void Reflect<ui::LineType>::Describe(TypeBuilder<ui::LineType>& t) {
    using E = ui::LineType;
    t.Name("LineType")
        .Value("SingleLine", E::SingleLine)
        .Value("MultiLineSubmit", E::MultiLineSubmit)
        .Value("MultiLineNewline", E::MultiLineNewline);
}
// Corners are numbered along the upper row first and then the lower: UpperRight is 1 and LowerLeft
// is 2.
void Reflect<ui::GridCorner>::Describe(TypeBuilder<ui::GridCorner>& t) {
    using E = ui::GridCorner;
    t.Name("GridCorner")
        .Value("UpperLeft", E::UpperLeft)
        .Value("UpperRight", E::UpperRight)
        .Value("LowerLeft", E::LowerLeft)
        .Value("LowerRight", E::LowerRight);
}
void Reflect<ui::GridAxis>::Describe(TypeBuilder<ui::GridAxis>& t) {
    using E = ui::GridAxis;
    t.Name("GridAxis").Value("Horizontal", E::Horizontal).Value("Vertical", E::Vertical);
}
// The two Fixed values say which count is held fixed; the count itself is not part of the
// enumeration.
void Reflect<ui::GridConstraint>::Describe(TypeBuilder<ui::GridConstraint>& t) {
    using E = ui::GridConstraint;
    t.Name("GridConstraint")
        .Value("Flexible", E::Flexible)
        .Value("FixedColumnCount", E::FixedColumnCount)
        .Value("FixedRowCount", E::FixedRowCount);
}
void Reflect<ui::FitMode>::Describe(TypeBuilder<ui::FitMode>& t) {
    using E = ui::FitMode;
    t.Name("FitMode")
        .Value("Unconstrained", E::Unconstrained)
        .Value("MinSize", E::MinSize)
        .Value("PreferredSize", E::PreferredSize);
}
void Reflect<ui::InputButton>::Describe(TypeBuilder<ui::InputButton>& t) {
    using E = ui::InputButton;
    t.Name("InputButton")
        .Value("Left", E::Left)
        .Value("Right", E::Right)
        .Value("Middle", E::Middle);
}
// None comes last because its number is 4. A zero value reads as Left, so "no direction" has to be
// set explicitly.
void Reflect<ui::MoveDirection>::Describe(TypeBuilder<ui::MoveDirection>& t) {
    using E = ui::MoveDirection;
    t.Name("MoveDirection")
        .Value("Left", E::Left)
        .Value("Up", E::Up)
        .Value("Right", E::Right)
        .Value("Down", E::Down)
        .Value("None", E::None);
}
// A zero value reads as Began, so this type has no value for "no touch".
void Reflect<ui::TouchPhase>::Describe(TypeBuilder<ui::TouchPhase>& t) {
    using E = ui::TouchPhase;
    t.Name("TouchPhase")
        .Value("Began", E::Began)
        .Value("Moved", E::Moved)
        .Value("Stationary", E::Stationary)
        .Value("Ended", E::Ended)
        .Value("Canceled", E::Canceled);
}
// Listed in the order of the numbers, 0 to 16. The drag values are not together: Drag is 5, while
// InitializePotentialDrag, BeginDrag and EndDrag are 12 to 14.
void Reflect<ui::EventTriggerType>::Describe(TypeBuilder<ui::EventTriggerType>& t) {
    using E = ui::EventTriggerType;
    t.Name("EventTriggerType")
        .Value("PointerEnter", E::PointerEnter)
        .Value("PointerExit", E::PointerExit)
        .Value("PointerDown", E::PointerDown)
        .Value("PointerUp", E::PointerUp)
        .Value("PointerClick", E::PointerClick)
        .Value("Drag", E::Drag)
        .Value("Drop", E::Drop)
        .Value("Scroll", E::Scroll)
        .Value("UpdateSelected", E::UpdateSelected)
        .Value("Select", E::Select)
        .Value("Deselect", E::Deselect)
        .Value("Move", E::Move)
        .Value("InitializePotentialDrag", E::InitializePotentialDrag)
        .Value("BeginDrag", E::BeginDrag)
        .Value("EndDrag", E::EndDrag)
        .Value("Submit", E::Submit)
        .Value("Cancel", E::Cancel);
}
// Lists the same names as kKeys below. The short forms that ParseKeyCode accepts, such as "Esc"
// and "Enter", are not values of the type and so are not here. E::E is the letter key: the first E
// is the local alias, the second the enumerator.
void Reflect<ui::KeyCode>::Describe(TypeBuilder<ui::KeyCode>& t) {
    using E = ui::KeyCode;
    t.Name("KeyCode")
        .Value("None", E::None)
        .Value("Backspace", E::Backspace)
        .Value("Tab", E::Tab)
        .Value("Return", E::Return)
        .Value("Escape", E::Escape)
        .Value("Space", E::Space)
        .Value("Alpha0", E::Alpha0)
        .Value("Alpha1", E::Alpha1)
        .Value("Alpha2", E::Alpha2)
        .Value("Alpha3", E::Alpha3)
        .Value("Alpha4", E::Alpha4)
        .Value("Alpha5", E::Alpha5)
        .Value("Alpha6", E::Alpha6)
        .Value("Alpha7", E::Alpha7)
        .Value("Alpha8", E::Alpha8)
        .Value("Alpha9", E::Alpha9)
        .Value("A", E::A)
        .Value("B", E::B)
        .Value("C", E::C)
        .Value("D", E::D)
        .Value("E", E::E)
        .Value("F", E::F)
        .Value("G", E::G)
        .Value("H", E::H)
        .Value("I", E::I)
        .Value("J", E::J)
        .Value("K", E::K)
        .Value("L", E::L)
        .Value("M", E::M)
        .Value("N", E::N)
        .Value("O", E::O)
        .Value("P", E::P)
        .Value("Q", E::Q)
        .Value("R", E::R)
        .Value("S", E::S)
        .Value("T", E::T)
        .Value("U", E::U)
        .Value("V", E::V)
        .Value("W", E::W)
        .Value("X", E::X)
        .Value("Y", E::Y)
        .Value("Z", E::Z)
        .Value("Delete", E::Delete)
        .Value("KeypadEnter", E::KeypadEnter)
        .Value("UpArrow", E::UpArrow)
        .Value("DownArrow", E::DownArrow)
        .Value("RightArrow", E::RightArrow)
        .Value("LeftArrow", E::LeftArrow)
        .Value("Insert", E::Insert)
        .Value("Home", E::Home)
        .Value("End", E::End)
        .Value("PageUp", E::PageUp)
        .Value("PageDown", E::PageDown)
        .Value("F1", E::F1)
        .Value("F2", E::F2)
        .Value("F3", E::F3)
        .Value("F4", E::F4)
        .Value("F5", E::F5)
        .Value("F6", E::F6)
        .Value("F7", E::F7)
        .Value("F8", E::F8)
        .Value("F9", E::F9)
        .Value("F10", E::F10)
        .Value("F11", E::F11)
        .Value("F12", E::F12)
        .Value("RightShift", E::RightShift)
        .Value("LeftShift", E::LeftShift)
        .Value("RightControl", E::RightControl)
        .Value("LeftControl", E::LeftControl)
        .Value("RightAlt", E::RightAlt)
        .Value("LeftAlt", E::LeftAlt);
}

}  // namespace engine

namespace engine::ui {

namespace {
// One row of the key table. The name is a string literal, so its pointer stays valid for the whole
// run.
struct KeyName {
    const char* name;
    KeyCode key;
};
// Searched from the top in both directions. No name and no key appears twice, so the first match
// is the sole one, and the order of the rows doesn't affect the result.
const KeyName kKeys[] = {
    {"None", KeyCode::None},
    {"Backspace", KeyCode::Backspace},
    {"Tab", KeyCode::Tab},
    {"Return", KeyCode::Return},
    {"Escape", KeyCode::Escape},
    {"Space", KeyCode::Space},
    {"Alpha0", KeyCode::Alpha0},
    {"Alpha1", KeyCode::Alpha1},
    {"Alpha2", KeyCode::Alpha2},
    {"Alpha3", KeyCode::Alpha3},
    {"Alpha4", KeyCode::Alpha4},
    {"Alpha5", KeyCode::Alpha5},
    {"Alpha6", KeyCode::Alpha6},
    {"Alpha7", KeyCode::Alpha7},
    {"Alpha8", KeyCode::Alpha8},
    {"Alpha9", KeyCode::Alpha9},
    {"A", KeyCode::A},
    {"B", KeyCode::B},
    {"C", KeyCode::C},
    {"D", KeyCode::D},
    {"E", KeyCode::E},
    {"F", KeyCode::F},
    {"G", KeyCode::G},
    {"H", KeyCode::H},
    {"I", KeyCode::I},
    {"J", KeyCode::J},
    {"K", KeyCode::K},
    {"L", KeyCode::L},
    {"M", KeyCode::M},
    {"N", KeyCode::N},
    {"O", KeyCode::O},
    {"P", KeyCode::P},
    {"Q", KeyCode::Q},
    {"R", KeyCode::R},
    {"S", KeyCode::S},
    {"T", KeyCode::T},
    {"U", KeyCode::U},
    {"V", KeyCode::V},
    {"W", KeyCode::W},
    {"X", KeyCode::X},
    {"Y", KeyCode::Y},
    {"Z", KeyCode::Z},
    {"Delete", KeyCode::Delete},
    {"KeypadEnter", KeyCode::KeypadEnter},
    {"UpArrow", KeyCode::UpArrow},
    {"DownArrow", KeyCode::DownArrow},
    {"RightArrow", KeyCode::RightArrow},
    {"LeftArrow", KeyCode::LeftArrow},
    {"Insert", KeyCode::Insert},
    {"Home", KeyCode::Home},
    {"End", KeyCode::End},
    {"PageUp", KeyCode::PageUp},
    {"PageDown", KeyCode::PageDown},
    {"F1", KeyCode::F1},
    {"F2", KeyCode::F2},
    {"F3", KeyCode::F3},
    {"F4", KeyCode::F4},
    {"F5", KeyCode::F5},
    {"F6", KeyCode::F6},
    {"F7", KeyCode::F7},
    {"F8", KeyCode::F8},
    {"F9", KeyCode::F9},
    {"F10", KeyCode::F10},
    {"F11", KeyCode::F11},
    {"F12", KeyCode::F12},
    {"RightShift", KeyCode::RightShift},
    {"LeftShift", KeyCode::LeftShift},
    {"RightControl", KeyCode::RightControl},
    {"LeftControl", KeyCode::LeftControl},
    {"RightAlt", KeyCode::RightAlt},
    {"LeftAlt", KeyCode::LeftAlt},
};
}  // namespace

// Tries single characters, then the short forms, then the table. Case is ignored for single
// letters alone: "a" and "A" both give KeyCode::A, but "return" gives None. An empty name matches
// nothing and gives None too, so a caller can't tell an unknown name from "None" itself.
KeyCode ParseKeyCode(std::string_view name) {
    // The key values of letters are the lower-case character codes, so "Q" becomes 'q', 113, which
    // is KeyCode::Q. The cast to unsigned char is needed because isalpha and tolower are undefined
    // for negative values, which a char of a non-ASCII byte can have.
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
        return static_cast<KeyCode>(std::tolower(static_cast<unsigned char>(name[0])));
    // Digits are counted from Alpha0: "7" gives 48 + 7 = 55, which is Alpha7. The long form
    // "Alpha7" is found in the table.
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Alpha0) + (name[0] - '0'));
    // These short forms have no rows in the table, so KeyCodeName never returns them. "Esc" gives
    // Escape, whose name comes back as "Escape". "Enter" is the main Return key; the one on the
    // keypad needs "KeypadEnter".
    if (name == "Enter") return KeyCode::Return;
    if (name == "Esc") return KeyCode::Escape;
    if (name == "Left") return KeyCode::LeftArrow;
    if (name == "Right") return KeyCode::RightArrow;
    if (name == "Up") return KeyCode::UpArrow;
    if (name == "Down") return KeyCode::DownArrow;
    for (const auto& k : kKeys)
        if (name == k.name) return k.key;
    return KeyCode::None;
}

// The inverse of the table lookup: a name returned here goes back through ParseKeyCode to the same
// key, as long as the key has a row. A value without a row, such as 272, gives "None", so the
// result is never null. The caller must not free it.
const char* KeyCodeName(KeyCode key) {
    for (const auto& k : kKeys)
        if (k.key == key) return k.name;
    return "None";
}

}  // namespace engine::ui
