#pragma once
// Easing: how a tween's progress (0 to 1 in time) maps to its value's
// progress. The standard curves (sine, quad, cubic, quart, quint, expo, circ,
// back, elastic, bounce; in, out, in-out) and animation curves made of key
// frames with tangents (cubic Hermite between keys).
#include <vector>

#include "engine/TypeRegistry.h"

namespace engine::tween {

enum class Ease {
    Linear = 0,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

// The eased progress for progress t (0 to 1; back and elastic curves overshoot).
float Evaluate(Ease ease, float t);

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;
    float outTangent = 0;

    static void Reflect(TypeBuilder<Keyframe>& t);
};

class AnimationCurve {
public:
    std::vector<Keyframe> keys;  // in time order

    // The value at `time`; before the first key its value, after the last its value.
    float Evaluate(float time) const;
    bool Empty() const { return keys.empty(); }
    void AddKey(float time, float value);

    static AnimationCurve Linear(float t0, float v0, float t1, float v1);
    static AnimationCurve EaseInOut(float t0, float v0, float t1, float v1);

    static void Reflect(TypeBuilder<AnimationCurve>& t);
};

}  // namespace engine::tween

namespace engine {
template <>
struct Reflect<tween::Ease> {
    static void Describe(TypeBuilder<tween::Ease>& t);
};
}  // namespace engine
