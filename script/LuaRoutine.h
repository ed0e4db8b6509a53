#pragma once
// A Lua function (or a Lua coroutine) run as an engine routine: it runs as a
// Lua coroutine that the routine resumes, and what it yields says what to
// wait for:
//   nothing / nil      the next frame
//   a number           that many seconds of game time
//   a WebRequest       until the request is done
//   a Routine          until that routine has finished
//   an AsyncOperation  until the operation is done
//   a function         until it returns true (asked once per frame)
// An error ends the routine and is logged once with its traceback.
#include "engine/Routine.h"
#include "engine/Variant.h"

namespace brio::lua {

// `body` is a Lua function or a suspended (or new) Lua coroutine; anything
// else throws engine::VariantError.
engine::Routine LuaRoutine(const engine::Variant& body);

}  // namespace brio::lua
