#pragma once
// Raises the scripts' per-frame, after-frame and physics-step beats. The beats
// are Lua tables `Looper.Frame`, `Looper.AfterFrame` and `Looper.PhysicsStep`:
//
//     Looper.Frame:Add(fn [, self])      -- fn([self,] deltaTime) each frame
//     Looper.Frame:Remove(fn [, self])
//
// Handlers run in the order they were added; an error in one is logged with
// its traceback and the others still run; removing during a beat is safe and
// handlers added during a beat run from the next one. The component lives on
// the script host's node and drives the beats while it is enabled.
#include <memory>

#include "engine/Component.h"
#include "engine/TypeRegistry.h"
#include "script/LuaState.h"

namespace brio::lua {

class LuaLooper : public engine::Component {
public:
    // Creates the beat tables in the state (once per state).
    static void InstallBeats(LuaState& state);

    void SetState(std::weak_ptr<LuaState> state) { m_State = std::move(state); }

    void Update() override;
    void LateUpdate() override;
    void FixedUpdate() override;

    static void Reflect(engine::TypeBuilder<LuaLooper>& t);

private:
    void Raise(int beat, double dt);
    std::weak_ptr<LuaState> m_State;
};

}  // namespace brio::lua
