/*
 * Runs a coroutine that waits out the lifetime and then recycles the node under m_name, with Init
 * replacing any earlier wait.
 */
#include "resources/TemplateInfo.h"

#include "engine/Node.h"
#include "resources/NodePool.h"

namespace Custom {

namespace {
engine::Routine Countdown(engine::Ref<TemplateInfo> self, double seconds) {
    co_await engine::WaitForSeconds(seconds);
    // The component may be destroyed during the wait, so the reference is tested before use.
    if (self) NodePool::Instance().Recycle(self->m_name, self->GetNode());
}
}  // namespace

void TemplateInfo::Init() {
    if (m_Countdown) StopCoroutine(m_Countdown);
    m_Countdown.reset();
    if (lifetime > 0)
        m_Countdown = StartCoroutine(Countdown(engine::Ref<TemplateInfo>(this), lifetime));
}

void TemplateInfo::Reflect(engine::TypeBuilder<TemplateInfo>& t) {
    t.Name("TemplateInfo", "Custom")
        .Base<engine::Component>()
        .Field("lifetime", &TemplateInfo::lifetime)
        .Field("m_name", &TemplateInfo::m_name)
        .Method("Init", &TemplateInfo::Init);
}

}  // namespace Custom
