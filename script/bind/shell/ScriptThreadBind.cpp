// Lua exposure of the routine host: routines written in Lua (Start and Stop),
// and delayed, next-frame and repeating actions. An action that raises is
// logged once and its routine ends.
#include "script/BindSupport.h"
#include "script/LuaFunction.h"
#include "script/LuaRoutine.h"
#include "shell/ScriptThread.h"

namespace brio::lua {

namespace {
// The action's result; none when it failed (a script error is logged once).
std::optional<engine::Variant> Call(const engine::FunctionPtr& f) {
    if (!f || f->IsDisposed()) return std::nullopt;
    if (auto* lf = dynamic_cast<LuaFunction*>(f.get())) return lf->TryInvoke({});
    return f->Invoke({});
}
void Run(const engine::FunctionPtr& f) {
    (void)Call(f);
}
// A script function "returns true" to stop repeating; nil and false go on. A
// failing one stops too.
bool Done(const engine::FunctionPtr& f) {
    std::optional<engine::Variant> r = Call(f);
    if (!r) return true;
    return r->IsBool() && r->AsBool();
}
}  // namespace

void BindScriptThread() {
    using Custom::ScriptThread;
    Binder<engine::RoutineHandle> routine;
    routine.Name("Routine").Property("IsFinished", &engine::RoutineHandle::IsFinished);

    Binder<ScriptThread> b;
    b.Name("ScriptThread", "Custom")
        .Base<engine::Component>()
        .StaticProperty("Instance", &ScriptThread::Instance)
        .Method("CreateInstance", &ScriptThread::CreateInstance)
        // A Lua function or coroutine, run to its first yield at once (see LuaRoutine.h).
        .Method("Start",
                [](const engine::Variant& body) { return ScriptThread::Start(LuaRoutine(body)); })
        .Method("Stop", &ScriptThread::Stop)
        .Method("StopAll", &ScriptThread::StopAll)
        .Method("DoAction",
                [](const engine::FunctionPtr& action, float time) {
                    ScriptThread::DoAction([action] { Run(action); }, time);
                })
        .Method("DoActionInNextFrame",
                [](const engine::FunctionPtr& action) {
                    ScriptThread::DoActionInNextFrame([action] { Run(action); });
                })
        .Method("DoActionEverySecond",
                [](const engine::FunctionPtr& func) {
                    ScriptThread::DoActionEverySecond([func] { return Done(func); });
                })
        .Method("RepeatDoAction",
                [](const engine::FunctionPtr& func, float time) {
                    ScriptThread::RepeatUntil([func] { return Done(func); }, time);
                })
        .StaticProperty("mInstanceNode", [] { return ScriptThread::mInstanceNode.Get(); })
        .StaticProperty("mInstance", [] { return ScriptThread::mInstance.Get(); });
}

}  // namespace brio::lua
