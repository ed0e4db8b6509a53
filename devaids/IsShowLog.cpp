#include "devaids/IsShowLog.h"

#include "data/SystemConfig.h"
#include "engine/World.h"

namespace Custom {

void IsShowLog::Start() {
    // The first scene loaded again brings a copy: the switch that started first stays.
    if (s_Kept && s_Kept.Get() != this) {
        engine::Destroy(GetNode());
        return;
    }
    s_Kept = this;
    engine::DontDestroyOnLoad(GetNode());
    engine::Node* target = m_Target.Get();
    if (!target) return;
    if (SystemConfig::Instance()->IsShowLog)
        target->SetActive(true);
    else
        engine::Destroy(target);
}

void IsShowLog::Reflect(engine::TypeBuilder<IsShowLog>& t) {
    t.Name("IsShowLog", "Custom").Base<engine::Component>().Field("m_Target", &IsShowLog::m_Target);
}

}  // namespace Custom
