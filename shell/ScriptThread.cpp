/*
 * Runs delayed and repeating callbacks as routines on a single node that outlives scene changes.
 * The Do and Repeat calls wrap their callback in one of the local routines and pass it to Start,
 * which creates the host on first need. Awake claims mInstance and OnDestroy releases it, so a
 * later Start can build a new host.
 */
#include "shell/ScriptThread.h"

#include "engine/World.h"

namespace Custom {

namespace {
// The callback is taken by value so that it lives in the coroutine's frame; a reference could
// dangle by the time the wait ends.
engine::Routine AfterSeconds(std::function<void()> action, double time) {
    co_await engine::WaitForSeconds(time);
    action();
}
engine::Routine AfterFrame(std::function<void()> action) {
    co_await engine::NextFrame();
    action();
}
// Waits before the first call and ends when func returns true: with time 1, a func that is true on
// its third call runs at about 1, 2 and 3 seconds.
engine::Routine EverySecondUntil(std::function<bool()> func, double time) {
    for (;;) {
        co_await engine::WaitForSeconds(time);
        if (func()) co_return;
    }
}
engine::Routine EverySecondForever(std::function<void()> action, double time) {
    for (;;) {
        co_await engine::WaitForSeconds(time);
        action();
    }
}
}  // namespace

ScriptThread* ScriptThread::Instance() {
    if (!mInstance) CreateInstance();
    return mInstance.Get();
}

ScriptThread* ScriptThread::CreateInstance() {
    if (mInstance) return mInstance.Get();
    engine::Node* node = engine::Node::Create("ScriptThread");
    node->AddComponent<ScriptThread>();  // registers itself when created
    return mInstance.Get();
}

void ScriptThread::Awake() {
    if (mInstance && mInstance.Get() != this) {
        engine::DestroyImmediate(GetNode());
        return;
    }
    engine::DontDestroyOnLoad(GetNode());
    mInstance = this;
    mInstanceNode = GetNode();
}

void ScriptThread::OnDestroy() {
    // A duplicate removed by Awake also comes through here and must not clear the registered host.
    if (mInstance.Get() == this) {
        mInstance.Reset();
        mInstanceNode.Reset();
    }
}

engine::RoutinePtr ScriptThread::Start(engine::Routine routine) {
    return Instance()->StartCoroutine(std::move(routine));
}

void ScriptThread::Stop(const engine::RoutinePtr& routine) {
    if (routine) engine::World::Instance().StopRoutine(routine);
}

void ScriptThread::StopAll() {
    // Reads mInstance directly, as Instance() would create a host just to stop nothing.
    if (mInstance) mInstance->StopAllCoroutines();
}

void ScriptThread::DoAction(std::function<void()> action, float time) {
    Start(AfterSeconds(std::move(action), time));
}

void ScriptThread::DoActionInNextFrame(std::function<void()> action) {
    Start(AfterFrame(std::move(action)));
}

void ScriptThread::DoActionEverySecond(std::function<bool()> func) {
    Start(EverySecondUntil(std::move(func), 1.0));
}

void ScriptThread::RepeatUntil(std::function<bool()> func, float time) {
    Start(EverySecondUntil(std::move(func), time));
}

// No handle is returned, so Stop cannot be used on this routine; StopAll ends it along with the
// host's others.
void ScriptThread::RepeatForever(std::function<void()> action, float time) {
    Start(EverySecondForever(std::move(action), time));
}

void ScriptThread::Reflect(engine::TypeBuilder<ScriptThread>& t) {
    t.Name("ScriptThread", "Custom").Base<engine::Component>();
}

}  // namespace Custom
