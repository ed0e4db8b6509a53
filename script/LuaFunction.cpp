#include "script/LuaFunction.h"

#include "engine/Debug.h"
#include "script/LuaBinding.h"

namespace brio::lua {

LuaFunctionPtr LuaFunction::Create(lua_State* L, int idx) {
    LuaState* state = LuaState::From(L);
    lua_pushvalue(L, idx);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return LuaFunctionPtr(new LuaFunction(state->Life(), ref));
}

LuaFunction::~LuaFunction() {
    Dispose();
}

bool LuaFunction::OnMainThread(const char* what) const {
    if (std::this_thread::get_id() == m_Thread) return true;
    engine::Debug::LogErrorFormat("LuaFunction.{0}: called off the main thread; ignored", what);
    return false;
}

bool LuaFunction::IsDisposed() const {
    return m_Ref == LUA_NOREF || m_Ref == LUA_REFNIL || !m_Life->state;
}

bool LuaFunction::SameState(lua_State* L) const {
    LuaState* s = m_Life->state;
    return s && LuaState::From(L) == s;
}

void LuaFunction::Dispose() {
    if (m_Ref == LUA_NOREF) return;
    int ref = m_Ref;
    m_Ref = LUA_NOREF;
    if (std::this_thread::get_id() == m_Thread) {
        if (LuaState* s = m_Life->state) luaL_unref(s->L(), LUA_REGISTRYINDEX, ref);
        return;
    }
    std::lock_guard<std::mutex> lock(m_Life->pendingMutex);
    if (!m_Life->state) return;
    m_Life->pendingUnrefs.push_back(ref);
    m_Life->hasPending = true;
}

const void* LuaFunction::Identity() const {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed()) return this;
    lua_rawgeti(s->L(), LUA_REGISTRYINDEX, m_Ref);
    const void* p = lua_topointer(s->L(), -1);
    lua_pop(s->L(), 1);
    return p ? p : this;
}

const void* LuaFunction::IdentityOf(const engine::FunctionPtr& f) {
    if (auto* lf = dynamic_cast<const LuaFunction*>(f.get())) return lf->Identity();
    return f.get();
}

bool LuaFunction::Push() const {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed()) return false;
    lua_rawgeti(s->L(), LUA_REGISTRYINDEX, m_Ref);
    return true;
}

void LuaFunction::Prepare(LuaState* s, std::span<const engine::Variant> args) {
    lua_State* L = s->L();
    s->ReleasePendingReferences();
    if (!args.empty() && !lua_checkstack(L, static_cast<int>(args.size()) + 8))
        throw LuaError("the Lua stack is full");
    s->PushHandler();
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    int pushed = 2;
    try {
        LuaBinding& b = s->Binding();
        for (const auto& a : args) {
            b.Push(a);
            ++pushed;
        }
    } catch (...) {
        lua_pop(L, pushed);
        throw;
    }
}

engine::Variant LuaFunction::Invoke(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Invoke")) return {};
    lua_State* L = s->L();
    LuaBinding::UseThread use(L);
    Prepare(s, args);
    const int n = static_cast<int>(args.size());
    if (s->RunDepth() > 0)
        s->CallTop(n, 1);  // on error nothing is left and LuaError leaves
    else if (!s->CallTopLogged(n, 1))
        return {};
    engine::Variant r;
    if (lua_type(L, -1) != LUA_TNIL) {
        try {
            r = s->Binding().ToVariant(-1);
        } catch (...) {
            lua_pop(L, 2);
            throw;
        }
    }
    lua_pop(L, 2);  // the result and the handler
    return r;
}

void LuaFunction::Run(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Run")) return;
    LuaBinding::UseThread use(s->L());
    Prepare(s, args);
    const int n = static_cast<int>(args.size());
    if (s->RunDepth() > 0) {
        s->CallTop(n, 0);
    } else if (!s->CallTopLogged(n, 0)) {
        return;
    }
    lua_pop(s->L(), 1);  // the handler
}

std::optional<engine::VariantList> LuaFunction::InvokeAll(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Invoke")) return std::nullopt;
    lua_State* L = s->L();
    LuaStackRestore restore(L);
    LuaBinding::UseThread use(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    LuaBinding& b = s->Binding();
    for (const auto& a : args) b.Push(a);
    if (!s->CallLogged(static_cast<int>(args.size()), LUA_MULTRET)) return std::nullopt;
    engine::VariantList out;
    for (int i = restore.Top() + 1; i <= lua_gettop(L); ++i) out.push_back(b.ToVariant(i));
    return out;
}

}  // namespace brio::lua
