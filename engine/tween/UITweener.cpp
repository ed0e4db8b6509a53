#include "engine/tween/UITweener.h"

#include <algorithm>
#include <cmath>

#include "engine/Node.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace engine::tween {

namespace {
constexpr double kEnd = 1e-6;  // a factor this close to an end has arrived

float LerpF(float a, float b, float p) {
    return a + (b - a) * p;
}
Vector3 LerpV(const Vector3& a, const Vector3& b, float p) {
    return {LerpF(a.x, b.x, p), LerpF(a.y, b.y, p), LerpF(a.z, b.z, p)};
}
}  // namespace

// ---- UITweener ----

void UITweener::Sample(float factor, bool finished) {
    float f = std::clamp(factor, 0.0f, 1.0f);
    float e = Evaluate(method, f);
    if (!animationCurve.Empty()) e = animationCurve.Evaluate(e);
    OnUpdate(e, finished);
}

void UITweener::Play(bool forward) {
    m_Direction = forward ? 1.0f : -1.0f;
    SetEnabled(true);
}

void UITweener::Toggle() {
    Play(m_Direction < 0);
}

void UITweener::ResetToBeginning() {
    m_Started = false;
    m_Factor = m_Direction < 0 ? 1.0f : 0.0f;
    Sample(m_Factor, false);
}

void UITweener::SetOnFinished(std::function<void()> fn) {
    onFinished.RemoveAllListeners();
    onFinished.AddListener(std::move(fn));
}

void UITweener::AddOnFinished(std::function<void()> fn) {
    onFinished.AddListener(std::move(fn));
}

void UITweener::OnEnable() {}

void UITweener::Update() {
    auto& t = World::Instance().time;
    double dt = ignoreTimeScale ? t.unscaledDeltaTime : t.deltaTime;
    double now = ignoreTimeScale ? t.unscaledTime : t.time;
    if (!m_Started) {
        m_Started = true;
        m_StartAt = now + std::max(0.0f, delay);
        if (delay > 0) return;
    }
    if (now < m_StartAt) return;
    double step = duration > 0 ? dt / duration : 1.0;
    double f = m_Factor + step * m_Direction;
    if (style == TweenStyle::Loop) {
        if (f > 1) f -= std::floor(f);
        if (f < 0) f += std::ceil(-f);
    } else if (style == TweenStyle::PingPong) {
        if (f > 1) {
            f = 1 - (f - std::floor(f));
            m_Direction = -m_Direction;
        } else if (f < 0) {
            f = -f;
            f -= std::floor(f);
            m_Direction = -m_Direction;
        }
    }
    m_Factor = static_cast<float>(f);
    bool arrived = style == TweenStyle::Once &&
                   ((m_Direction > 0 && f >= 1 - kEnd) || (m_Direction < 0 && f <= kEnd));
    if (!arrived) {
        Sample(m_Factor, false);
        return;
    }
    m_Factor = m_Direction > 0 ? 1.0f : 0.0f;
    Sample(m_Factor, true);
    SetEnabled(false);
    onFinished.Invoke();
}

void UITweener::Reflect(TypeBuilder<UITweener>& t) {
    t.Name("UITweener")
        .Base<Component>()
        .Field("duration", &UITweener::duration)
        .Field("delay", &UITweener::delay)
        .Field("style", &UITweener::style)
        .Field("method", &UITweener::method)
        .Field("animationCurve", &UITweener::animationCurve)
        .Field("ignoreTimeScale", &UITweener::ignoreTimeScale)
        .Field("tweenGroup", &UITweener::tweenGroup);
    ui::EventField(t, "onFinished", &UITweener::onFinished);
    t.Property("tweenFactor", &UITweener::Factor)
        .Property("isForward", &UITweener::IsForward)
        .Method("Play", &UITweener::Play)
        .Method("PlayForward", &UITweener::PlayForward)
        .Method("PlayReverse", &UITweener::PlayReverse)
        .Method("Toggle", &UITweener::Toggle)
        .Method("ResetToBeginning", &UITweener::ResetToBeginning)
        .Method("Sample", &UITweener::Sample)
        .MethodOf("SetOnFinished",
                  [](UITweener& u, std::function<void()> fn) { u.SetOnFinished(std::move(fn)); })
        .MethodOf("AddOnFinished",
                  [](UITweener& u, std::function<void()> fn) { u.AddOnFinished(std::move(fn)); });
}

// ---- the kinds ----

