#pragma once
// Interactive widgets. A selectable tracks pointer hover, press and
// selection, shows its state on its target graphic (a colour tint or a sprite
// swap), is selected by a press, and moves the selection with the arrow
// keys. It is interactable when its own flag and every canvas group above it
// allow. Buttons click; toggles switch (in a group, one at a time).
//
// Value setters notify the value event; writes made while the widget is not
// yet awake (templates, copies) set the value quietly.
#include <vector>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIEnums.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

struct ColorBlock {
    Color normalColor = Color::white();
    Color highlightedColor{0.9607843f, 0.9607843f, 0.9607843f, 1};
    Color pressedColor{0.7843137f, 0.7843137f, 0.7843137f, 1};
    Color selectedColor{0.9607843f, 0.9607843f, 0.9607843f, 1};
    Color disabledColor{0.7843137f, 0.7843137f, 0.7843137f, 0.5019608f};
    float colorMultiplier = 1;
    float fadeDuration = 0.1f;

    static void Reflect(TypeBuilder<ColorBlock>& t);
};

struct SpriteState {
    Ref<Sprite> highlightedSprite;
    Ref<Sprite> pressedSprite;
    Ref<Sprite> selectedSprite;
    Ref<Sprite> disabledSprite;

    static void Reflect(TypeBuilder<SpriteState>& t);
};

class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
public:
    bool interactable = true;
    Transition transition = Transition::ColorTint;
    Ref<Graphic> targetGraphic;  // the node's graphic when unset
    ColorBlock colors;
    SpriteState spriteState;
    NavigationMode navigation = NavigationMode::Automatic;

    void SetInteractable(bool v);
    bool IsInteractable() const;
    SelectionState CurrentState() const;
    bool IsPressed() const { return m_PointerDown && IsInteractable(); }
    bool IsHighlighted() const { return m_PointerInside; }
    // Makes this the event system's selection.
    void Select();
    // The nearest interactable selectable in a direction (screen rectangles), or null.
    Selectable* FindSelectable(MoveDirection dir) const;
    Graphic* TargetGraphic() const;
    // Every enabled selectable (for navigation).
    static std::vector<Selectable*> AllSelectables();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnPointerUp(PointerEventData& e) override;
    void OnPointerEnter(PointerEventData& e) override;
    void OnPointerExit(PointerEventData& e) override;
    void OnSelect(BaseEventData& e) override;
    void OnDeselect(BaseEventData& e) override;
    void OnMove(AxisEventData& e) override;

    static void Reflect(TypeBuilder<Selectable>& t);

protected:
    // Shows the current state on the target graphic.
    void ApplyState();
    bool m_PointerDown = false;
    bool m_PointerInside = false;
    bool m_HasSelection = false;
};

class Button : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    UIEvent<> onClick;
    Button() { onClick.SetName("Button.onClick"); }

    // Clicks it as a left-button click would (when active and interactable).
    void Press();
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;

    static void Reflect(TypeBuilder<Button>& t);
};

class ToggleGroup;

class Toggle : public Selectable, public IPointerClickHandler, public ISubmitHandler {
public:
    bool isOn = false;
    ToggleTransition toggleTransition = ToggleTransition::Fade;
    Ref<Graphic> graphic;  // the check mark: shown while on
    Ref<ToggleGroup> group;
    UIEvent<bool> onValueChanged;
    Toggle() { onValueChanged.SetName("Toggle.onValueChanged"); }

    void SetIsOn(bool on) { Set(on, true); }
    void SetIsOnWithoutNotify(bool on) { Set(on, false); }
    void SetGroup(ToggleGroup* g);

    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit(BaseEventData& e) override;

    static void Reflect(TypeBuilder<Toggle>& t);

private:
    friend class ToggleGroup;
    void Set(bool on, bool notify);
    void ShowCheck();
    void Flip();
};

class ToggleGroup : public Component {
public:
    bool allowSwitchOff = false;

    // Turns the other toggles off (notifying them when `notify`).
    void NotifyToggleOn(Toggle* toggle, bool notify = true);
    bool AnyTogglesOn() const;
    std::vector<Toggle*> ActiveToggles() const;
    Toggle* GetFirstActiveToggle() const;
    void SetAllTogglesOff(bool notify = true);
    void RegisterToggle(Toggle* t);
    void UnregisterToggle(Toggle* t);
    // Without switching off allowed, one toggle is on (the first when none is).
    void EnsureValidState();
    const std::vector<Ref<Toggle>>& Toggles() const { return m_Toggles; }

    void Start() override;
    void OnEnable() override;

    static void Reflect(TypeBuilder<ToggleGroup>& t);

private:
    std::vector<Ref<Toggle>> m_Toggles;
};

}  // namespace engine::ui
