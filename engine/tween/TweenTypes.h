#pragma once
// Registers the tweening library's types (eases, curves, tweens and the UI
// tween components) so that templates and scripts can name them. Safe to call
// more than once.
namespace engine::tween {

void RegisterTweenTypes();

}  // namespace engine::tween
