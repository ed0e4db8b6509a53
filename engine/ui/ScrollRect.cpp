#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/World.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

namespace {

float& At(Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}
float At(const Vector2& v, int axis) {
    return axis == 0 ? v.x : v.y;
}

// The pull back of an elastic edge: more resistance the further it is pulled.
float RubberDelta(float over, float viewSize) {
    if (viewSize <= 0) return 0;
    float k = 1 - 1 / (std::fabs(over) * 0.55f / viewSize + 1);
    return k * viewSize * (over > 0 ? 1.0f : -1.0f);
}

// A critically damped spring from `current` towards `target` (game-programming standard).
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2 / smoothTime;
    float x = omega * dt;
    float e = 1 / (1 + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float originalTo = target;
    target = current - change;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * e;
    float out = target + (change + temp) * e;
    if ((originalTo - current > 0) == (out > originalTo)) {
        out = originalTo;
        velocity = dt > 0 ? (out - originalTo) / dt : 0;
    }
    return out;
}

// The wheel's step `push` outwards past an elastic edge already `over` out,
// against a limit of `cap`: each unit counts less the nearer the limit, so
// the step's split into smaller ones ends at the same place.
float WheelOverscroll(float over, float push, float cap) {
    if (cap <= 0) return 0;
    if (over >= cap) return over;
    return cap - (cap - over) * std::exp(-push / cap);
}

}  // namespace

Node* ScrollRect::ViewNode() const {
    if (Node* v = viewport.Get()) return v;
    return GetNode();
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
    Rect r = Layout::LocalRect(ViewNode());
    Bounds b;
    b.min[0] = r.x;
    b.min[1] = r.y;
    b.max[0] = static_cast<double>(r.x) + r.width;
    b.max[1] = static_cast<double>(r.y) + r.height;
    return b;
}

ScrollRect::Bounds ScrollRect::ContentBounds() const {
    Node* c = content.Get();
    if (!c) return {};
    Rect r = Layout::RectIn(c, ViewNode());
    Bounds view = ViewBounds();
    Vector2 pivot = c->HasRect() ? c->GetRect().pivot : Vector2{0.5f, 0.5f};
    const double lo[2] = {r.x, r.y}, extent[2] = {r.width, r.height};
    Bounds out;
    for (int axis = 0; axis < 2; ++axis) {
        double mn = lo[axis] - m_BeyondLow[axis];
        double size = extent[axis] + m_BeyondLow[axis] + m_BeyondHigh[axis];
        double center = mn + size / 2;
        // A content smaller than the view counts as the view's size, placed by its pivot.
        const double excess = view.Size(axis) - size;
        if (excess > 0) {
            center -= excess * (At(pivot, axis) - 0.5);
            size = view.Size(axis);
        }
        out.min[axis] = center - size / 2;
        out.max[axis] = center + size / 2;
    }
    return out;
}

Vector2 ScrollRect::CalculateOffset(const Vector2& delta) const {
    Vector2 offset;
    if (movementType == MovementType::Unrestricted) return offset;
    Bounds view = ViewBounds();
    Bounds c = ContentBounds();
    for (int axis = 0; axis < 2; ++axis) {
        if (!(axis == 0 ? horizontal : vertical)) continue;
        const double mn = c.min[axis] + At(delta, axis), mx = c.max[axis] + At(delta, axis);
        double off = 0;
        // Horizontally the left edge wins, vertically the top one.
        if (axis == 0) {
            if (mn > view.min[0])
                off = view.min[0] - mn;
            else if (mx < view.max[0])
                off = view.max[0] - mx;
        } else {
            if (mx < view.max[1])
                off = view.max[1] - mx;
            else if (mn > view.min[1])
                off = view.min[1] - mn;
        }
        At(offset, axis) = static_cast<float>(off);
    }
    return offset;
}

void ScrollRect::SetContentBeyond(int axis, double low, double high) {
    if (axis != 0 && axis != 1) return;
    m_BeyondLow[axis] = std::isfinite(low) ? std::max(0.0, low) : 0;
    m_BeyondHigh[axis] = std::isfinite(high) ? std::max(0.0, high) : 0;
}