float TweenAlpha::Value() const {
    if (!GetNode()) return 0;
    if (auto* g = GetNode()->GetComponent<ui::Graphic>()) return g->color.a;
    if (auto* c = GetNode()->GetComponent<ui::CanvasGroup>()) return c->alpha;
    return 0;
}
void TweenAlpha::SetValue(float v) {
    if (!GetNode()) return;
    if (auto* g = GetNode()->GetComponent<ui::Graphic>())
        g->color.a = v;
    else if (auto* c = GetNode()->GetComponent<ui::CanvasGroup>())
        c->alpha = v;
}
void TweenAlpha::OnUpdate(float e, bool) {
    SetValue(LerpF(from, to, e));
}
void TweenAlpha::Reflect(TypeBuilder<TweenAlpha>& t) {
    t.Name("TweenAlpha")
        .Base<UITweener>()
        .Field("from", &TweenAlpha::from)
        .Field("to", &TweenAlpha::to)
        .Property("value", &TweenAlpha::Value, &TweenAlpha::SetValue);
}

Color TweenColor::Value() const {
    auto* g = GetNode() ? GetNode()->GetComponent<ui::Graphic>() : nullptr;
    return g ? g->color : Color{};
}
void TweenColor::SetValue(Color c) {
    if (auto* g = GetNode() ? GetNode()->GetComponent<ui::Graphic>() : nullptr) g->color = c;
}
void TweenColor::OnUpdate(float e, bool) {
    SetValue({LerpF(from.r, to.r, e), LerpF(from.g, to.g, e), LerpF(from.b, to.b, e),
              LerpF(from.a, to.a, e)});
}
void TweenColor::Reflect(TypeBuilder<TweenColor>& t) {
    t.Name("TweenColor")
        .Base<UITweener>()
        .Field("from", &TweenColor::from)
        .Field("to", &TweenColor::to)
        .Property("value", &TweenColor::Value, &TweenColor::SetValue);
}

Vector3 TweenPosition::Value() const {
    Node* n = GetNode();
    if (!n) return {};
    if (n->HasRect()) {
        Vector2 p = n->GetRect().anchoredPosition;
        return {p.x, p.y, n->localPosition.z};
    }
    return n->localPosition;
}
void TweenPosition::SetValue(Vector3 v) {
    Node* n = GetNode();
    if (!n) return;
    if (n->HasRect()) {
        LayoutRect r = n->GetRect();
        r.anchoredPosition = {v.x, v.y};
        n->SetRect(r);
    } else {
        n->localPosition = v;
    }
}
void TweenPosition::OnUpdate(float e, bool) {
    SetValue(LerpV(from, to, e));
}
void TweenPosition::Reflect(TypeBuilder<TweenPosition>& t) {
    t.Name("TweenPosition")
        .Base<UITweener>()
        .Field("from", &TweenPosition::from)
        .Field("to", &TweenPosition::to)
        .Property("value", &TweenPosition::Value, &TweenPosition::SetValue);
}

Vector3 TweenScale::Value() const {
    return GetNode() ? GetNode()->localScale : Vector3::one();
}
void TweenScale::SetValue(Vector3 v) {
    if (GetNode()) GetNode()->localScale = v;
}
void TweenScale::OnUpdate(float e, bool) {
    SetValue(LerpV(from, to, e));
}
void TweenScale::Reflect(TypeBuilder<TweenScale>& t) {
    t.Name("TweenScale")
        .Base<UITweener>()
        .Field("from", &TweenScale::from)
        .Field("to", &TweenScale::to)
        .Property("value", &TweenScale::Value, &TweenScale::SetValue);
}

float TweenFill::Value() const {
    auto* i = GetNode() ? GetNode()->GetComponent<ui::Image>() : nullptr;
    return i ? i->fillAmount : 0;
}
void TweenFill::SetValue(float v) {
    if (auto* i = GetNode() ? GetNode()->GetComponent<ui::Image>() : nullptr)
        i->fillAmount = std::clamp(v, 0.0f, 1.0f);
}
void TweenFill::OnUpdate(float e, bool) {
    SetValue(LerpF(from, to, e));
}
void TweenFill::Reflect(TypeBuilder<TweenFill>& t) {
    t.Name("TweenFill")
        .Base<UITweener>()
        .Field("from", &TweenFill::from)
        .Field("to", &TweenFill::to)
        .Property("value", &TweenFill::Value, &TweenFill::SetValue);
}

}  // namespace engine::tween

namespace engine {
void Reflect<tween::TweenStyle>::Describe(TypeBuilder<tween::TweenStyle>& t) {
    t.Name("TweenStyle")
        .Value("Once", tween::TweenStyle::Once)
        .Value("Loop", tween::TweenStyle::Loop)
        .Value("PingPong", tween::TweenStyle::PingPong);
}
}  // namespace engine
