#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

namespace {

// Anchors of a child stretched across its parent but for `axis`, which spans lo..hi.
void SetAxisAnchors(Node* n, int axis, float lo, float hi) {
    LayoutRect r = n->GetRect();
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 1};
    if (axis == 0) {
        r.anchorMin.x = lo;
        r.anchorMax.x = hi;
    } else {
        r.anchorMin.y = lo;
        r.anchorMax.y = hi;
    }
    n->SetRect(r);
}

float Along(const Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}
float Along(const Rect& r, int axis, bool size) {
    return axis == 0 ? (size ? r.width : r.x) : (size ? r.height : r.y);
}

// A number given from outside that is not finite is refused.
bool Finite(float v, const char* what) {
    if (std::isfinite(v)) return true;
    Debug::LogWarningFormat("{0}: {1} is not a number; the value stays as it was", what, v);
    return false;
}

}  // namespace

// ---- Slider ----

int Slider::Axis() const {
    return direction == SliderDirection::LeftToRight || direction == SliderDirection::RightToLeft
               ? 0
               : 1;
}

bool Slider::Reversed() const {
    return direction == SliderDirection::RightToLeft || direction == SliderDirection::TopToBottom;
}

float Slider::Clamp(float v, bool warn) const {
    float lo = std::min(minValue, maxValue), hi = std::max(minValue, maxValue);
    float c = std::clamp(v, lo, hi);
    if (wholeNumbers) c = std::round(c);
    // Rounding noise just past an end is clamped silently.
    float slack = (hi - lo) * 1e-4f;
    if (warn && (v < lo - slack || v > hi + slack))
        Debug::LogWarningFormat("Slider.value: {0} is outside {1} to {2}; {3} is used", v, lo, hi,
                                c);
    return c;
}

void Slider::Set(float v, bool notify, bool fromOutside) {
    if (!Finite(v, "Slider.value")) return;
    float c = Clamp(v, fromOutside);
    if (c == value) {
        UpdateVisuals();
        return;
    }
    value = c;
    UpdateVisuals();
    if (notify && IsAwake()) onValueChanged.Invoke(value);
}

void Slider::SetValue(float v) {
    Set(v, true, true);
}

void Slider::SetValueWithoutNotify(float v) {
    Set(v, false, true);
}

