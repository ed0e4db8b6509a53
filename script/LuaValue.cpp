/*
 * Keeps a Lua value alive for C++ through a registry slot and hands it back as the same value or
 * converted to an engine variant. Creation takes the slot, pushing and converting read it, and
 * destruction gives it back. All of them reach the state through the shared life record, whose
 * null state pointer tells a late holder that the state has closed.
 */
#include "script/LuaValue.h"

#include <mutex>

#include "script/LuaBinding.h"
#include "script/LuaBindingInternal.h"

namespace brio::lua {

void ReleaseReference(const std::shared_ptr<LuaStateLife>& life, int ref, std::thread::id owner) {
    if (ref == LUA_NOREF || ref == LUA_REFNIL) return;
    if (std::this_thread::get_id() == owner) {
        // The registry is shared by all coroutines of a state, so whichever one is running can
        // free the slot.
        if (LuaState* s = life->state) luaL_unref(s->Running(), LUA_REGISTRYINDEX, ref);
        return;
    }
    std::lock_guard<std::mutex> lock(life->pendingMutex);
    if (!life->state) return;
    life->pendingUnrefs.push_back(ref);
    life->hasPending = true;
}

std::shared_ptr<LuaValue> LuaValue::Create(lua_State* L, int idx) {
    // A relative index such as -1 would name another slot after a push, so it is fixed first.
    idx = lua_absindex(L, idx);
    const void* identity = lua_topointer(L, idx);
    const char* kind = luaL_typename(L, idx);
    int ref = detail::RefSafe(L, idx);
    return std::shared_ptr<LuaValue>(new LuaValue(LuaState::From(L)->Life(), ref, identity, kind));
}

LuaValue::~LuaValue() {
    ReleaseReference(m_Life, m_Ref, m_Thread);
}

bool LuaValue::Push(lua_State* L) const {
    LuaState* s = m_Life->state;
    // A slot number means something only in its own state's registry; elsewhere it would fetch an
    // unrelated value.
    if (!s || LuaState::From(L) != s || std::this_thread::get_id() != m_Thread) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    return true;
}

engine::Variant LuaValue::Convert(const engine::TypeInfo* want) const {
    LuaState* s = m_Life->state;
    if (!s) throw engine::VariantError("the Lua state of this table has closed");
    if (std::this_thread::get_id() != m_Thread)
        throw engine::VariantError("a Lua table is read on the main thread only");
    lua_State* L = s->Running();
    // Pushing does not grow the Lua stack by itself, so room is reserved before the value goes on.
    if (!lua_checkstack(L, 4)) throw engine::VariantError("the Lua stack is full");
    LuaStackRestore restore(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    const int idx = lua_gettop(L);
    LuaBinding& b = s->Binding();
    // A userdata kept as itself (a received packet) converts as an argument does.
    if (lua_type(L, idx) == LUA_TUSERDATA && want && want->kind != engine::TypeKind::Any)
        return b.ToVariant(L, idx, want);
    if (lua_type(L, idx) != LUA_TTABLE)
        throw engine::VariantError(std::string("a Lua ") + m_KindName + " cannot be converted" +
                                   (want ? " to " + want->fullName : std::string()));
    if (!want || want->kind == engine::TypeKind::Any) return b.ToContainer(L, idx);
    return b.ToVariant(L, idx, want);
}

}  // namespace brio::lua