void ScrollRect::ShiftContent(int axis, double delta) {
    Node* c = content.Get();
    if (!c || (axis != 0 && axis != 1) || !std::isfinite(delta)) return;
    auto shift = [&](Vector2& v) { At(v, axis) = static_cast<float>(At(v, axis) + delta); };
    LayoutRect r = c->GetRect();
    shift(r.anchoredPosition);
    c->SetRect(r);
    shift(m_ContentStart);
    shift(m_PrevPosition);
}

void ScrollRect::SetContentPosition(Vector2 p) {
    Node* c = content.Get();
    if (!c) return;
    LayoutRect r = c->GetRect();
    if (!horizontal) p.x = r.anchoredPosition.x;
    if (!vertical) p.y = r.anchoredPosition.y;
    if (p == r.anchoredPosition) return;
    r.anchoredPosition = p;
    c->SetRect(r);
}

float ScrollRect::NormalizedOn(int axis) const {
    Bounds view = ViewBounds();
    Bounds c = ContentBounds();
    const double cs = c.Size(axis), vs = view.Size(axis);
    if (cs <= vs + 0.001) return view.min[axis] > c.min[axis] + 0.001 ? 1.0f : 0.0f;
    return static_cast<float>((view.min[axis] - c.min[axis]) / (cs - vs));
}

void ScrollRect::SetNormalizedOn(float value, int axis) {
    Node* c = content.Get();
    if (!c || !std::isfinite(value)) return;
    Bounds view = ViewBounds();
    Bounds cb = ContentBounds();
    const double hidden = cb.Size(axis) - view.Size(axis);
    const double contentMin = view.min[axis] - value * hidden;
    const double delta = contentMin - cb.min[axis];
    if (std::fabs(delta) <= 0.01) return;
    At(velocity, axis) = 0;
    if (moveContent && moveContent(axis, delta)) return;
    LayoutRect r = c->GetRect();
    At(r.anchoredPosition, axis) = static_cast<float>(At(r.anchoredPosition, axis) + delta);
    c->SetRect(r);
}

Vector2 ScrollRect::NormalizedPosition() const {
    return {HorizontalNormalizedPosition(), VerticalNormalizedPosition()};
}
void ScrollRect::SetNormalizedPosition(Vector2 p) {
    SetNormalizedOn(p.x, 0);
    SetNormalizedOn(p.y, 1);
}
float ScrollRect::HorizontalNormalizedPosition() const {
    return content ? NormalizedOn(0) : 0;
}
void ScrollRect::SetHorizontalNormalizedPosition(float v) {
    SetNormalizedOn(v, 0);
}
float ScrollRect::VerticalNormalizedPosition() const {
    return content ? NormalizedOn(1) : 0;
}
void ScrollRect::SetVerticalNormalizedPosition(float v) {
    SetNormalizedOn(v, 1);
}

void ScrollRect::HookScrollbars() {
    if (m_HookedH != horizontalScrollbar) {
        if (Scrollbar* old = m_HookedH.Get()) old->onValueChanged.RemoveListener(m_HListener);
        m_HookedH = horizontalScrollbar;
        m_HListener = 0;
        if (Scrollbar* s = m_HookedH.Get()) {
            Ref<ScrollRect> self(this);
            m_HListener = s->onValueChanged.AddListener([self](float v) {
                if (ScrollRect* r = self.Get()) r->SetHorizontalNormalizedPosition(v);
            });
        }
    }
    if (m_HookedV != verticalScrollbar) {
        if (Scrollbar* old = m_HookedV.Get()) old->onValueChanged.RemoveListener(m_VListener);
        m_HookedV = verticalScrollbar;
        m_VListener = 0;
        if (Scrollbar* s = m_HookedV.Get()) {
            Ref<ScrollRect> self(this);
            m_VListener = s->onValueChanged.AddListener([self](float v) {
                if (ScrollRect* r = self.Get()) r->SetVerticalNormalizedPosition(v);
            });
        }
    }
}

