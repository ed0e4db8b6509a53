#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/Node.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

namespace {
std::vector<Ref<Selectable>>& All() {
    static std::vector<Ref<Selectable>> all;
    return all;
}

Color Scaled(const Color& c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a * k};
}
}  // namespace

void ColorBlock::Reflect(TypeBuilder<ColorBlock>& t) {
    t.Name("ColorBlock")
        .Constructor<>()
        .Field("normalColor", &ColorBlock::normalColor)
        .Field("highlightedColor", &ColorBlock::highlightedColor)
        .Field("pressedColor", &ColorBlock::pressedColor)
        .Field("selectedColor", &ColorBlock::selectedColor)
        .Field("disabledColor", &ColorBlock::disabledColor)
        .Field("colorMultiplier", &ColorBlock::colorMultiplier)
        .Field("fadeDuration", &ColorBlock::fadeDuration);
}

void SpriteState::Reflect(TypeBuilder<SpriteState>& t) {
    t.Name("SpriteState")
        .Constructor<>()
        .Field("highlightedSprite", &SpriteState::highlightedSprite)
        .Field("pressedSprite", &SpriteState::pressedSprite)
        .Field("selectedSprite", &SpriteState::selectedSprite)
        .Field("disabledSprite", &SpriteState::disabledSprite);
}

// ---- Selectable ----

std::vector<Selectable*> Selectable::AllSelectables() {
    std::erase_if(All(), [](const Ref<Selectable>& r) { return !r; });
    std::vector<Selectable*> out;
    for (auto& r : All()) out.push_back(r.Get());
    return out;
}

Graphic* Selectable::TargetGraphic() const {
    if (Graphic* g = targetGraphic.Get()) return g;
    return GetNode() ? GetNode()->GetComponent<Graphic>() : nullptr;
}

void Selectable::SetInteractable(bool v) {
    if (interactable == v) return;
    interactable = v;
    if (!v && EventSystem::Current().GetSelected() == GetNode() && IsAwake())
        EventSystem::Current().SetSelected(nullptr);
    ApplyState();
}

bool Selectable::IsInteractable() const {
    if (!interactable) return false;
    return !GetNode() || GroupStateOf(GetNode()).interactable;
}

SelectionState Selectable::CurrentState() const {
    if (!IsInteractable()) return SelectionState::Disabled;
    if (m_PointerDown) return SelectionState::Pressed;
    if (m_HasSelection) return SelectionState::Selected;
    if (m_PointerInside) return SelectionState::Highlighted;
    return SelectionState::Normal;
}

void Selectable::ApplyState() {
    Graphic* g = TargetGraphic();
    SelectionState s = IsActiveAndEnabled() ? CurrentState() : SelectionState::Normal;
    if (transition == Transition::ColorTint && g) {
        const Color* c = &colors.normalColor;
        switch (s) {
            case SelectionState::Highlighted:
                c = &colors.highlightedColor;
                break;
            case SelectionState::Pressed:
                c = &colors.pressedColor;
                break;
            case SelectionState::Selected:
                c = &colors.selectedColor;
                break;
            case SelectionState::Disabled:
                c = &colors.disabledColor;
                break;
            default:
                break;
        }
        g->SetTint(Scaled(*c, colors.colorMultiplier));
    } else if (transition == Transition::SpriteSwap) {
        if (auto* img = dynamic_cast<Image*>(g)) {
            Sprite* sp = nullptr;
            switch (s) {
                case SelectionState::Highlighted:
                    sp = spriteState.highlightedSprite.Get();
                    break;
                case SelectionState::Pressed:
                    sp = spriteState.pressedSprite.Get();
                    break;
                case SelectionState::Selected:
                    sp = spriteState.selectedSprite.Get();
                    break;
                case SelectionState::Disabled:
                    sp = spriteState.disabledSprite.Get();
                    break;
                default:
                    break;
            }
            img->overrideSprite = sp;
        }
    }
}

void Selectable::Select() {
    if (IsActiveAndEnabled()) EventSystem::Current().SetSelected(GetNode());
}

void Selectable::Awake() {
    All().emplace_back(this);
}

void Selectable::OnEnable() {
    if (std::none_of(All().begin(), All().end(), [this](auto& r) { return r.Get() == this; }))
        All().emplace_back(this);
    if (EventSystem::Current().GetSelected() == GetNode()) m_HasSelection = true;
    ApplyState();
}

void Selectable::OnDisable() {
    std::erase_if(All(), [this](const Ref<Selectable>& r) { return !r || r.Get() == this; });
    m_PointerDown = m_PointerInside = false;
    m_HasSelection = false;
    if (Graphic* g = TargetGraphic()) {
        if (transition == Transition::ColorTint) g->SetTint(Color::white());
        if (auto* img = dynamic_cast<Image*>(g); img && transition == Transition::SpriteSwap)
            img->overrideSprite = nullptr;
    }
}

