// Lua exposure of the server time (HeartBeatOutTime and the non-public
// members are the class's own, in TimeManager::Reflect).
#include "net/TimeManager.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindTimeManager() {
    using net::TimeManager;
    Binder<TimeManager> b;
    b.Name("TimeManager")
        .StaticProperty("Instance", [] { return Unowned(TimeManager::Instance()); })
        .Method("SetTimeFromServer", &TimeManager::SetTimeFromServer)
        .Method("GetSecondFromServer", &TimeManager::GetSecondFromServer)
        .Method("GetCurrentServerDateTime", &TimeManager::GetCurrentServerDateTime)
        .Method("IncreaseServerTimeBySecondInClient",
                &TimeManager::IncreaseServerTimeBySecondInClient)
        .Method("IsExceedTimeError", &TimeManager::IsExceedTimeError)
        .Method("ResetLocalCounter", &TimeManager::ResetLocalCounter)
        .Method("GetCurrentLocalDateTime", &TimeManager::GetCurrentLocalDateTime)
        .Method("GetCurrentLocalUtcDateTime", &TimeManager::GetCurrentLocalUtcDateTime)
        // The clocks also answer on the instance, where the other readings are.
        .MethodOf("GetCurrentLocalDateTime",
                  [](TimeManager&) { return TimeManager::GetCurrentLocalDateTime(); })
        .MethodOf("GetCurrentLocalUtcDateTime",
                  [](TimeManager&) { return TimeManager::GetCurrentLocalUtcDateTime(); })
        .Method("GetLocalDateTime", &TimeManager::GetLocalDateTime)
        .Method("GetLocalDateTimeSpan", &TimeManager::GetLocalDateTimeSpan)
        .Method("GetLocalTimeTotalSecond", &TimeManager::GetLocalTimeTotalSecond)
        .Method("GetLocalTimeTotalMillisecond", &TimeManager::GetLocalTimeTotalMillisecond)
        .Method("DefaultServerTimeZone", &TimeManager::DefaultServerTimeZone);
}

}  // namespace brio::lua
