#pragma once
// A reference to a Lua function (or any callable value) held by C++: an
// engine::Function, so C++ APIs take script callbacks like their own. Dispose
// releases the reference; calls after that, or after the state has closed, do
// nothing. Dropping the last owner releases it too (on another thread the
// release waits for the main thread).
//
// Calls run on the state's running thread: inside a binding call made from a
// coroutine, that coroutine.
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "engine/Variant.h"
#include "script/LuaState.h"

namespace brio::lua {

class LuaFunction : public engine::Function {
public:
    // A reference to the value at `idx`. Throws LuaError when the reference
    // cannot be made (memory).
    static LuaFunctionPtr Create(lua_State* L, int idx);
    ~LuaFunction() override;

    // Calls with the arguments; the first result comes back. An error raises
    // LuaError while a script is running on this state (the error reaches the
    // calling script) and is logged with its traceback otherwise.
    engine::Variant Invoke(std::span<const engine::Variant> args) override;
    // The same without a result: the hot path of event forwarding.
    void Run(std::span<const engine::Variant> args) override;
    // The first result; an error always raises LuaError (for callers that
    // report errors themselves, like the event servers).
    engine::Variant InvokeRaising(std::span<const engine::Variant> args);
    // The first result, or none when the call failed (logged once).
    std::optional<engine::Variant> TryInvoke(std::span<const engine::Variant> args);
    // Every result; none when the call failed (logged).
    std::optional<engine::VariantList> InvokeAll(std::span<const engine::Variant> args);
    void Dispose() override;
    bool IsDisposed() const override;

    // Pushes the function onto L (a thread of its state); false (nothing
    // pushed) when disposed or the state is gone. Allocates nothing.
    bool Push(lua_State* L) const;
    bool Push() const;
    LuaState* State() const { return m_Life->state; }
    bool SameState(lua_State* L) const;
    // The referenced Lua value's identity: equal for two references to one function.
    const void* Identity() const;
    // The identity of any callable: a Lua function's own, else the object's address.
    static const void* IdentityOf(const engine::FunctionPtr& f);

private:
    enum class OnError { Default, Raise, Log };
    LuaFunction(std::shared_ptr<LuaStateLife> life, int ref, const void* identity)
        : m_Life(std::move(life)),
          m_Ref(ref),
          m_Identity(identity),
          m_Thread(std::this_thread::get_id()) {}
    bool OnMainThread(const char* what) const;
    // Calls on the running thread leaving `nresults` results above the
    // handler; false when the error was logged (nothing is left then).
    bool Call(lua_State* L, std::span<const engine::Variant> args, int nresults, OnError mode);

    std::shared_ptr<LuaStateLife> m_Life;
    int m_Ref;
    const void* m_Identity;
    std::thread::id m_Thread;
};

}  // namespace brio::lua
