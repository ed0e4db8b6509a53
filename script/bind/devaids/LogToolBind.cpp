// Lua exposure of the time-stamped log front end.
#include "devaids/LogTool.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindLogTool() {
    using Custom::LogTool;
    Binder<LogTool> b;
    b.Name("LogTool", "Custom")
        .Method("Log", [](const std::string& message) { LogTool::Log(message); })
        .Method("LogWarning", &LogTool::LogWarning)
        .Method("LogError", [](const std::string& message) { LogTool::LogError(message); })
        .Method("LogException",
                [](const std::string& message) { LogTool::LogException("Exception", message); })
        .Method("TimePrefix", Overload<>(&LogTool::TimePrefix));
}

}  // namespace brio::lua
