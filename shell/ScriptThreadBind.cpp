// Lua exposure of the routine host: delayed, next-frame and repeating actions.
#include "script/BindSupport.h"
#include "shell/ScriptThread.h"

namespace brio::lua {

namespace {
void Run(const engine::FunctionPtr& f) {
    if (f) f->Invoke({});
}
// A script function "returns true" to stop repeating; nil and false go on.
bool Done(const engine::FunctionPtr& f) {
    // Reporting "done" for a null or disposed function ends the repetition; otherwise the timer
    // would go on with nothing left to call.
    if (!f || f->IsDisposed()) return true;
    engine::Variant r = f->Invoke({});
    // Stricter than Lua's own truth test: a function returning 1 keeps repeating, because only the
    // boolean true stops it.
    return r.IsBool() && r.AsBool();
}
}  // namespace

void BindScriptThread() {
    using Custom::ScriptThread;
    Binder<ScriptThread> b;
    b.Name("ScriptThread", "Custom")
        .Base<engine::Component>()
        .StaticProperty("Instance", [] { return ScriptThread::Instance(); })
        .Method("CreateInstance", [] { return ScriptThread::CreateInstance(); })
        .Method("StopAll", [] { ScriptThread::StopAll(); })
        .Method("DoAction",
                [](engine::FunctionPtr action, float time) {
                    // Captured by value because the action runs after this binding has returned,
                    // when a reference to the parameter would dangle.
                    ScriptThread::DoAction([action] { Run(action); }, time);
                })
        .Method("DoActionInNextFrame",
                [](engine::FunctionPtr action) {
                    ScriptThread::DoActionInNextFrame([action] { Run(action); });
                })
        .Method("DoActionEverySecond",
                [](engine::FunctionPtr func) {
                    ScriptThread::DoActionEverySecond([func] { return Done(func); });
                })
        .Method("RepeatDoAction",
                [](engine::FunctionPtr func, float time) {
                    // The template RepeatDoAction picks its form from the return type at compile
                    // time, which a script function does not have, so scripts get the boolean
                    // form. A function that returns nothing therefore repeats for ever.
                    ScriptThread::RepeatUntil([func] { return Done(func); }, time);
                })
        .StaticProperty("mInstanceNode", [] { return ScriptThread::mInstanceNode.Get(); })
        .StaticProperty("mInstance", [] { return ScriptThread::mInstance.Get(); });
}

}  // namespace brio::lua
