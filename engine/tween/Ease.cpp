/*
 * Turns progress from 0 to 1 into eased progress through closed formulas, and evaluates curves
 * made of key frames by cubic interpolation. The free Evaluate settles both ends first, so its
 * formulas see only progress strictly between 0 and 1. Curve lookup and key insertion both use
 * binary search, so the keys must stay sorted by time; lookup does not sort them. The functions at
 * the end register the types and the ease names for reflection.
 */
#include "engine/tween/Ease.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace engine::tween {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// Sets how far the back curves overshoot: with this value InBack dips to about -0.1 near t = 0.42.
constexpr float kBack = 1.70158f;

// Four parabolas joined at height 1. Since n is d squared, the first reaches 1 at t = 1/d; the
// others are centred at 1.5/d, 2.25/d and 2.625/d, with low points 0.75, 0.9375 and 0.984375.
// Changing one constant alone opens a gap at a joint.
float OutBounce(float t) {
    const float n = 7.5625f, d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

float InPow(float t, int p) {
    return std::pow(t, static_cast<float>(p));
}
float OutPow(float t, int p) {
    return 1 - std::pow(1 - t, static_cast<float>(p));
}
// The factor 2^(p-1) makes the halves meet at 0.5. For p = 3, t = 0.25 gives 4 * 0.015625 =
// 0.0625.
float InOutPow(float t, int p) {
    return t < 0.5f ? std::pow(2.0f, static_cast<float>(p - 1)) * std::pow(t, static_cast<float>(p))
                    : 1 - std::pow(-2 * t + 2, static_cast<float>(p)) / 2;
}

}  // namespace

float Evaluate(Ease e, float t) {
    // Returns exact ends, which some formulas miss: InExpo at 0 would give 2^-10, about 0.001.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    switch (e) {
        case Ease::Linear:
            return t;
        case Ease::InSine:
            return 1 - std::cos(t * kPi / 2);
        case Ease::OutSine:
            return std::sin(t * kPi / 2);
        case Ease::InOutSine:
            return -(std::cos(kPi * t) - 1) / 2;
        case Ease::InQuad:
            return InPow(t, 2);
        case Ease::OutQuad:
            return OutPow(t, 2);
        case Ease::InOutQuad:
            return InOutPow(t, 2);
        case Ease::InCubic:
            return InPow(t, 3);
        case Ease::OutCubic:
            return OutPow(t, 3);
        case Ease::InOutCubic:
            return InOutPow(t, 3);
        case Ease::InQuart:
            return InPow(t, 4);
        case Ease::OutQuart:
            return OutPow(t, 4);
        case Ease::InOutQuart:
            return InOutPow(t, 4);
        case Ease::InQuint:
            return InPow(t, 5);
        case Ease::OutQuint:
            return OutPow(t, 5);
        case Ease::InOutQuint:
            return InOutPow(t, 5);
        case Ease::InExpo:
            return std::pow(2.0f, 10 * t - 10);
        case Ease::OutExpo:
            return 1 - std::pow(2.0f, -10 * t);
        case Ease::InOutExpo:
            return t < 0.5f ? std::pow(2.0f, 20 * t - 10) / 2
                            : (2 - std::pow(2.0f, -20 * t + 10)) / 2;
        case Ease::InCirc:
            return 1 - std::sqrt(1 - t * t);
        case Ease::OutCirc:
            return std::sqrt(1 - (t - 1) * (t - 1));
        case Ease::InOutCirc:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2
                            : (std::sqrt(1 - (-2 * t + 2) * (-2 * t + 2)) + 1) / 2;
        case Ease::InBack:
            return (kBack + 1) * t * t * t - kBack * t * t;
        case Ease::OutBack: {
            float u = t - 1;
            return 1 + (kBack + 1) * u * u * u + kBack * u * u;
        }
        // Each half has half the height, so the larger constant (about 2.595) keeps the dip near
        // -0.1.
        case Ease::InOutBack: {
            float c = kBack * 1.525f;
            return t < 0.5f ? (4 * t * t * ((c + 1) * 2 * t - c)) / 2
                            : ((2 * t - 2) * (2 * t - 2) * ((c + 1) * (t * 2 - 2) + c) + 2) / 2;
        }
        // The phase 10.75 puts the sine at -1 when t = 1, so the growing wave ends on 1. One swing
        // lasts 0.3 of the progress.
        case Ease::InElastic:
            return -std::pow(2.0f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * (2 * kPi / 3));
        case Ease::OutElastic:
            return std::pow(2.0f, -10 * t) * std::sin((t * 10 - 0.75f) * (2 * kPi / 3)) + 1;
        // At t = 0.5 the sine is -1 in both branches, and both give 0.5.
        case Ease::InOutElastic: {
            float c = 2 * kPi / 4.5f;
            return t < 0.5f
                       ? -(std::pow(2.0f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c)) / 2
                       : (std::pow(2.0f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c)) / 2 + 1;
        }
        case Ease::InBounce:
            return 1 - OutBounce(1 - t);
        case Ease::OutBounce:
            return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
    }
    // Reached only by a value outside the enum, which is treated as linear.
    return t;
}

