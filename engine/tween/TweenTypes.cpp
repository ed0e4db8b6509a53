#include "engine/tween/TweenTypes.h"

#include "engine/TypeRegistry.h"
#include "engine/tween/Ease.h"
#include "engine/tween/Tween.h"
#include "engine/tween/UITweener.h"

namespace engine::tween {

void RegisterTweenTypes() {
    TypeRegistry::EnsureRegistered<Ease>();
    TypeRegistry::EnsureRegistered<LoopType>();
    TypeRegistry::EnsureRegistered<TweenStyle>();
    TypeRegistry::EnsureRegistered<Keyframe>();
    TypeRegistry::EnsureRegistered<AnimationCurve>();
    TypeRegistry::EnsureRegistered<Tweener>();
    TypeRegistry::EnsureRegistered<Tween>();
    TypeRegistry::EnsureRegistered<UITweener>();
    TypeRegistry::EnsureRegistered<TweenAlpha>();
    TypeRegistry::EnsureRegistered<TweenColor>();
    TypeRegistry::EnsureRegistered<TweenPosition>();
    TypeRegistry::EnsureRegistered<TweenScale>();
    TypeRegistry::EnsureRegistered<TweenFill>();
}

}  // namespace engine::tween