float Slider::NormalizedValue() const {
    if (minValue == maxValue) return 0;
    return std::clamp((value - minValue) / (maxValue - minValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float n) {
    if (!Finite(n, "Slider.normalizedValue")) return;
    n = ClampUnit(n, "Slider.normalizedValue");
    Set(minValue + (maxValue - minValue) * n, true, false);
}

void Slider::SetMinValue(float v) {
    if (!Finite(v, "Slider.minValue")) return;
    minValue = v;
    Set(value, true, false);
}

void Slider::SetMaxValue(float v) {
    if (!Finite(v, "Slider.maxValue")) return;
    maxValue = v;
    Set(value, true, false);
}

void Slider::SetWholeNumbers(bool v) {
    wholeNumbers = v;
    Set(value, true, false);
}

void Slider::SetDirection(SliderDirection d) {
    direction = d;
    UpdateVisuals();
}

void Slider::UpdateVisuals() {
    float n = NormalizedValue();
    int axis = Axis();
    if (Node* fill = fillRect.Get()) {
        auto* img = fill->GetComponent<Image>();
        if (img && img->type == ImageType::Filled) {
            img->fillAmount = n;
            SetAxisAnchors(fill, axis, 0, 1);
        } else if (Reversed()) {
            SetAxisAnchors(fill, axis, 1 - n, 1);
        } else {
            SetAxisAnchors(fill, axis, 0, n);
        }
    }
    if (Node* handle = handleRect.Get()) {
        float at = Reversed() ? 1 - n : n;
        SetAxisAnchors(handle, axis, at, at);
    }
}

void Slider::OnEnable() {
    Selectable::OnEnable();
    Set(value, false, false);
    UpdateVisuals();
}

void Slider::UpdateDrag(const PointerEventData& e) {
    Node* area = nullptr;
    if (Node* h = handleRect.Get(); h && h->GetParent())
        area = h->GetParent();
    else if (Node* f = fillRect.Get(); f && f->GetParent())
        area = f->GetParent();
    else
        area = GetNode();
    int axis = Axis();
    Rect r = Layout::LocalRect(area);
    float span = Along(r, axis, true);
    if (span <= 0) return;
    Vector2 local = Layout::ScreenToLocal(area, e.position) - m_Offset;
    float n = std::clamp((Along(local, axis) - Along(r, axis, false)) / span, 0.0f, 1.0f);
    if (Reversed()) n = 1 - n;
    Set(minValue + (maxValue - minValue) * n, true, false);
}

void Slider::OnPointerDown(PointerEventData& e) {
    if (e.button != InputButton::Left || !IsActiveAndEnabled() || !IsInteractable()) return;
    Selectable::OnPointerDown(e);
    m_Offset = {};
    Node* h = handleRect.Get();
    if (h && Layout::ScreenRect(h).Contains(e.position)) {
        // Grabbing the handle keeps it under the pointer instead of jumping.
        Vector2 local = Layout::ScreenToLocal(h, e.position);
        m_Offset = local;
    } else {
        UpdateDrag(e);
    }
}

void Slider::OnDrag(PointerEventData& e) {
    if (e.button != InputButton::Left || !IsActiveAndEnabled() || !IsInteractable()) return;
    UpdateDrag(e);
}

void Slider::OnInitializePotentialDrag(PointerEventData& e) {
    e.useDragThreshold = false;
}

void Slider::OnMove(AxisEventData& e) {
    if (!IsActiveAndEnabled() || !IsInteractable()) return Selectable::OnMove(e);
    bool horizontal = Axis() == 0;
    float step = wholeNumbers ? 1 : (maxValue - minValue) * 0.1f;
    int sign = 0;
    if (horizontal && e.moveDir == MoveDirection::Left) sign = -1;
    if (horizontal && e.moveDir == MoveDirection::Right) sign = 1;
    if (!horizontal && e.moveDir == MoveDirection::Down) sign = -1;
    if (!horizontal && e.moveDir == MoveDirection::Up) sign = 1;
    if (sign == 0) return Selectable::OnMove(e);
    if (Reversed()) sign = -sign;
    Set(value + step * static_cast<float>(sign), true, false);
    e.Use();
}

void Slider::Reflect(TypeBuilder<Slider>& t) {
    t.Name("Slider")
        .Base<Selectable>()
        .Field("fillRect", &Slider::fillRect)
        .Field("handleRect", &Slider::handleRect);
    SetterField(t, "direction", &Slider::direction,
                [](Slider& s, SliderDirection d) { s.SetDirection(d); });
    SetterField(t, "minValue", &Slider::minValue, [](Slider& s, float v) { s.SetMinValue(v); });
    SetterField(t, "maxValue", &Slider::maxValue, [](Slider& s, float v) { s.SetMaxValue(v); });
    SetterField(t, "wholeNumbers", &Slider::wholeNumbers,
                [](Slider& s, bool v) { s.SetWholeNumbers(v); });
    SetterField(t, "value", &Slider::value, [](Slider& s, float v) { s.SetValue(v); });
    EventField(t, "onValueChanged", &Slider::onValueChanged);
    t.Property("normalizedValue", &Slider::NormalizedValue, &Slider::SetNormalizedValue)
        .Method("SetValueWithoutNotify", &Slider::SetValueWithoutNotify);
}

// ---- Scrollbar ----

int Scrollbar::Axis() const {
    return direction == ScrollbarDirection::LeftToRight ||
                   direction == ScrollbarDirection::RightToLeft
               ? 0
               : 1;
}

bool Scrollbar::Reversed() const {
    return direction == ScrollbarDirection::RightToLeft ||
           direction == ScrollbarDirection::TopToBottom;
}

void Scrollbar::Set(float v, bool notify, bool fromOutside) {
    if (!Finite(v, "Scrollbar.value")) return;
    float c = fromOutside ? ClampUnit(v, "Scrollbar.value") : std::clamp(v, 0.0f, 1.0f);
    if (numberOfSteps > 1) c = std::round(c * (numberOfSteps - 1)) / (numberOfSteps - 1);
    if (c == value) {
        UpdateVisuals();
        return;
    }
    value = c;
    UpdateVisuals();
    if (notify && IsAwake()) onValueChanged.Invoke(value);
}

void Scrollbar::SetValue(float v) {
    Set(v, true, true);
}

void Scrollbar::SetValueWithoutNotify(float v) {
    Set(v, false, true);
}

void Scrollbar::SetSize(float s) {
    if (!Finite(s, "Scrollbar.size")) return;
    size = std::clamp(s, 0.0f, 1.0f);
    UpdateVisuals();
}

void Scrollbar::UpdateVisuals() {
    Node* handle = handleRect.Get();
    if (!handle) return;
    float movement = std::clamp(value, 0.0f, 1.0f) * (1 - size);
    if (Reversed())
        SetAxisAnchors(handle, Axis(), 1 - movement - size, 1 - movement);
    else
        SetAxisAnchors(handle, Axis(), movement, movement + size);
}

void Scrollbar::OnEnable() {
    Selectable::OnEnable();
    UpdateVisuals();
}

void Scrollbar::UpdateDrag(const PointerEventData& e) {
    Node* handle = handleRect.Get();
    Node* track = handle ? handle->GetParent() : nullptr;
    if (!track) return;
    int axis = Axis();
    Rect tr = Layout::LocalRect(track);
    float remaining = Along(tr, axis, true) * (1 - size);
    if (remaining <= 0) return;
    Vector2 local = Layout::ScreenToLocal(track, e.position) - m_Offset;
    // The handle's leading edge, from the track's start.
    float corner = Along(local, axis) - Along(tr, axis, false) - Along(tr, axis, true) * size / 2;
    float v = corner / remaining;
    Set(Reversed() ? 1 - v : v, true, false);
}

void Scrollbar::OnPointerDown(PointerEventData& e) {
    if (e.button != InputButton::Left || !IsActiveAndEnabled() || !IsInteractable()) return;
    Selectable::OnPointerDown(e);
    Node* handle = handleRect.Get();
    if (!handle || Layout::ScreenRect(handle).Contains(e.position)) return;
    // A press on the track beside the handle moves it a page towards the press.
    Rect hr = Layout::ScreenRect(handle);
    int axis = Axis();
    float p = Along(e.position, axis);
    float lo = axis == 0 ? hr.x : hr.y;
    bool towardsEnd = p > lo;
    if (Reversed()) towardsEnd = !towardsEnd;
    float page = size > 0 ? size : 0.1f;
    Set(value + (towardsEnd ? page : -page), true, false);
}

void Scrollbar::OnBeginDrag(PointerEventData& e) {
    m_Offset = {};
    Node* handle = handleRect.Get();
    if (!handle || !handle->GetParent()) return;
    if (Layout::ScreenRect(handle).Contains(e.pressPosition)) {
        Node* track = handle->GetParent();
        Rect hr = Layout::RectIn(handle, track);
        Vector2 local = Layout::ScreenToLocal(track, e.pressPosition);
        m_Offset = {local.x - (hr.x + hr.width / 2), local.y - (hr.y + hr.height / 2)};
    }
}

void Scrollbar::OnDrag(PointerEventData& e) {
    if (e.button != InputButton::Left || !IsActiveAndEnabled() || !IsInteractable()) return;
    UpdateDrag(e);
}

void Scrollbar::OnInitializePotentialDrag(PointerEventData& e) {
    e.useDragThreshold = false;
}

void Scrollbar::OnMove(AxisEventData& e) {
    if (!IsActiveAndEnabled() || !IsInteractable()) return Selectable::OnMove(e);
    float step = numberOfSteps > 1 ? 1.0f / (numberOfSteps - 1) : 0.1f;
    bool horizontal = Axis() == 0;
    int sign = 0;
    if (horizontal && e.moveDir == MoveDirection::Left) sign = -1;
    if (horizontal && e.moveDir == MoveDirection::Right) sign = 1;
    if (!horizontal && e.moveDir == MoveDirection::Down) sign = -1;
    if (!horizontal && e.moveDir == MoveDirection::Up) sign = 1;
    if (sign == 0) return Selectable::OnMove(e);
    if (Reversed()) sign = -sign;
    Set(value + step * static_cast<float>(sign), true, false);
    e.Use();
}

void Scrollbar::Reflect(TypeBuilder<Scrollbar>& t) {
    t.Name("Scrollbar").Base<Selectable>().Field("handleRect", &Scrollbar::handleRect);
    SetterField(t, "direction", &Scrollbar::direction, [](Scrollbar& s, ScrollbarDirection d) {
        s.direction = d;
        s.UpdateVisuals();
    });
    SetterField(t, "value", &Scrollbar::value, [](Scrollbar& s, float v) { s.SetValue(v); });
    SetterField(t, "size", &Scrollbar::size, [](Scrollbar& s, float v) { s.SetSize(v); });
    t.Field("numberOfSteps", &Scrollbar::numberOfSteps);
    EventField(t, "onValueChanged", &Scrollbar::onValueChanged);
    t.Method("SetValueWithoutNotify", &Scrollbar::SetValueWithoutNotify);
}

}  // namespace engine::ui
