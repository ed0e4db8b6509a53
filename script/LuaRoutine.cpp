#include "script/LuaRoutine.h"

#include <memory>
#include <thread>

#include "engine/Debug.h"
#include "engine/WebRequest.h"
#include "engine/World.h"
#include "script/LuaBindingInternal.h"
#include "script/LuaFunction.h"
#include "script/LuaValue.h"

namespace brio::lua {

namespace {

// What a yield asked for.
struct Wait {
    enum class Kind { End, Frame, Seconds, Until } kind = Kind::End;
    double seconds = 0;
    std::function<bool()> ready;
};

// Makes a new thread holding the function on top: a plain frame inside a
// protected call (lua_newthread allocates).
int NewThreadBody(lua_State* L) {
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}

// The traceback of a failed coroutine, made inside a protected call.
int TracebackBody(lua_State* L) {
    auto* co = static_cast<lua_State*>(lua_touserdata(L, 1));
    const char* msg = lua_tostring(co, -1);
    luaL_traceback(L, co, msg ? msg : "(error object is not a string)", 0);
    return 1;
}

class LuaCoroutine {
public:
    // From the Lua value at idx of L: a function (run in a new thread) or a thread.
    LuaCoroutine(lua_State* L, int idx) : m_Life(LuaState::From(L)->Life()) {
        idx = lua_absindex(L, idx);
        if (lua_type(L, idx) == LUA_TTHREAD) {
            m_Thread = lua_tothread(L, idx);
            int status = lua_status(m_Thread);
            bool fresh = status == LUA_OK && lua_gettop(m_Thread) > 0 &&
                         lua_type(m_Thread, 1) == LUA_TFUNCTION;
            bool suspended = status == LUA_YIELD;
            if (!fresh && !suspended)
                throw engine::VariantError(
                    "the coroutine is dead or running: it cannot be started");
            m_Ref = detail::RefSafe(L, idx);
            return;
        }
        if (!lua_checkstack(L, 4)) throw LuaError("the Lua stack is full");
        lua_pushcfunction(L, NewThreadBody);
        lua_pushvalue(L, idx);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
            lua_pop(L, 1);
            throw LuaError("not enough memory");
        }
        m_Thread = lua_tothread(L, -1);
        try {
            m_Ref = detail::RefSafe(L, -1);
        } catch (...) {
            lua_pop(L, 1);
            throw;
        }
        lua_pop(L, 1);
    }
    ~LuaCoroutine() { ReleaseReference(m_Life, m_Ref, m_Owner); }
    LuaCoroutine(const LuaCoroutine&) = delete;
    LuaCoroutine& operator=(const LuaCoroutine&) = delete;

    // Runs the coroutine to its next yield (or its end).
    Wait Resume() {
        LuaState* s = m_Life->state;
        if (!s || std::this_thread::get_id() != m_Owner || s->IsAborting()) return {};
        lua_State* from = s->Running();
        lua_State* co = m_Thread;
        const int status0 = lua_status(co);
        if (status0 != LUA_OK && status0 != LUA_YIELD) return {};
        if (status0 == LUA_OK && lua_gettop(co) == 0) return {};  // already ended
        // A new coroutine starts with its function alone; a suspended one takes no values.
        int nargs = status0 == LUA_OK ? lua_gettop(co) - 1 : 0;
        int nres = 0;
        int status;
        {
            LuaState::RunningScope running(co);
            status = s->Resume(co, from, nargs, &nres, false);
        }
        if (status == LUA_OK) {
            lua_settop(co, 0);
            return {};
        }
        if (status != LUA_YIELD) {
            if (!s->IsAborting()) LogFailure(s, from, co);
            lua_settop(co, 0);
            return {};
        }
        Wait w = Read(s, co, nres);
        lua_pop(co, nres);
        return w;
    }

private:
    static void LogFailure(LuaState*, lua_State* from, lua_State* co) {
        std::string text;
        if (lua_checkstack(from, 3)) {
            lua_pushcfunction(from, TracebackBody);
            lua_pushlightuserdata(from, co);
            if (lua_pcall(from, 1, 1, 0) == LUA_OK) text = lua_tostring(from, -1);
            lua_pop(from, 1);
        }
        if (text.empty()) {
            const char* msg = lua_tostring(co, -1);
            text = msg ? msg : "error in a routine";
        }
        LuaState::LogError(LuaState::MakeError(text));
    }

