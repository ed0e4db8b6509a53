#include "script/LuaFunction.h"

#include "engine/Debug.h"
#include "script/LuaBinding.h"
#include "script/LuaBindingInternal.h"
#include "script/LuaState.h"
#include "script/LuaValue.h"

namespace brio::lua {

namespace {

// Numbers, booleans and the state's own values (a reference) push without
// allocating: they need no protected call.
bool PushesWithoutAllocating(lua_State* L, std::span<const engine::Variant> args) {
    for (const auto& a : args) switch (a.Kind()) {
            case engine::VariantKind::Nil:
            case engine::VariantKind::Bool:
            case engine::VariantKind::Int:
            case engine::VariantKind::Float:
                break;
            case engine::VariantKind::Script:
                if (!LuaValue::Of(*a.AsScript(), L)) return false;
                break;
            default:
                return false;
        }
    return true;
}

// Pushes the arguments and calls the function below them, inside the caller's
// protected call: a failing push (memory) is an error of that call, and no
// C++ frame is jumped over. Upvalue-free plain frame.
int CallWithArgs(lua_State* L) {
    auto* args = static_cast<const std::span<const engine::Variant>*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    if (!detail::PushAllNoThrow(L, *args)) return detail::RaiseLastError(L);
    lua_call(L, static_cast<int>(args->size()), LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace

LuaFunctionPtr LuaFunction::Create(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    const void* identity = LuaState::From(L)->FunctionIdentity(L, idx);
    int ref = detail::RefSafe(L, idx);
    return LuaFunctionPtr(new LuaFunction(LuaState::From(L)->Life(), ref, identity));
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
    ReleaseReference(m_Life, ref, m_Thread);
}

const void* LuaFunction::Identity() const {
    return IsDisposed() ? this : m_Identity;
}

const void* LuaFunction::IdentityOf(const engine::FunctionPtr& f) {
    if (auto* lf = dynamic_cast<const LuaFunction*>(f.get())) return lf->Identity();
    return f.get();
}

bool LuaFunction::Push(lua_State* L) const {
    if (IsDisposed() || !SameState(L)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    return true;
}

bool LuaFunction::Push() const {
    LuaState* s = m_Life->state;
    return s && Push(s->Running());
}

bool LuaFunction::Call(lua_State* L, std::span<const engine::Variant> args, int nresults,
                       OnError mode) {
    LuaState* s = LuaState::From(L);
    s->ReleasePendingReferences(L);
    if (!lua_checkstack(L, static_cast<int>(args.size()) + 8))
        throw LuaError("the Lua stack is full");
    s->PushHandler(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_Ref);
    int nargs = static_cast<int>(args.size());
    if (PushesWithoutAllocating(L, args)) {
        LuaBinding& b = s->Binding();
        for (const auto& a : args) b.PushRaw(L, a);
    } else {
        // The function goes below a trampoline that pushes the arguments.
        lua_pushcfunction(L, CallWithArgs);
        lua_insert(L, -2);
        lua_pushlightuserdata(L, &args);
        nargs = 2;
    }
    const bool raise = mode == OnError::Raise || (mode == OnError::Default && s->RunDepth() > 0);
    if (raise) {
        s->CallTop(L, nargs, nresults);  // on error nothing is left and LuaError leaves
        return true;
    }
    return s->CallTopLogged(L, nargs, nresults);
}

engine::Variant LuaFunction::Invoke(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Invoke")) return {};
    lua_State* L = s->Running();
    if (!Call(L, args, 1, OnError::Default)) return {};
    LuaStackRestore pop(L, lua_gettop(L) - 2);  // the result and the handler
    return lua_type(L, -1) == LUA_TNIL ? engine::Variant() : s->Binding().ToVariant(L, -1);
}

engine::Variant LuaFunction::InvokeRaising(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Invoke")) return {};
    lua_State* L = s->Running();
    Call(L, args, 1, OnError::Raise);
    LuaStackRestore pop(L, lua_gettop(L) - 2);
    return lua_type(L, -1) == LUA_TNIL ? engine::Variant() : s->Binding().ToVariant(L, -1);
}

std::optional<engine::Variant> LuaFunction::TryInvoke(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Invoke")) return std::nullopt;
    lua_State* L = s->Running();
    if (!Call(L, args, 1, OnError::Log)) return std::nullopt;
    LuaStackRestore pop(L, lua_gettop(L) - 2);
    return lua_type(L, -1) == LUA_TNIL ? engine::Variant() : s->Binding().ToVariant(L, -1);
}

void LuaFunction::Run(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Run")) return;
    lua_State* L = s->Running();
    if (Call(L, args, 0, OnError::Default)) lua_pop(L, 1);  // the handler
}

std::optional<engine::VariantList> LuaFunction::InvokeAll(std::span<const engine::Variant> args) {
    LuaState* s = m_Life->state;
    if (!s || IsDisposed() || !OnMainThread("Invoke")) return std::nullopt;
    lua_State* L = s->Running();
    const int base = lua_gettop(L) + 1;  // the handler's slot
    if (!Call(L, args, LUA_MULTRET, OnError::Log)) return std::nullopt;
    LuaStackRestore pop(L, base - 1);
    engine::VariantList out;
    for (int i = base + 1; i <= lua_gettop(L); ++i) out.push_back(s->Binding().ToVariant(L, i));
    return out;
}

}  // namespace brio::lua
