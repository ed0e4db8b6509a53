#include "devaids/LogTool.h"

#include "engine/Debug.h"

namespace Custom {

std::string LogTool::TimePrefix(const engine::DateTime& now) {
    return now.ToString("[hh:mm:ss fff] ");
}

std::string LogTool::TimePrefix() {
    return TimePrefix(Clock ? Clock() : engine::DateTime::Now());
}

void LogTool::Log(std::string_view message) {
    engine::Debug::Log(TimePrefix().append(message));
}

void LogTool::LogWarning(const engine::Variant& message) {
    engine::Debug::LogWarning(TimePrefix() + message.ToString());
}

void LogTool::LogError(std::string_view message) {
    engine::Debug::LogError(TimePrefix().append(message));
}

void LogTool::LogException(const std::exception& exception) {
    engine::Debug::LogError(TimePrefix());
    engine::Debug::LogException(exception);
}

void LogTool::LogException(std::string_view type, std::string_view message,
                           std::string_view trace) {
    engine::Debug::LogError(TimePrefix());
    engine::Debug::LogException(type, message, trace);
}

void LogTool::Reflect(engine::TypeBuilder<LogTool>& t) {
    t.Name("LogTool", "Custom")
        .Method("Log", [](std::string message) { Log(message); })
        .Method("LogWarning", [](engine::Variant message) { LogWarning(message); })
        .Method("LogError", [](std::string message) { LogError(message); })
        .Method("LogException", [](std::string message) { LogException("Exception", message); });
}

}  // namespace Custom
