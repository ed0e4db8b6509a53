// Lua exposure of the external command runner and the other developer aids.
#include "devaids/CMDTool.h"
#include "devaids/IsShowLog.h"
#include "devaids/ShowFPS.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindCMDTool() {
    using Custom::CMDTool;
    Binder<CMDTool> b;
    b.Name("CMDTool", "Custom")
        .Method("ProcessCommand", &CMDTool::ProcessCommand)
        .Method("SplitArguments",
                [](const std::string& argument) { return CMDTool::SplitArguments(argument); })
        .StaticField("Opener", &CMDTool::Opener);
    engine::TypeRegistry::EnsureRegistered<Custom::IsShowLog>();
    engine::TypeRegistry::EnsureRegistered<Custom::ShowFPS>();
}

}  // namespace brio::lua
