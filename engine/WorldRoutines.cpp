// The World's scheduler: routines (C++20 coroutines resumed once per frame)
// and delayed calls by name.
#include "engine/Debug.h"
#include "engine/World.h"

namespace engine {

RoutinePtr World::StartRoutine(Component* owner, Routine routine) {
    if (!routine) return nullptr;
    auto r = std::make_shared<RoutineHandle>();
    r->m_Coro = routine.Release();
    r->m_Owner = Ref<Component>(owner);
    if (owner && (!owner->GetNode() || !owner->GetNode()->GetActiveInHierarchy())) {
        Debug::LogErrorFormat("Coroutine couldn't be started because the node '{0}' is inactive",
                              owner->GetNode() ? owner->GetNode()->GetName() : "");
        EndRoutine(r.get());
        return r;
    }
    if (owner) owner->m_HasRoutines = true;
    m_Routines.push_back(r);
    ResumeRoutine(r.get());
    return r;
}

void World::ResumeRoutine(RoutineHandle* r) {
    r->m_Running = true;
    r->m_Coro.resume();
    r->m_Running = false;
    auto& promise = r->m_Coro.promise();
    if (promise.error) {
        try {
            std::rethrow_exception(std::exchange(promise.error, nullptr));
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            LogUnknown();
        }
        EndRoutine(r);
        return;
    }
    if (r->m_StopRequested || r->m_Coro.done()) EndRoutine(r);
}

void World::EndRoutine(RoutineHandle* r) {
    if (!r || r->m_Finished) return;
    if (r->m_Running) {
        r->m_StopRequested = true;
        return;
    }
    r->m_Finished = true;
    if (r->m_Coro) {
        r->m_Coro.destroy();
        r->m_Coro = {};
    }
}

void World::StopRoutine(const RoutinePtr& routine) {
    EndRoutine(routine.get());
}

void World::StopRoutinesOf(Component* owner) {
    for (size_t i = 0; i < m_Routines.size(); ++i) {
        RoutineHandle* r = m_Routines[i].get();  // the list only grows while this runs
        if (r->m_Owner.GetUnchecked() == owner) EndRoutine(r);
    }
}

size_t World::RoutineCount() const {
    size_t n = 0;
    for (auto& r : m_Routines) n += !r->m_Finished;
    return n;
}

void World::RunRoutines() {
    if (m_Routines.empty()) return;
    const size_t n = m_Routines.size();
    const int64_t frame = time.frameCount;
    // Entries are only appended during the pass (and erased after it), so the
    // handles stay alive without copying the shared pointers.
    for (size_t i = 0; i < n; ++i) {
        RoutineHandle* r = m_Routines[i].get();
        if (r->m_Finished) continue;
        if (r->m_Owner.WasSet()) {
            Component* owner = r->m_Owner.Get();
            if (!owner || !owner->GetNode()->GetActiveInHierarchy()) {
                EndRoutine(r);
                continue;
            }
        }
        RoutineWait& w = r->m_Coro.promise().wait;
        bool ready = false;
        switch (w.kind) {
            case RoutineWait::Kind::None:
                ready = true;
                break;
            case RoutineWait::Kind::Frame:
                ready = frame > w.afterFrame;
                break;
            case RoutineWait::Kind::GameSeconds:
                ready = frame > w.afterFrame && time.time + 1e-9 >= w.until;
                break;
            case RoutineWait::Kind::RealSeconds:
                ready = frame > w.afterFrame && time.realtimeSinceStartup + 1e-9 >= w.until;
                break;
            case RoutineWait::Kind::Predicate:
                if (frame > w.afterFrame) {
                    try {
                        ready = w.ready();
                    } catch (const std::exception& e) {
                        Debug::LogException(e);
                        EndRoutine(r);
                        continue;
                    } catch (...) {
                        LogUnknown();
                        EndRoutine(r);
                        continue;
                    }
                    // The predicate may have stopped it (or destroyed its host).
                    if (r->m_Finished) continue;
                }
                break;
        }
        if (ready) {
            w.kind = RoutineWait::Kind::None;
            if (w.ready) w.ready = nullptr;
            ResumeRoutine(r);
        }
    }
    std::erase_if(m_Routines, [](const RoutinePtr& r) { return r->m_Finished; });
}

// ---- delayed calls ----

void World::ScheduleInvoke(Component* owner, std::string name, double delay) {
    if (!owner) return;
    owner->m_HasRoutines = true;
    m_Invokes.push_back({Ref<Component>(owner), std::move(name), time.time + std::max(delay, 0.0),
                         time.frameCount});
}

void World::CancelInvokes(Component* owner) {
    std::erase_if(m_Invokes, [&](const Invoke& i) { return i.owner.GetUnchecked() == owner; });
}

void World::RunInvokes() {
    if (m_Invokes.empty()) return;
    std::vector<Invoke> due;
    std::vector<Invoke> later;
    for (auto& i : m_Invokes)
        (time.frameCount > i.afterFrame && time.time + 1e-9 >= i.due ? due : later)
            .push_back(std::move(i));
    m_Invokes = std::move(later);
    for (auto& i : due) {
        Component* c = i.owner.Get();
        if (!c || !c->GetNode()->GetActiveInHierarchy()) continue;
        bool found = false;
        Guard([&] { found = c->InvokeMethod(i.name); });
        if (!found)
            Debug::LogWarningFormat("Trying to Invoke method: {0}.{1} couldn't be called.",
                                    c->TypeName(), i.name);
    }
}

}  // namespace engine
