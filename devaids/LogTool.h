#pragma once
// Time-stamped front end to the engine's log, mainly for the scripts. Every
// line starts with the local time as "[hh:mm:ss fff] " (12-hour clock).
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/DateTime.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"

namespace Custom {

class LogTool {
public:
    static void Log(std::string_view message);
    // Any value, turned into text.
    static void LogWarning(const engine::Variant& message);
    static void LogError(std::string_view message);
    // An error holding the time prefix alone, then the error record.
    static void LogException(const std::exception& exception);
    static void LogException(std::string_view type, std::string_view message,
                             std::string_view trace = {});

    // "[hh:mm:ss fff] " of the clock's current reading.
    static std::string TimePrefix();
    static std::string TimePrefix(const engine::DateTime& now);

    // The clock read for the prefix; empty: engine::DateTime::Now().
    static inline std::function<engine::DateTime()> Clock;

    static void Reflect(engine::TypeBuilder<LogTool>& t);
};

}  // namespace Custom
