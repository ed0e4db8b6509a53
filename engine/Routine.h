#pragma once
// Routines: C++20 coroutines resumed by the engine once per frame, after the
// frame events. Starting one runs it to its first wait within the call.
//
//   engine::Routine Blink(Node* n) {
//       for (;;) { n->SetActive(!n->GetActiveSelf()); co_await engine::WaitForSeconds(0.5); }
//   }
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "engine/Object.h"

namespace engine {

class Component;
class RoutineHandle;
class WebRequest;
using RoutinePtr = std::shared_ptr<RoutineHandle>;

// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { None, Frame, GameSeconds, RealSeconds, Predicate };
    Kind kind = Kind::None;
    int64_t afterFrame = 0;  // resume only in a later frame than this
    double until = 0;
    std::function<bool()> ready;
};

class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        std::exception_ptr error;
        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : m_Handle(h) {}
    Routine(Routine&& o) noexcept : m_Handle(std::exchange(o.m_Handle, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (m_Handle) m_Handle.destroy();
            m_Handle = std::exchange(o.m_Handle, {});
        }
        return *this;
    }
    ~Routine() {
        if (m_Handle) m_Handle.destroy();
    }
    Handle Release() { return std::exchange(m_Handle, {}); }
    explicit operator bool() const { return static_cast<bool>(m_Handle); }

private:
    Handle m_Handle;
};

// A started routine. Kept by the scheduler while it runs; callers may keep it
// to stop it or to wait for it.
class RoutineHandle {
public:
    ~RoutineHandle();
    bool IsFinished() const { return m_Finished; }
    Component* Owner() const { return m_Owner.Get(); }

private:
    friend class World;
    Routine::Handle m_Coro;
    Ref<Component> m_Owner;
    bool m_Finished = false;
    bool m_Running = false;
    bool m_StopRequested = false;
};

namespace detail {
struct WaitAwaiter {
    RoutineWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h);
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resume in the next frame.
detail::WaitAwaiter NextFrame();
// Resume once `seconds` of game time have passed (never in the same frame).
detail::WaitAwaiter WaitForSeconds(double seconds);
// The same in unscaled real time.
detail::WaitAwaiter WaitForSecondsRealtime(double seconds);
// Resume in the first later frame in which `ready()` is true.
detail::WaitAwaiter WaitUntil(std::function<bool()> ready);
detail::WaitAwaiter WaitWhile(std::function<bool()> busy);
// Resume when another routine has finished.
detail::WaitAwaiter WaitFor(RoutinePtr other);
// Resume when a web request is done (the frame loop advances it).
detail::WaitAwaiter WaitFor(std::shared_ptr<WebRequest> request);

}  // namespace engine
