#include "devaids/DevAidsTypes.h"

#include "devaids/CMDTool.h"
#include "devaids/IsShowLog.h"
#include "devaids/LogTool.h"
#include "devaids/ShowFPS.h"
#include "engine/TypeRegistry.h"

namespace Custom {

void RegisterDevAidsTypes() {
    engine::TypeRegistry::EnsureRegistered<IsShowLog>();
    engine::TypeRegistry::EnsureRegistered<ShowFPS>();
    engine::TypeRegistry::EnsureRegistered<LogTool>();
    engine::TypeRegistry::EnsureRegistered<CMDTool>();
}

}  // namespace Custom
