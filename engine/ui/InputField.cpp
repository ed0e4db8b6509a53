#include "engine/ui/InputField.h"

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Layout.h"
#include "engine/ui/TextMeasure.h"
#include "engine/ui/Utf8.h"

namespace engine::ui {

namespace {

bool IsDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool IsAsciiLetter(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
}
bool IsLetter(char32_t c) {
    return IsAsciiLetter(c) || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
}
char32_t Upper(char32_t c) {
    return c >= U'a' && c <= U'z' ? c - 32 : c;
}
char32_t Lower(char32_t c) {
    return c >= U'A' && c <= U'Z' ? c + 32 : c;
}

}  // namespace

InputField::InputField() {
    onValueChanged.SetName("InputField.onValueChanged");
    onEndEdit.SetName("InputField.onEndEdit");
    onSubmit.SetName("InputField.onSubmit");
}

std::string& InputField::Clipboard() {
    static std::string clip;
    return clip;
}

char32_t InputField::Validate(const std::u32string& t, int pos, char32_t c) const {
    if (c == U'\n' || c == U'\r') return lineType == LineType::MultiLineNewline ? U'\n' : 0;
    if (c == U'\t') return MultiLine() && contentType == ContentType::Standard ? c : 0;
    if (c < 0x20 || c == 0x7F) return 0;
    size_t p = static_cast<size_t>(pos);
    switch (contentType) {
        case ContentType::IntegerNumber:
            if (IsDigit(c)) return c;
            if (c == U'-' && p == 0 && t.find(U'-') == std::u32string::npos) return c;
            return 0;
        case ContentType::DecimalNumber:
            if (IsDigit(c)) return c;
            if (c == U'-' && p == 0 && t.find(U'-') == std::u32string::npos) return c;
            if ((c == U'.' || c == U',') && t.find(U'.') == std::u32string::npos &&
                t.find(U',') == std::u32string::npos)
                return c;
            return 0;
        case ContentType::Alphanumeric:
            return IsDigit(c) || IsAsciiLetter(c) ? c : 0;
        case ContentType::Pin:
            return IsDigit(c) ? c : 0;
        case ContentType::Name: {
            char32_t prev = p > 0 ? t[p - 1] : U' ';
            if (IsLetter(c)) return prev == U' ' ? Upper(c) : Lower(c);
            if (c == U' ') return p > 0 && prev != U' ' ? c : 0;
            if (c == U'\'') return p > 0 && prev != U'\'' && prev != U' ' ? c : 0;
            return 0;
        }
        case ContentType::EmailAddress: {
            if (IsDigit(c) || IsAsciiLetter(c)) return c;
            if (c == U'@') return t.find(U'@') == std::u32string::npos ? c : 0;
            static const std::u32string kAllowed = U"!#$%&'*+-/=?^_`{|}~";
            if (kAllowed.find(c) != std::u32string::npos) return c;
            if (c == U'.') {
                char32_t prev = p > 0 ? t[p - 1] : U'.';
                char32_t next = p < t.size() ? t[p] : U'\0';
                return prev != U'.' && next != U'.' ? c : 0;
            }
            return 0;
        }
        default:
            return c;
    }
}

void InputField::Assign(const std::string& value, bool notify, bool warn) {
    std::u32string in = ToCodePoints(value);
    std::u32string out;
    for (char32_t c : in) {
        if (!MultiLine() && (c == U'\n' || c == U'\r')) continue;
        char32_t v = contentType == ContentType::Standard && c >= 0x20
                         ? c
                         : Validate(out, static_cast<int>(out.size()), c);
        if (v) out.push_back(v);
    }
    if (characterLimit > 0 && out.size() > static_cast<size_t>(characterLimit)) {
        if (warn)
            Debug::LogWarningFormat(
                "InputField.text: {0} characters are over the limit of {1}; the text is cut to {1}",
                out.size(), characterLimit);
        out.resize(static_cast<size_t>(characterLimit));
    }
    std::string result = ToUtf8(out);
    int len = static_cast<int>(out.size());
    m_Caret = std::min(m_Caret, len);
    m_Anchor = std::min(m_Anchor, len);
    if (result == text) {
        UpdateLabel();
        return;
    }
    text = std::move(result);
    UpdateLabel();
    if (notify && IsAwake()) onValueChanged.Invoke(text);
}

void InputField::SetText(const std::string& value) {
    Assign(value, true, true);
}

void InputField::SetTextWithoutNotify(const std::string& value) {
    Assign(value, false, true);
}

void InputField::SetCharacterLimit(int limit) {
    characterLimit = std::max(limit, 0);
    Assign(text, true, true);
}

void InputField::SetContentType(ContentType type) {
    contentType = type;
    Assign(text, true, false);
}

std::string InputField::DisplayText() const {
    if (contentType == ContentType::Password || contentType == ContentType::Pin) {
        std::string out;
        size_t n = CodePointCount(text);
        for (size_t i = 0; i < n; ++i) out += asteriskChar.empty() ? "*" : asteriskChar;
        return out;
    }
    return text;
}

void InputField::UpdateLabel() {
    if (Text* t = textComponent.Get()) {
        t->text = DisplayText();
        t->editor = this;
    }
    if (Graphic* p = placeholder.Get()) p->SetEnabled(text.empty());
}

void InputField::Changed() {
    UpdateLabel();
    if (IsAwake()) onValueChanged.Invoke(text);
}

void InputField::SetCaretPosition(int pos) {
    int len = static_cast<int>(CodePointCount(text));
    m_Caret = m_Anchor = std::clamp(pos, 0, len);
}

void InputField::SetSelection(int anchor, int focus) {
    int len = static_cast<int>(CodePointCount(text));
    m_Anchor = std::clamp(anchor, 0, len);
    m_Caret = std::clamp(focus, 0, len);
}

void InputField::SelectAll() {
    SetSelection(0, static_cast<int>(CodePointCount(text)));
}

std::string InputField::SelectedText() const {
    std::u32string t = ToCodePoints(text);
    int a = std::min(m_Anchor, m_Caret), b = std::max(m_Anchor, m_Caret);
    a = std::clamp(a, 0, static_cast<int>(t.size()));
    b = std::clamp(b, 0, static_cast<int>(t.size()));
    return ToUtf8(
        std::u32string_view(t).substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
}

bool InputField::DeleteSelection() {
    if (m_Anchor == m_Caret) return false;
    std::u32string t = ToCodePoints(text);
    int a = std::min(m_Anchor, m_Caret), b = std::max(m_Anchor, m_Caret);
    t.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    text = ToUtf8(t);
    m_Caret = m_Anchor = a;
    return true;
}

bool InputField::Insert(char32_t c) {
    if (readOnly) return false;
    std::u32string t = ToCodePoints(text);
    int a = std::min(m_Anchor, m_Caret), b = std::max(m_Anchor, m_Caret);
    std::u32string without = t;
    without.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
    if (characterLimit > 0 && without.size() >= static_cast<size_t>(characterLimit)) return false;
    char32_t v = Validate(without, a, c);
    if (!v) return false;
    without.insert(without.begin() + a, v);
    text = ToUtf8(without);
    m_Caret = m_Anchor = a + 1;
    return true;
}

int InputField::PositionAt(const Vector2& screen) const {
    Text* label = textComponent.Get();
    std::u32string shown = ToCodePoints(DisplayText());
    if (!label || !label->GetNode()) return static_cast<int>(shown.size());
    TextStyle style = label->Style();
    const TextMeasure& m = TextMeasure::Current();
    Rect r = Layout::LocalRect(label->GetNode());
    Vector2 local = Layout::ScreenToLocal(label->GetNode(), screen);
    // The line under the point (lines break at "\n").
    float lineHeight = m.LineHeight(style);
    double rows = lineHeight > 0 ? std::floor((r.y + r.height - local.y) / lineHeight) : 0;
    int line = rows >= 1 && rows < 1e6 ? static_cast<int>(rows) : 0;
    size_t start = 0;
    for (int i = 0; i < line; ++i) {
        size_t nl = shown.find(U'\n', start);
        if (nl == std::u32string::npos) break;
        start = nl + 1;
    }
    size_t end = shown.find(U'\n', start);
    if (end == std::u32string::npos) end = shown.size();
    std::u32string_view row = std::u32string_view(shown).substr(start, end - start);
    float width = m.LineAdvance(ToUtf8(row), style);
    int h = static_cast<int>(label->alignment) % 3;
    float x0 = r.x + (h == 0 ? 0 : h == 1 ? (r.width - width) / 2 : r.width - width);
    float x = local.x - x0;
    size_t best = 0;
    for (size_t i = 1; i <= row.size(); ++i) {
        float before = m.LineAdvance(ToUtf8(row.substr(0, i - 1)), style);
        float after = m.LineAdvance(ToUtf8(row.substr(0, i)), style);
        if (x >= (before + after) / 2) best = i;
    }
    return static_cast<int>(start + best);
}

void InputField::ActivateInputField() {
    if (m_Focused || !IsActiveAndEnabled() || !IsInteractable()) return;
    m_Focused = true;
    m_Canceled = false;
    m_Original = text;
    SelectAll();
}

void InputField::DeactivateInputField() {
    if (!m_Focused) return;
    m_Focused = false;
    if (m_Canceled) Assign(m_Original, true, false);
    m_Canceled = false;
    m_Anchor = m_Caret;
    if (IsAwake()) onEndEdit.Invoke(text);
}

void InputField::OnEnable() {
    Selectable::OnEnable();
    Assign(text, false, false);
}

void InputField::OnDisable() {
    DeactivateInputField();
    Selectable::OnDisable();
}

void InputField::OnSelect(BaseEventData& e) {
    Selectable::OnSelect(e);
    ActivateInputField();
}

void InputField::OnDeselect(BaseEventData& e) {
    DeactivateInputField();
    Selectable::OnDeselect(e);
}

void InputField::OnPointerDown(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    bool hadFocus = m_Focused;
    Selectable::OnPointerDown(e);
    if (hadFocus && m_Focused) {
        int p = PositionAt(e.position);
        if (Input::Shift())
            m_Caret = p;
        else
            m_Caret = m_Anchor = p;
    }
}

void InputField::OnPointerClick(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    ActivateInputField();
}

void InputField::OnBeginDrag(PointerEventData&) {}

void InputField::OnDrag(PointerEventData& e) {
    if (!m_Focused || e.button != InputButton::Left) return;
    m_Caret = PositionAt(e.position);
}

void InputField::OnEndDrag(PointerEventData&) {}

void InputField::OnUpdateSelected(BaseEventData&) {}

void InputField::OnSubmit(BaseEventData&) {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    ActivateInputField();
}

void InputField::OnMove(AxisEventData& e) {
    if (!m_Focused) Selectable::OnMove(e);
}

bool InputField::WantsKeyboard() const {
    return m_Focused && IsInteractable();
}

void InputField::OnKey(KeyCode key, bool shift, bool control) {
    int len = static_cast<int>(CodePointCount(text));
    auto moveTo = [&](int pos) {
        m_Caret = std::clamp(pos, 0, len);
        if (!shift) m_Anchor = m_Caret;
    };
    switch (key) {
        case KeyCode::Backspace:
            if (readOnly) return;
            if (!DeleteSelection()) {
                if (m_Caret == 0) return;
                std::u32string t = ToCodePoints(text);
                t.erase(static_cast<size_t>(m_Caret - 1), 1);
                text = ToUtf8(t);
                m_Caret = m_Anchor = m_Caret - 1;
            }
            Changed();
            return;
        case KeyCode::Delete:
            if (readOnly) return;
            if (!DeleteSelection()) {
                if (m_Caret >= len) return;
                std::u32string t = ToCodePoints(text);
                t.erase(static_cast<size_t>(m_Caret), 1);
                text = ToUtf8(t);
            }
            Changed();
            return;
        case KeyCode::LeftArrow:
            if (!shift && m_Anchor != m_Caret)
                moveTo(std::min(m_Anchor, m_Caret));
            else
                moveTo(m_Caret - 1);
            return;
        case KeyCode::RightArrow:
            if (!shift && m_Anchor != m_Caret)
                moveTo(std::max(m_Anchor, m_Caret));
            else
                moveTo(m_Caret + 1);
            return;
        case KeyCode::Home:
        case KeyCode::UpArrow:
            moveTo(0);
            return;
        case KeyCode::End:
        case KeyCode::DownArrow:
            moveTo(len);
            return;
        case KeyCode::Return:
        case KeyCode::KeypadEnter:
            if (lineType == LineType::MultiLineNewline && !control) {
                if (Insert(U'\n')) Changed();
                return;
            } else {
                std::string submitted = text;
                DeactivateInputField();
                if (IsAwake()) onSubmit.Invoke(submitted);
            }
            return;
        case KeyCode::Escape:
            m_Canceled = true;
            DeactivateInputField();
            return;
        default:
            break;
    }
    if (!control) return;
    bool secret = contentType == ContentType::Password || contentType == ContentType::Pin;
    if (key == KeyCode::A) {
        SelectAll();
    } else if (key == KeyCode::C) {
        if (!secret) Clipboard() = SelectedText();
    } else if (key == KeyCode::X) {
        if (!secret) Clipboard() = SelectedText();
        if (!readOnly && DeleteSelection()) Changed();
    } else if (key == KeyCode::V) {
        OnTextInput(Clipboard());
    }
}

void InputField::OnTextInput(const std::string& typed) {
    if (readOnly) return;
    for (char32_t c : ToCodePoints(typed)) {
        if (!m_Focused) return;
        if ((c == U'\n' || c == U'\r') && lineType != LineType::MultiLineNewline) {
            OnKey(KeyCode::Return, false, false);
            continue;
        }
        if (Insert(c)) Changed();
    }
}

void InputField::Reflect(TypeBuilder<InputField>& t) {
    t.Name("InputField").Base<Selectable>();
    SetterField(t, "text", &InputField::text,
                [](InputField& f, const std::string& v) { f.Assign(v, f.IsAwake(), true); });
    t.Field("textComponent", &InputField::textComponent)
        .Field("placeholder", &InputField::placeholder);
    SetterField(t, "characterLimit", &InputField::characterLimit,
                [](InputField& f, int v) { f.SetCharacterLimit(v); });
    SetterField(t, "contentType", &InputField::contentType,
                [](InputField& f, ContentType v) { f.SetContentType(v); });
    t.Field("lineType", &InputField::lineType)
        .Field("readOnly", &InputField::readOnly)
        .Field("asteriskChar", &InputField::asteriskChar)
        .Field("caretBlinkRate", &InputField::caretBlinkRate)
        .Field("selectionColor", &InputField::selectionColor);
    EventField(t, "onValueChanged", &InputField::onValueChanged);
    EventField(t, "onEndEdit", &InputField::onEndEdit);
    EventField(t, "onSubmit", &InputField::onSubmit);
    t.Property("isFocused", &InputField::IsFocused)
        .Property("caretPosition", &InputField::CaretPosition, &InputField::SetCaretPosition)
        .Property("selectionAnchorPosition", &InputField::SelectionAnchorPosition)
        .Property("selectionFocusPosition", &InputField::SelectionFocusPosition)
        .Property("multiLine", &InputField::MultiLine)
        .Method("ActivateInputField", &InputField::ActivateInputField)
        .Method("DeactivateInputField", &InputField::DeactivateInputField)
        .Method("SetTextWithoutNotify", &InputField::SetTextWithoutNotify)
        .Method("SetSelection", &InputField::SetSelection)
        .Method("SelectAll", &InputField::SelectAll)
        .Method("SelectedText", &InputField::SelectedText);
}

}  // namespace engine::ui
