#pragma once
// A Lua value (a table, a coroutine, a foreign userdata) held by C++ through a
// registry reference: an engine::ScriptValue, so it crosses every untyped
// C++ API (event payloads, posted actions, reflection arguments) and reaches
// a Lua receiver as the same value. The reference goes with the last C++
// holder; dropped on another thread, it is released on the main thread later.
#include <memory>
#include <thread>

#include "engine/Variant.h"
#include "script/LuaState.h"

namespace brio::lua {

class LuaValue : public engine::ScriptValue {
public:
    // A reference to the value at idx of L. Throws LuaError when the
    // reference cannot be made (memory).
    static std::shared_ptr<LuaValue> Create(lua_State* L, int idx);
    ~LuaValue() override;

    // Converted for a typed receiver (a list, a map, a record) on the state's
    // running thread; throws engine::VariantError (also off the main thread).
    engine::Variant Convert(const engine::TypeInfo* want) const override;
    const char* KindName() const override { return m_KindName; }
    const void* Identity() const override { return m_Identity; }
    const void* Runtime() const override { return m_Life->state; }
    // The Lua value behind `v` when it lives in L's state; null otherwise.
    static const LuaValue* Of(const engine::ScriptValue& v, lua_State* L) {
        return v.Runtime() == LuaState::From(L) ? static_cast<const LuaValue*>(&v) : nullptr;
    }

    // Pushes the value onto L when L is a thread of its state; false (nothing
    // pushed) otherwise, or once the state has closed. Allocates nothing.
    bool Push(lua_State* L) const;
    LuaState* State() const { return m_Life->state; }

private:
    LuaValue(std::shared_ptr<LuaStateLife> life, int ref, const void* identity,
             const char* kindName)
        : m_Life(std::move(life)),
          m_Ref(ref),
          m_Identity(identity),
          m_KindName(kindName),
          m_Thread(std::this_thread::get_id()) {}

    std::shared_ptr<LuaStateLife> m_Life;
    int m_Ref;
    const void* m_Identity;
    const char* m_KindName;
    std::thread::id m_Thread;
};

// Releases a registry reference of `life`'s state: at once on `owner` (the
// main thread), else queued for the main thread. Nothing once the state is gone.
void ReleaseReference(const std::shared_ptr<LuaStateLife>& life, int ref, std::thread::id owner);

}  // namespace brio::lua
