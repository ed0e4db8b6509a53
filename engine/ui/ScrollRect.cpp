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

bool SameBounds(const Vector2& a0, const Vector2& a1, const Vector2& b0, const Vector2& b1) {
    return a0 == b0 && a1 == b1;
}

}  // namespace

Node* ScrollRect::ViewNode() const {
    if (Node* v = viewport.Get()) return v;
    return GetNode();
}

ScrollRect::Bounds ScrollRect::ViewBounds() const {
    Rect r = Layout::LocalRect(ViewNode());
    return {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
}

ScrollRect::Bounds ScrollRect::ContentBounds() const {
    Node* c = content.Get();
    if (!c) return {};
    Rect r = Layout::RectIn(c, ViewNode());
    Vector2 size{r.width, r.height};
    Vector2 center{r.x + r.width / 2, r.y + r.height / 2};
    // A content smaller than the view counts as the view's size, placed by its pivot.
    Bounds view = ViewBounds();
    Vector2 excess = view.Size() - size;
    Vector2 pivot = c->HasRect() ? c->GetRect().pivot : Vector2{0.5f, 0.5f};
    for (int axis = 0; axis < 2; ++axis) {
        if (At(excess, axis) > 0) {
            At(center, axis) -= At(excess, axis) * (At(pivot, axis) - 0.5f);
            At(size, axis) = At(view.Size(), axis);
        }
    }
    return {{center.x - size.x / 2, center.y - size.y / 2},
            {center.x + size.x / 2, center.y + size.y / 2}};
}

Vector2 ScrollRect::CalculateOffset(const Vector2& delta) const {
    Vector2 offset;
    if (movementType == MovementType::Unrestricted) return offset;
    Bounds view = ViewBounds();
    Bounds c = ContentBounds();
    Vector2 mn = c.min, mx = c.max;
    if (horizontal) {
        mn.x += delta.x;
        mx.x += delta.x;
        if (mn.x > view.min.x)
            offset.x = view.min.x - mn.x;
        else if (mx.x < view.max.x)
            offset.x = view.max.x - mx.x;
    }
    if (vertical) {
        mn.y += delta.y;
        mx.y += delta.y;
        if (mx.y < view.max.y)
            offset.y = view.max.y - mx.y;
        else if (mn.y > view.min.y)
            offset.y = view.min.y - mn.y;
    }
    return offset;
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
    float cs = At(c.Size(), axis), vs = At(view.Size(), axis);
    if (cs <= vs + 0.001f) return At(view.min, axis) > At(c.min, axis) + 0.001f ? 1.0f : 0.0f;
    return (At(view.min, axis) - At(c.min, axis)) / (cs - vs);
}

void ScrollRect::SetNormalizedOn(float value, int axis) {
    Node* c = content.Get();
    if (!c || !std::isfinite(value)) return;
    Bounds view = ViewBounds();
    Bounds cb = ContentBounds();
    float hidden = At(cb.Size(), axis) - At(view.Size(), axis);
    float contentMin = At(view.min, axis) - value * hidden;
    Vector2 pos = c->GetRect().anchoredPosition;
    float now = At(pos, axis);
    float target = now + contentMin - At(cb.min, axis);
    if (std::fabs(now - target) > 0.01f) {
        At(pos, axis) = target;
        LayoutRect r = c->GetRect();
        r.anchoredPosition = pos;
        c->SetRect(r);
        At(velocity, axis) = 0;
    }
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
    if (Scrollbar* h = horizontalScrollbar.Get()) {
        float cs = c.Size().x;
        h->SetSize(cs > 0 ? std::clamp((view.Size().x - std::fabs(offset.x)) / cs, 0.0f, 1.0f) : 1);
        h->SetValueWithoutNotify(std::clamp(HorizontalNormalizedPosition(), 0.0f, 1.0f));
    }
    if (Scrollbar* v = verticalScrollbar.Get()) {
        float cs = c.Size().y;
        v->SetSize(cs > 0 ? std::clamp((view.Size().y - std::fabs(offset.y)) / cs, 0.0f, 1.0f) : 1);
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
                At(pos, axis) = SmoothDamp(At(pos, axis), At(pos, axis) + At(offset, axis), speed,
                                           elasticity, dt);
                if (std::fabs(speed) < 1) speed = 0;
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
    if (!m_HasPrev || now != m_PrevPosition ||
        !SameBounds(view.min, view.max, m_PrevView.min, m_PrevView.max) ||
        !SameBounds(cb.min, cb.max, m_PrevContent.min, m_PrevContent.max)) {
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
    m_PointerStart = Layout::ScreenToLocal(ViewNode(), e.position);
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
        Vector2 vs = ViewBounds().Size();
        if (offset.x != 0) pos.x -= RubberDelta(offset.x, vs.x);
        if (offset.y != 0) pos.y -= RubberDelta(offset.y, vs.y);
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
    if (movementType == MovementType::Clamped) pos = pos + CalculateOffset(pos - now);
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
