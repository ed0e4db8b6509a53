#pragma once
// A text entry field. Selecting it (a press, or the selection moving to it)
// focuses it; while focused it takes the typed text and the editing keys
// (Backspace, Delete, arrows with Shift to select, Home, End, Ctrl+A/C/X/V,
// Return, Escape). Return ends a single-line edit (end-of-edit and submit
// events); Escape ends it restoring the text it had when focused; losing the
// selection ends it too. Each change raises the value-changed event.
//
// The text is held in UTF-8; positions (caret, selection) and the character
// limit count code points. Content types validate typed characters; Password
// and Pin show asterisks. Text longer than the limit is cut, with a warning
// when it was set from outside (typing past the limit is ignored).
#include <string>

#include "engine/TypeRegistry.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

class InputField : public Selectable,
                   public IUpdateSelectedHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IPointerClickHandler,
                   public ISubmitHandler,
                   public IKeyboardHandler {
public:
    std::string text;
    Ref<Text> textComponent;
    Ref<Graphic> placeholder;  // shown while the text is empty
    int characterLimit = 0;    // 0: none
    ContentType contentType = ContentType::Standard;
    LineType lineType = LineType::SingleLine;
    bool readOnly = false;
    std::string asteriskChar = "*";
    float caretBlinkRate = 0.85f;
    Color selectionColor{0.65882355f, 0.80784315f, 1, 0.7529412f};
    UIEvent<std::string> onValueChanged;
    UIEvent<std::string> onEndEdit;
    UIEvent<std::string> onSubmit;
    InputField();

    // Sets the text (validated, cut to the limit), notifying.
    void SetText(const std::string& value);
    void SetTextWithoutNotify(const std::string& value);
    void SetCharacterLimit(int limit);
    void SetContentType(ContentType type);

    bool IsFocused() const { return m_Focused; }
    void ActivateInputField();
    void DeactivateInputField();
    int CaretPosition() const { return m_Caret; }
    void SetCaretPosition(int pos);
    int SelectionAnchorPosition() const { return m_Anchor; }
    int SelectionFocusPosition() const { return m_Caret; }
    void SetSelection(int anchor, int focus);
    void SelectAll();
    std::string SelectedText() const;
    // What the label shows (asterisks for passwords).
    std::string DisplayText() const;
    // The caret position nearest a point on the screen.
    int PositionAt(const Vector2& screen) const;
    bool MultiLine() const { return lineType != LineType::SingleLine; }

    // The text the clipboard keys use (a desktop backend may connect the system's).
    static std::string& Clipboard();

    void OnEnable() override;
    void OnDisable() override;
    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnPointerDown(PointerEventData& e) override;
    void OnPointerClick(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnUpdateSelected(BaseEventData& e) override;
    void OnSubmit(BaseEventData& e) override;
    void OnMove(AxisEventData& e) override;
    bool WantsKeyboard() const override;
    void OnKey(KeyCode key, bool shift, bool control) override;
    void OnTextInput(const std::string& text) override;

    static void Reflect(TypeBuilder<InputField>& t);

private:
    void Assign(const std::string& value, bool notify, bool warn);
    // Inserts at the caret (replacing the selection); false when refused.
    bool Insert(char32_t c);
    bool DeleteSelection();
    void Changed();
    void UpdateLabel();
    char32_t Validate(const std::u32string& t, int pos, char32_t c) const;

    bool m_Focused = false;
    bool m_Canceled = false;
    std::string m_Original;  // the text when focused (Escape restores it)
    int m_Caret = 0;
    int m_Anchor = 0;
};

}  // namespace engine::ui