    Wait Read(LuaState* s, lua_State* co, int nres) {
        Wait w;
        w.kind = Wait::Kind::Frame;
        if (nres == 0) return w;
        const int idx = lua_gettop(co) - nres + 1;
        switch (lua_type(co, idx)) {
            case LUA_TNIL:
                return w;
            case LUA_TNUMBER:
                w.kind = Wait::Kind::Seconds;
                w.seconds = lua_tonumber(co, idx);
                return w;
            default:
                break;
        }
        engine::Variant v;
        try {
            v = s->Binding().ToVariant(co, idx);
        } catch (const std::exception& e) {
            engine::Debug::LogErrorFormat(
                "ScriptThread: a routine yielded what cannot be waited for: {0}", e.what());
            return w;
        }
        w.kind = Wait::Kind::Until;
        if (v.Kind() == engine::VariantKind::Function) {
            w.ready = [f = v.AsFunction()] {
                auto* lf = dynamic_cast<LuaFunction*>(f.get());
                std::optional<engine::Variant> r =
                    lf ? lf->TryInvoke({}) : std::optional<engine::Variant>(f->Invoke({}));
                if (!r) return true;  // a failing condition ends the wait (logged)
                return !r->IsNil() && !(r->IsBool() && !r->AsBool());
            };
            return w;
        }
        if (v.Kind() == engine::VariantKind::Boxed) {
            const engine::Boxed& b = v.AsBoxed();
            if (b.type == &engine::TypeRegistry::Get<engine::RoutineHandle>()) {
                auto r = std::static_pointer_cast<engine::RoutineHandle>(b.ptr);
                w.ready = [r] { return r->IsFinished(); };
                return w;
            }
            if (b.type == &engine::TypeRegistry::Get<engine::WebRequest>()) {
                auto r = std::static_pointer_cast<engine::WebRequest>(b.ptr);
                w.ready = [r] { return r->IsDone(); };
                return w;
            }
            if (b.type == &engine::TypeRegistry::Get<engine::AsyncOperation>()) {
                auto op = std::static_pointer_cast<engine::AsyncOperation>(b.ptr);
                w.ready = [op] { return op->isDone; };
                return w;
            }
        }
        engine::Debug::LogErrorFormat(
            "ScriptThread: a routine yielded a {0}, which is not a wait; it goes on next frame",
            v.ToString());
        w.kind = Wait::Kind::Frame;
        return w;
    }

    std::shared_ptr<LuaStateLife> m_Life;
    lua_State* m_Thread = nullptr;
    int m_Ref = LUA_NOREF;
    std::thread::id m_Owner = std::this_thread::get_id();
};

engine::Routine Run(std::shared_ptr<LuaCoroutine> co) {
    for (;;) {
        Wait w = co->Resume();
        switch (w.kind) {
            case Wait::Kind::End:
                co_return;
            case Wait::Kind::Frame:
                co_await engine::NextFrame();
                break;
            case Wait::Kind::Seconds:
                co_await engine::WaitForSeconds(w.seconds);
                break;
            case Wait::Kind::Until:
                co_await engine::WaitUntil(std::move(w.ready));
                break;
        }
    }
}

}  // namespace

engine::Routine LuaRoutine(const engine::Variant& body) {
    LuaState* s = nullptr;
    if (body.Kind() == engine::VariantKind::Function) {
        auto* lf = dynamic_cast<LuaFunction*>(body.AsFunction().get());
        if (lf) s = lf->State();
    } else if (body.Kind() == engine::VariantKind::Script) {
        if (auto* v = dynamic_cast<const LuaValue*>(body.AsScript().get())) s = v->State();
    }
    if (!s) throw engine::VariantError("a routine is a Lua function or a Lua coroutine");
    lua_State* L = s->Running();
    LuaStackRestore restore(L);
    if (!lua_checkstack(L, 2)) throw LuaError("the Lua stack is full");
    bool pushed = body.Kind() == engine::VariantKind::Function
                      ? static_cast<LuaFunction*>(body.AsFunction().get())->Push(L)
                      : static_cast<const LuaValue*>(body.AsScript().get())->Push(L);
    if (!pushed) throw engine::VariantError("the routine's Lua value is gone");
    if (lua_type(L, -1) != LUA_TFUNCTION && lua_type(L, -1) != LUA_TTHREAD)
        throw engine::VariantError(
            std::string("a routine is a Lua function or a Lua coroutine, not a ") +
            luaL_typename(L, -1));
    return Run(std::make_shared<LuaCoroutine>(L, -1));
}

}  // namespace brio::lua