void ScrollRect::UpdateScrollbars(const Vector2& offset) {
    Bounds view = ViewBounds();
    Bounds c = ContentBounds();
    auto size = [&](int axis) {
        const double cs = c.Size(axis);
        if (!(cs > 0)) return 1.0f;
        const double shown = (view.Size(axis) - std::fabs(At(offset, axis))) / cs;
        return static_cast<float>(std::clamp(shown, 0.0, 1.0));
    };
    if (Scrollbar* h = horizontalScrollbar.Get()) {
        h->SetSize(size(0));
        h->SetValueWithoutNotify(std::clamp(HorizontalNormalizedPosition(), 0.0f, 1.0f));
    }
    if (Scrollbar* v = verticalScrollbar.Get()) {
        v->SetSize(size(1));
        v->SetValueWithoutNotify(std::clamp(VerticalNormalizedPosition(), 0.0f, 1.0f));
    }
}

void ScrollRect::OnEnable() {
    HookScrollbars();
    m_HasPrev = false;
}

void ScrollRect::OnDisable() {
    if (Scrollbar* s = m_HookedH.Get()) s->onValueChanged.RemoveListener(m_HListener);
    if (Scrollbar* s = m_HookedV.Get()) s->onValueChanged.RemoveListener(m_VListener);
    m_HookedH = nullptr;
    m_HookedV = nullptr;
    m_Dragging = false;
    velocity = {};
}

void ScrollRect::LateUpdate() {
    Node* c = content.Get();
    if (!c) return;
    HookScrollbars();
    Layout::Update();
    float dt = static_cast<float>(World::Instance().time.unscaledDeltaTime);
    Vector2 offset = CalculateOffset({0, 0});
    Vector2 pos = c->GetRect().anchoredPosition;
    if (!m_Dragging && dt > 0 && (offset != Vector2{} || velocity != Vector2{})) {
        for (int axis = 0; axis < 2; ++axis) {
            if (movementType == MovementType::Elastic && At(offset, axis) != 0) {
                float speed = At(velocity, axis);
                const float edge = At(pos, axis) + At(offset, axis);
                At(pos, axis) = SmoothDamp(At(pos, axis), edge, speed, elasticity, dt);
                // Slow and within a unit: onto the edge (from rest the spring's
                // steps shrink below what the position's float still moves by).
                if (std::fabs(speed) < 1) {
                    speed = 0;
                    if (std::fabs(edge - At(pos, axis)) < 1) At(pos, axis) = edge;
                }
                At(velocity, axis) = speed;
            } else if (inertia) {
                At(velocity, axis) *= std::pow(decelerationRate, dt);
                if (std::fabs(At(velocity, axis)) < 1) At(velocity, axis) = 0;
                At(pos, axis) += At(velocity, axis) * dt;
            } else {
                At(velocity, axis) = 0;
            }
        }
        if (movementType == MovementType::Clamped)
            pos = pos + CalculateOffset(pos - c->GetRect().anchoredPosition);
        SetContentPosition(pos);
    }
    if (m_Dragging && inertia && dt > 0) {
        Vector2 now = c->GetRect().anchoredPosition;
        Vector2 v{(now.x - m_PrevPosition.x) / dt, (now.y - m_PrevPosition.y) / dt};
        float k = std::min(dt * 10, 1.0f);
        velocity = {velocity.x + (v.x - velocity.x) * k, velocity.y + (v.y - velocity.y) * k};
    }
    Bounds view = ViewBounds();
    Bounds cb = ContentBounds();
    Vector2 now = c->GetRect().anchoredPosition;
    if (!m_HasPrev || now != m_PrevPosition || !(view == m_PrevView) || !(cb == m_PrevContent)) {
        UpdateScrollbars(offset);
        if (m_HasPrev) onValueChanged.Invoke(NormalizedPosition());
        m_PrevPosition = now;
        m_PrevView = view;
        m_PrevContent = cb;
        m_HasPrev = true;
    }
}

void ScrollRect::OnInitializePotentialDrag(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    velocity = {};
}

