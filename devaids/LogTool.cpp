#include "devaids/LogTool.h"

#include "engine/Debug.h"

namespace Custom {

std::string LogTool::TimePrefix(const engine::DateTime& now) {
    return now.ToString("[hh:mm:ss fff] ");
}

std::string LogTool::TimePrefix() {
    return TimePrefix(Clock ? Clock() : engine::DateTime::Now());
}

namespace {

// A line repeated by a loop differs only in its time stamp: the log recognises
// repeats by the text after it.
void Write(engine::LogLevel level, std::string_view message) {
    engine::Debug::Write(level, LogTool::TimePrefix().append(message), message);
}

}  // namespace

void LogTool::Log(std::string_view message) {
    Write(engine::LogLevel::Info, message);
}

void LogTool::LogWarning(const engine::Variant& message) {
    Write(engine::LogLevel::Warning, message.ToString());
}

void LogTool::LogError(std::string_view message) {
    Write(engine::LogLevel::Error, message);
}

void LogTool::LogException(const std::exception& exception) {
    Write(engine::LogLevel::Error, {});
    engine::Debug::LogException(exception);
}

void LogTool::LogException(std::string_view type, std::string_view message,
                           std::string_view trace) {
    Write(engine::LogLevel::Error, {});
    engine::Debug::LogException(type, message, trace);
}

void LogTool::Reflect(engine::TypeBuilder<LogTool>& t) {
    t.Name("LogTool", "Custom")
        .Method("Log", [](const std::string& message) { Log(message); })
        .Method("LogWarning", [](const engine::Variant& message) { LogWarning(message); })
        .Method("LogError", [](const std::string& message) { LogError(message); })
        .Method("LogException",
                [](const std::string& message) { LogException("Exception", message); });
}

}  // namespace Custom
