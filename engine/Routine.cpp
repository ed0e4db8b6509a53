/*
 * Builds the waits that routines co_await and hands them to the scheduler. Each factory fills a
 * RoutineWait, and await_suspend moves it into the coroutine's promise, where it can be read while
 * the routine sleeps.
 */
#include "engine/Routine.h"

#include "engine/WebRequest.h"
#include "engine/World.h"

namespace engine {

RoutineHandle::~RoutineHandle() {
    if (m_Coro) m_Coro.destroy();
}

namespace detail {
void WaitAwaiter::await_suspend(Routine::Handle h) {
    RoutineWait& w = h.promise().wait;
    w.kind = wait.kind;
    // Stamped at suspension, so a wait that is already due still holds until a later frame.
    w.afterFrame = World::Instance().time.frameCount;
    w.until = wait.until;
    // Most waits carry no predicate: skip the function's move then.
    if (wait.ready || w.ready) w.ready = std::move(wait.ready);
}
}  // namespace detail

detail::WaitAwaiter NextFrame() {
    return {{RoutineWait::Kind::Frame, 0, 0, {}}};
}

detail::WaitAwaiter WaitForSeconds(double seconds) {
    // The deadline is absolute: 0.5 seconds asked for at time 10 gives 10.5.
    return {{RoutineWait::Kind::GameSeconds, 0, World::Instance().time.time + seconds, {}}};
}

detail::WaitAwaiter WaitForSecondsRealtime(double seconds) {
    return {{RoutineWait::Kind::RealSeconds,
             0,
             World::Instance().time.realtimeSinceStartup + seconds,
             {}}};
}

detail::WaitAwaiter WaitUntil(std::function<bool()> ready) {
    return {{RoutineWait::Kind::Predicate, 0, 0, std::move(ready)}};
}

detail::WaitAwaiter WaitWhile(std::function<bool()> busy) {
    return WaitUntil([b = std::move(busy)] { return !b(); });
}

detail::WaitAwaiter WaitFor(RoutinePtr other) {
    // A null routine counts as finished. The captured pointer keeps the awaited handle alive for
    // the predicate.
    return WaitUntil([o = std::move(other)] { return !o || o->IsFinished(); });
}

detail::WaitAwaiter WaitFor(std::shared_ptr<WebRequest> request) {
    return WaitUntil([r = std::move(request)] { return !r || r->IsDone(); });
}

}  // namespace engine