float AnimationCurve::Evaluate(float time) const {
    if (keys.empty()) return 0;
    if (time <= keys.front().time) return keys.front().value;
    if (time >= keys.back().time) return keys.back().value;
    // Finds the first key strictly after `time`. The checks above ensure that, with sorted keys,
    // it has a predecessor. Where keys share a time, the segment starts from the last of them.
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    const Keyframe& b = *it;
    const Keyframe& a = *(it - 1);
    float dt = b.time - a.time;
    // Sorted keys give dt > 0 here; `keys` is public, so this also covers keys out of order.
    if (dt <= 0) return b.value;
    // With flat keys (0, 0) and (2, 10), time 0.5 gives s = 0.25 and the value 0.15625 * 10 =
    // 1.5625. Multiplying the tangents by dt converts them to slopes over s.
    float s = (time - a.time) / dt;
    float s2 = s * s, s3 = s2 * s;
    // Cubic Hermite with tangents in value per unit of time.
    return (2 * s3 - 3 * s2 + 1) * a.value + (s3 - 2 * s2 + s) * dt * a.outTangent +
           (-2 * s3 + 3 * s2) * b.value + (s3 - s2) * dt * b.inTangent;
}

// The new key has flat tangents and goes after any keys at the same time, replacing none; its
// neighbours' tangents stay as they are.
void AnimationCurve::AddKey(float time, float value) {
    Keyframe k{time, value, 0, 0};
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](float t, const Keyframe& x) { return t < x.time; });
    keys.insert(it, k);
}

AnimationCurve AnimationCurve::Linear(float t0, float v0, float t1, float v1) {
    // Equal inner tangents reduce the cubic to a straight line; (0, 0) to (2, 10) gives slope 5.
    // Equal times get slope 0 instead of a division by zero.
    float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0;
    AnimationCurve c;
    c.keys = {{t0, v0, 0, slope}, {t1, v1, slope, 0}};
    return c;
}

// Zero slopes give a smooth start and stop, passing halfway at the middle. The keys are stored as
// given, so t0 must not be later than t1.
AnimationCurve AnimationCurve::EaseInOut(float t0, float v0, float t1, float v1) {
    AnimationCurve c;
    c.keys = {{t0, v0, 0, 0}, {t1, v1, 0, 0}};
    return c;
}

void Keyframe::Reflect(TypeBuilder<Keyframe>& t) {
    t.Name("Keyframe")
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("time", &Keyframe::time)
        .Field("value", &Keyframe::value)
        .Field("inTangent", &Keyframe::inTangent)
        .Field("outTangent", &Keyframe::outTangent);
}

void AnimationCurve::Reflect(TypeBuilder<AnimationCurve>& t) {
    t.Name("AnimationCurve")
        .Constructor<>()
        .Field("keys", &AnimationCurve::keys)
        .Method("Evaluate", &AnimationCurve::Evaluate)
        .Method("AddKey", &AnimationCurve::AddKey)
        .Method("Linear", &AnimationCurve::Linear)
        .Method("EaseInOut", &AnimationCurve::EaseInOut);
}

}  // namespace engine::tween

namespace engine {
void Reflect<tween::Ease>::Describe(TypeBuilder<tween::Ease>& t) {
    using E = tween::Ease;
    // Indexed by the enum's numeric value, so the order must match Ease exactly. An ease added
    // after InOutBounce also needs the loop bound below moved.
    static const char* kNames[] = {
        "Linear",     "InSine",    "OutSine",    "InOutSine",    "InQuad",   "OutQuad",
        "InOutQuad",  "InCubic",   "OutCubic",   "InOutCubic",   "InQuart",  "OutQuart",
        "InOutQuart", "InQuint",   "OutQuint",   "InOutQuint",   "InExpo",   "OutExpo",
        "InOutExpo",  "InCirc",    "OutCirc",    "InOutCirc",    "InBack",   "OutBack",
        "InOutBack",  "InElastic", "OutElastic", "InOutElastic", "InBounce", "OutBounce",
        "InOutBounce"};
    t.Name("Ease");
    for (int i = 0; i <= static_cast<int>(E::InOutBounce); ++i)
        t.Value(kNames[i], static_cast<E>(i));
}
}  // namespace engine