void Selectable::OnPointerDown(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    if (IsInteractable() && navigation != NavigationMode::None) Select();
    m_PointerDown = true;
    ApplyState();
}

void Selectable::OnPointerUp(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    m_PointerDown = false;
    ApplyState();
}

void Selectable::OnPointerEnter(PointerEventData&) {
    m_PointerInside = true;
    ApplyState();
}

void Selectable::OnPointerExit(PointerEventData&) {
    m_PointerInside = false;
    ApplyState();
}

void Selectable::OnSelect(BaseEventData&) {
    m_HasSelection = true;
    ApplyState();
}

void Selectable::OnDeselect(BaseEventData&) {
    m_HasSelection = false;
    ApplyState();
}

Selectable* Selectable::FindSelectable(MoveDirection dir) const {
    if (!GetNode() || dir == MoveDirection::None) return nullptr;
    if (navigation == NavigationMode::None) return nullptr;
    bool horizontal = dir == MoveDirection::Left || dir == MoveDirection::Right;
    if (navigation == NavigationMode::Horizontal && !horizontal) return nullptr;
    if (navigation == NavigationMode::Vertical && horizontal) return nullptr;
    Vector2 d = dir == MoveDirection::Left    ? Vector2{-1, 0}
                : dir == MoveDirection::Right ? Vector2{1, 0}
                : dir == MoveDirection::Up    ? Vector2{0, 1}
                                              : Vector2{0, -1};
    Rect own = Layout::ScreenRect(GetNode());
    Vector2 from{own.x + own.width / 2 + d.x * own.width / 2,
                 own.y + own.height / 2 + d.y * own.height / 2};
    Selectable* best = nullptr;
    float bestScore = -std::numeric_limits<float>::infinity();
    for (Selectable* s : AllSelectables()) {
        if (s == this || !s->IsActiveAndEnabled() || !s->IsInteractable() ||
            s->navigation == NavigationMode::None)
            continue;
        Rect r = Layout::ScreenRect(s->GetNode());
        Vector2 to{r.x + r.width / 2 - from.x, r.y + r.height / 2 - from.y};
        float dot = to.x * d.x + to.y * d.y;
        if (dot <= 0) continue;
        // Prefer what lies straight ahead and near: dot / distance squared.
        float score = dot / (to.x * to.x + to.y * to.y);
        if (score > bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}

void Selectable::OnMove(AxisEventData& e) {
    if (Selectable* next = FindSelectable(e.moveDir)) {
        next->Select();
        e.Use();
    }
}

void Selectable::Reflect(TypeBuilder<Selectable>& t) {
    t.Name("Selectable").Base<Component>();
    SetterField(t, "interactable", &Selectable::interactable,
                [](Selectable& s, bool v) { s.SetInteractable(v); });
    t.Field("transition", &Selectable::transition)
        .Field("targetGraphic", &Selectable::targetGraphic)
        .Field("colors", &Selectable::colors)
        .Field("spriteState", &Selectable::spriteState)
        .Field("navigation", &Selectable::navigation)
        .Method("IsInteractable", &Selectable::IsInteractable)
        .Method("Select", &Selectable::Select)
        .Property("currentSelectionState", &Selectable::CurrentState)
        .Property("isPressed", &Selectable::IsPressed)
        .Property("isHighlighted", &Selectable::IsHighlighted)
        .MethodOf("FindSelectable",
                  [](Selectable& s, MoveDirection d) { return s.FindSelectable(d); });
}

// ---- Button ----

void Button::Press() {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    onClick.Invoke();
}

void Button::OnPointerClick(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    Press();
}

void Button::OnSubmit(BaseEventData&) {
    Press();
}

void Button::Reflect(TypeBuilder<Button>& t) {
    t.Name("Button").Base<Selectable>();
    EventField(t, "onClick", &Button::onClick);
    t.Method("Press", &Button::Press);
}

// ---- Toggle ----

void Toggle::ShowCheck() {
    if (Graphic* g = graphic.Get()) {
        Color tint = g->GetTint();
        tint.a = isOn ? 1.0f : 0.0f;
        g->SetTint(tint);
    }
}

void Toggle::Set(bool on, bool notify) {
    if (isOn == on) return;
    isOn = on;
    ToggleGroup* g = group.Get();
    if (g && g->IsActiveAndEnabled() && IsActiveAndEnabled()) {
        if (isOn || (!g->AnyTogglesOn() && !g->allowSwitchOff)) {
            isOn = true;
            g->NotifyToggleOn(this, notify);
        }
    }
    ShowCheck();
    if (notify && IsAwake()) onValueChanged.Invoke(isOn);
}

void Toggle::SetGroup(ToggleGroup* g) {
    if (ToggleGroup* old = group.Get(); old && old != g) old->UnregisterToggle(this);
    group = g;
    if (g && IsActiveAndEnabled()) {
        g->RegisterToggle(this);
        if (isOn) g->NotifyToggleOn(this, true);
    }
}

void Toggle::Flip() {
    if (!IsActiveAndEnabled() || !IsInteractable()) return;
    SetIsOn(!isOn);
}

void Toggle::OnEnable() {
    Selectable::OnEnable();
    if (ToggleGroup* g = group.Get()) g->RegisterToggle(this);
    ShowCheck();
}

void Toggle::OnDisable() {
    if (ToggleGroup* g = group.Get()) g->UnregisterToggle(this);
    Selectable::OnDisable();
}

void Toggle::Start() {
    if (ToggleGroup* g = group.Get(); g && isOn) g->NotifyToggleOn(this, false);
}

void Toggle::OnPointerClick(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    Flip();
}

void Toggle::OnSubmit(BaseEventData&) {
    Flip();
}

void Toggle::Reflect(TypeBuilder<Toggle>& t) {
    t.Name("Toggle").Base<Selectable>();
    SetterField(t, "isOn", &Toggle::isOn, [](Toggle& x, bool v) { x.Set(v, x.IsAwake()); });
    t.Field("toggleTransition", &Toggle::toggleTransition).Field("graphic", &Toggle::graphic);
    SetterField(t, "group", &Toggle::group,
                [](Toggle& x, const Ref<ToggleGroup>& g) { x.SetGroup(g.Get()); });
    EventField(t, "onValueChanged", &Toggle::onValueChanged);
    t.Method("SetIsOnWithoutNotify", &Toggle::SetIsOnWithoutNotify);
}

// ---- ToggleGroup ----

void ToggleGroup::RegisterToggle(Toggle* t) {
    for (auto& r : m_Toggles)
        if (r.Get() == t) return;
    m_Toggles.emplace_back(t);
}

void ToggleGroup::UnregisterToggle(Toggle* t) {
    std::erase_if(m_Toggles, [t](const Ref<Toggle>& r) { return !r || r.Get() == t; });
}

void ToggleGroup::NotifyToggleOn(Toggle* toggle, bool notify) {
    auto toggles = m_Toggles;
    for (auto& r : toggles) {
        Toggle* t = r.Get();
        if (!t || t == toggle) continue;
        if (notify)
            t->SetIsOn(false);
        else
            t->SetIsOnWithoutNotify(false);
    }
}

bool ToggleGroup::AnyTogglesOn() const {
    for (auto& r : m_Toggles)
        if (r && r->isOn) return true;
    return false;
}

std::vector<Toggle*> ToggleGroup::ActiveToggles() const {
    std::vector<Toggle*> out;
    for (auto& r : m_Toggles)
        if (r && r->isOn) out.push_back(r.Get());
    return out;
}

Toggle* ToggleGroup::GetFirstActiveToggle() const {
    auto on = ActiveToggles();
    return on.empty() ? nullptr : on.front();
}

void ToggleGroup::SetAllTogglesOff(bool notify) {
    bool old = allowSwitchOff;
    allowSwitchOff = true;
    auto toggles = m_Toggles;
    for (auto& r : toggles)
        if (Toggle* t = r.Get()) notify ? t->SetIsOn(false) : t->SetIsOnWithoutNotify(false);
    allowSwitchOff = old;
}

void ToggleGroup::EnsureValidState() {
    std::erase_if(m_Toggles, [](const Ref<Toggle>& r) { return !r; });
    if (!allowSwitchOff && !AnyTogglesOn() && !m_Toggles.empty()) {
        m_Toggles.front()->SetIsOn(true);
        NotifyToggleOn(m_Toggles.front().Get());
    }
    auto on = ActiveToggles();
    if (on.size() > 1) NotifyToggleOn(on.front(), true);
}

void ToggleGroup::Start() {
    EnsureValidState();
}

void ToggleGroup::OnEnable() {
    if (HasStarted()) EnsureValidState();
}

void ToggleGroup::Reflect(TypeBuilder<ToggleGroup>& t) {
    t.Name("ToggleGroup")
        .Base<Component>()
        .Field("allowSwitchOff", &ToggleGroup::allowSwitchOff)
        .Method("AnyTogglesOn", &ToggleGroup::AnyTogglesOn)
        .MethodOf("ActiveToggles", [](ToggleGroup& g) { return g.ActiveToggles(); })
        .Method("GetFirstActiveToggle", &ToggleGroup::GetFirstActiveToggle)
        .MethodOf("SetAllTogglesOff", [](ToggleGroup& g) { g.SetAllTogglesOff(true); })
        .MethodOf("SetAllTogglesOff",
                  [](ToggleGroup& g, bool notify) { g.SetAllTogglesOff(notify); })
        .MethodOf("NotifyToggleOn", [](ToggleGroup& g, Toggle* t) { g.NotifyToggleOn(t, true); })
        .Method("RegisterToggle", &ToggleGroup::RegisterToggle)
        .Method("UnregisterToggle", &ToggleGroup::UnregisterToggle)
        .Method("EnsureValidState", &ToggleGroup::EnsureValidState);
}

}  // namespace engine::ui
