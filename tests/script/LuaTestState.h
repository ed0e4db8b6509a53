#pragma once
// A Lua state with the host's libraries and the whole binding, for tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/Variant.h"
#include "script/LuaBinding.h"
#include "script/LuaError.h"
#include "script/LuaLooper.h"
#include "script/LuaState.h"
#include "script/ScriptTypes.h"

namespace brio::test {

class LuaTestState {
public:
    explicit LuaTestState(lua::LuaStateOptions options = {}) {
        RegisterScriptTypes();
        state = std::make_unique<lua::LuaState>(std::move(options));
        state->OpenStandardLibs();
        state->OpenJson();
        state->OpenBinding();
        lua::LuaLooper::InstallBeats(*state);
    }

    // Runs a chunk named "@test.lua"; the error text, or "" when it ran.
    std::string Run(std::string_view code, const std::string& chunk = "@test.lua") {
        try {
            state->DoString(code, chunk);
            return "";
        } catch (const lua::LuaError& e) {
            return e.Message();
        }
    }
    // Evaluates one expression.
    engine::Variant Eval(std::string_view expr) {
        lua_State* L = state->L();
        lua::LuaStackRestore restore(L);
        state->LoadString("return " + std::string(expr), "=eval");
        state->Call(0, 1);
        return state->Binding().ToVariant(-1);
    }
    // Runs `code` and expects no error.
    void Ok(std::string_view code) { EXPECT_EQ(Run(code), "") << code; }

    std::unique_ptr<lua::LuaState> state;
};

// Fills the state's heap at one allocation: when the `nth` allocation (1: the
// next) is asked for, the heap cap moves down to the bytes in use, so that
// allocation fails as on a full heap and so does any later growth. The cap
// comes back when this goes.
class HeapFullAt {
public:
    HeapFullAt(lua::LuaState& s, size_t nth) : m_State(s), m_Nth(nth), m_Limit(s.MemoryLimit()) {
        m_Alloc = lua_getallocf(s.L(), &m_Ud);
        lua_setallocf(s.L(), &HeapFullAt::Allocate, this);
    }
    ~HeapFullAt() {
        lua_setallocf(m_State.L(), m_Alloc, m_Ud);
        m_State.SetMemoryLimit(m_Limit);
    }
    HeapFullAt(const HeapFullAt&) = delete;
    HeapFullAt& operator=(const HeapFullAt&) = delete;
    // Whether the heap filled (the run asked for `nth` allocations or more).
    bool Filled() const { return m_Count >= m_Nth; }

private:
    static void* Allocate(void* ud, void* ptr, size_t osize, size_t nsize) {
        auto* self = static_cast<HeapFullAt*>(ud);
        if (nsize > (ptr ? osize : 0) && ++self->m_Count == self->m_Nth)
            self->m_State.SetMemoryLimit(self->m_State.MemoryUsed());
        return self->m_Alloc(self->m_Ud, ptr, osize, nsize);
    }

    lua::LuaState& m_State;
    size_t m_Nth;
    size_t m_Limit;
    size_t m_Count = 0;
    lua_Alloc m_Alloc = nullptr;
    void* m_Ud = nullptr;
};

// Runs `attempt` with the heap full at its first allocation, then at its
// second, and so on until a run ends before the heap fills: a memory error at
// every allocation point of the run in turn. A full collection before each run
// leaves no garbage for the emergency collection to free. Returns how many
// runs met the full heap.
template <typename F>
int SweepHeapFull(lua::LuaState& s, F&& attempt, size_t most = 20000) {
    for (size_t nth = 1; nth <= most; ++nth) {
        lua_gc(s.L(), LUA_GCCOLLECT);
        bool filled = false;
        {
            HeapFullAt full(s, nth);
            attempt();
            filled = full.Filled();
        }
        if (!filled) return static_cast<int>(nth - 1);
    }
    ADD_FAILURE() << "still allocating after " << most << " allocations";
    return -1;
}

}  // namespace brio::test
