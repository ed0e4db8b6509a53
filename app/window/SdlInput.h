#pragma once
// SDL's input events as the engine's device events: the one place where
// SDL's buttons, keys and coordinates become ours.
#include <SDL.h>

#include <optional>
#include <string>

#include "engine/DeviceInput.h"

namespace brio::app {

// How window coordinates become screen pixels.
struct InputScale {
    float x = 1, y = 1;         // drawable pixels per window unit
    int width = 1, height = 1;  // screen pixels (touches come normalised)
};

// The device event for an SDL event; none for events that are not input.
std::optional<engine::DeviceEvent> TranslateInput(const SDL_Event& e, const InputScale& scale);

// The engine's key code name of an SDL key ("Return", "A", "Alpha1", ...).
std::string KeyName(SDL_Keycode key);

}  // namespace brio::app
