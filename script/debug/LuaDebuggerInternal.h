#pragma once
// Small pieces the debugger's files share.
#include "script/LuaState.h"

namespace brio::lua {

// The debugger's own Lua work (listing values, tables of threads) must not
// raise: while it runs, the heap cap is off and every access is raw.
class LiftedLimit {
public:
    explicit LiftedLimit(LuaState& s) : m_State(s), m_Limit(s.MemoryLimit()) {
        s.SetMemoryLimit(0);
    }
    ~LiftedLimit() { m_State.SetMemoryLimit(m_Limit); }
    LiftedLimit(const LiftedLimit&) = delete;
    LiftedLimit& operator=(const LiftedLimit&) = delete;

private:
    LuaState& m_State;
    size_t m_Limit;
};

// The number of call levels on L's stack (C frames too).
int StackDepth(lua_State* L);
// A coroutine not yet finished: new, suspended, running or resuming another.
bool IsAlive(lua_State* co);

}  // namespace brio::lua
