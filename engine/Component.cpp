#include "engine/Component.h"

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace engine {

Component::Component() = default;
// A component freed without Destroy (its owner dropped the tree) leaves no
// receiver behind in the frame lists.
Component::~Component() {
    if (m_Live) World::Forget(this);
}

void Component::FixedUpdate() {
    m_NoFixedUpdate = true;
}
void Component::Update() {
    m_NoUpdate = true;
}
void Component::LateUpdate() {
    m_NoLateUpdate = true;
}
void Component::OnGUI() {
    m_NoGUI = true;
}

void Component::LeaveFrameHook(FrameHook hook) {
    switch (hook) {
        case FrameHook::Fixed:
            m_NoFixedUpdate = true;
            break;
        case FrameHook::Update:
            m_NoUpdate = true;
            break;
        case FrameHook::Late:
            m_NoLateUpdate = true;
            break;
    }
}

void Component::ResumeFrameHooks() {
    if (!m_NoFixedUpdate && !m_NoUpdate && !m_NoLateUpdate) return;
    m_NoFixedUpdate = m_NoUpdate = m_NoLateUpdate = false;
    if (m_Live) World::Instance().RejoinFrameHooks(this);
}

void Component::SetEnabled(bool enabled) {
    if (m_Enabled == enabled) return;
    m_Enabled = enabled;
    if (!m_Node || IsDestroying()) return;
    auto& w = World::Instance();
    if (enabled) {
        if (m_Node->GetActiveInHierarchy()) w.ActivateComponent(this);
    } else if (m_Live) {
        w.DisableComponent(this);
    }
}

bool Component::IsActiveAndEnabled() const {
    return m_Enabled && m_Node && m_Node->GetActiveInHierarchy() && Life()->object;
}

RoutinePtr Component::StartCoroutine(Routine routine) {
    return World::Instance().StartRoutine(this, std::move(routine));
}

void Component::StopCoroutine(const RoutinePtr& routine) {
    World::Instance().StopRoutine(routine);
}

void Component::StopAllCoroutines() {
    World::Instance().StopRoutinesOf(this);
}

void Component::Invoke(std::string_view name, double delay) {
    World::Instance().ScheduleInvoke(this, std::string(name), delay);
}

void Component::CancelInvoke() {
    World::Instance().CancelInvokes(this);
}

bool Component::InvokeMethod(std::string_view name) {
    const TypeInfo* type = TypeRegistry::Instance().FindByObject(*this);
    for (; type; type = type->base) {
        if (const MethodInfo* m = type->FindMethod(name, 0)) {
            m->invoke(static_cast<Object*>(this), {});
            return true;
        }
    }
    return false;
}

}  // namespace engine
