#pragma once
// UI tween components: a tween set up in a template (from, to, duration,
// delay, style, ease) that plays while the component is enabled. Playing
// forwards runs its factor from 0 to 1, backwards from 1 to 0; once it
// arrives (style Once) it stops, disables itself and raises its finish event.
// Loop starts over; PingPong turns round at each end. ResetToBeginning puts
// the value back at the start of the current direction.
//
//   tip->GetComponent<TweenPosition>()->SetOnFinished([&] { ... });
//   tween->ResetToBeginning(); tween->PlayForward();
//
// Game time unless ignoreTimeScale (real time).
#include <functional>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "engine/tween/Ease.h"
#include "engine/ui/UIEvent.h"

namespace engine::tween {

enum class TweenStyle { Once = 0, Loop = 1, PingPong = 2 };

class UITweener : public Component {
public:
    float duration = 1;
    float delay = 0;
    TweenStyle style = TweenStyle::Once;
    Ease method = Ease::Linear;
    AnimationCurve animationCurve;  // when it has keys, it shapes the eased factor
    bool ignoreTimeScale = false;
    int tweenGroup = 0;
    ui::UIEvent<> onFinished;
    UITweener() { onFinished.SetName("UITweener.onFinished"); }

    float Factor() const { return m_Factor; }
    bool IsForward() const { return m_Direction > 0; }
    // Plays from where it is, in a direction (enabling it).
    void Play(bool forward);
    void PlayForward() { Play(true); }
    void PlayReverse() { Play(false); }
    // Turns the direction round.
    void Toggle();
    // Back to the start of the current direction, value included; the delay applies again.
    void ResetToBeginning();
    // Sets the value for a factor (0 start, 1 end), eased.
    void Sample(float factor, bool finished);
    // Replaces the finish listeners added by code with one (template ones stay).
    void SetOnFinished(std::function<void()> fn);
    void AddOnFinished(std::function<void()> fn);

    void OnEnable() override;
    void Update() override;

    static void Reflect(TypeBuilder<UITweener>& t);

protected:
    // The value for an eased factor.
    virtual void OnUpdate(float eased, bool finished) = 0;

private:
    float m_Factor = 0;
    float m_Direction = 1;
    bool m_Started = false;
    double m_StartAt = 0;
};

// Alpha of the node's graphic (or of its canvas group when it has no graphic).
class TweenAlpha : public UITweener {
public:
    float from = 1;
    float to = 1;
    float Value() const;
    void SetValue(float v);
    static void Reflect(TypeBuilder<TweenAlpha>& t);

protected:
    void OnUpdate(float eased, bool finished) override;
};

class TweenColor : public UITweener {
public:
    Color from = Color::white();
    Color to = Color::white();
    Color Value() const;
    void SetValue(Color c);
    static void Reflect(TypeBuilder<TweenColor>& t);

protected:
    void OnUpdate(float eased, bool finished) override;
};

// A UI node's anchored position (x, y), any other node's local position.
class TweenPosition : public UITweener {
public:
    Vector3 from;
    Vector3 to;
    Vector3 Value() const;
    void SetValue(Vector3 v);
    static void Reflect(TypeBuilder<TweenPosition>& t);

protected:
    void OnUpdate(float eased, bool finished) override;
};

class TweenScale : public UITweener {
public:
    Vector3 from = Vector3::one();
    Vector3 to = Vector3::one();
    Vector3 Value() const;
    void SetValue(Vector3 v);
    static void Reflect(TypeBuilder<TweenScale>& t);

protected:
    void OnUpdate(float eased, bool finished) override;
};

// The fill amount of the node's image.
class TweenFill : public UITweener {
public:
    float from = 0;
    float to = 1;
    float Value() const;
    void SetValue(float v);
    static void Reflect(TypeBuilder<TweenFill>& t);

protected:
    void OnUpdate(float eased, bool finished) override;
};

}  // namespace engine::tween

namespace engine {
template <>
struct Reflect<tween::TweenStyle> {
    static void Describe(TypeBuilder<tween::TweenStyle>& t);
};
}  // namespace engine