void ScrollRect::OnBeginDrag(PointerEventData& e) {
    if (e.button != InputButton::Left || !IsActiveAndEnabled() || !content) return;
    // From where the press began: the distance the drag threshold held back
    // counts, so the content keeps under the pointer from the first frame.
    m_PointerStart = Layout::ScreenToLocal(ViewNode(), e.pressPosition);
    m_ContentStart = content->GetRect().anchoredPosition;
    m_Dragging = true;
}

void ScrollRect::OnDrag(PointerEventData& e) {
    if (!m_Dragging || e.button != InputButton::Left || !IsActiveAndEnabled() || !content) return;
    Vector2 local = Layout::ScreenToLocal(ViewNode(), e.position);
    Vector2 pos = m_ContentStart + (local - m_PointerStart);
    Vector2 offset = CalculateOffset(pos - content->GetRect().anchoredPosition);
    pos = pos + offset;
    if (movementType == MovementType::Elastic) {
        Bounds view = ViewBounds();
        for (int axis = 0; axis < 2; ++axis)
            if (At(offset, axis) != 0)
                At(pos, axis) -= RubberDelta(At(offset, axis), static_cast<float>(view.Size(axis)));
    }
    SetContentPosition(pos);
}

void ScrollRect::OnEndDrag(PointerEventData& e) {
    if (e.button != InputButton::Left) return;
    m_Dragging = false;
}

void ScrollRect::OnScroll(PointerEventData& e) {
    if (!IsActiveAndEnabled() || !content) return;
    Vector2 delta = e.scrollDelta;
    delta.y = -delta.y;  // a step away from the user shows what lies above
    if (vertical && !horizontal) {
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (horizontal && !vertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    Vector2 now = content->GetRect().anchoredPosition;
    Vector2 pos = now + delta * scrollSensitivity;
    if (movementType == MovementType::Clamped) {
        pos = pos + CalculateOffset(pos - now);
    } else if (movementType == MovementType::Elastic) {
        // Past the edge: the part of the step beyond it meets the resistance.
        const Vector2 before = CalculateOffset({0, 0});
        const Vector2 after = CalculateOffset(pos - now);
        Bounds view = ViewBounds();
        for (int axis = 0; axis < 2; ++axis) {
            const float out = -At(after, axis);  // past the edge after the step, signed
            if (out == 0) continue;
            const float was = -At(before, axis);
            const float over = (was != 0 && (was > 0) == (out > 0)) ? std::fabs(was) : 0;
            const float raw = std::fabs(out);
            if (raw <= over) continue;  // back towards the edge: no resistance
            const float cap = kWheelOverscroll * static_cast<float>(view.Size(axis));
            const float bounded = WheelOverscroll(over, raw - over, cap);
            At(pos, axis) += (out > 0 ? 1.0f : -1.0f) * (bounded - raw);
        }
    }
    SetContentPosition(pos);
}

void ScrollRect::Reflect(TypeBuilder<ScrollRect>& t) {
    t.Name("ScrollRect")
        .Base<Component>()
        .Field("content", &ScrollRect::content)
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate)
        .Field("scrollSensitivity", &ScrollRect::scrollSensitivity)
        .Field("viewport", &ScrollRect::viewport)
        .Field("horizontalScrollbar", &ScrollRect::horizontalScrollbar)
        .Field("verticalScrollbar", &ScrollRect::verticalScrollbar);
    EventField(t, "onValueChanged", &ScrollRect::onValueChanged);
    t.Property(
         "velocity", [](const ScrollRect& s) { return s.velocity; },
         [](ScrollRect& s, Vector2 v) { s.velocity = v; })
        .Property("normalizedPosition", &ScrollRect::NormalizedPosition,
                  &ScrollRect::SetNormalizedPosition)
        .Property("horizontalNormalizedPosition", &ScrollRect::HorizontalNormalizedPosition,
                  &ScrollRect::SetHorizontalNormalizedPosition)
        .Property("verticalNormalizedPosition", &ScrollRect::VerticalNormalizedPosition,
                  &ScrollRect::SetVerticalNormalizedPosition)
        .Method("StopMovement", &ScrollRect::StopMovement)
        .Property("isDragging", &ScrollRect::IsDragging);
}

}  // namespace engine::ui
