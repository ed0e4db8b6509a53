// Parsing the host and log flags.
#include "app/HostOptions.h"

#include "app/Commands.h"

namespace brio::app {

const char* const kLogHelp =
    "  -q, --quiet         show only warnings and errors of the log (--log-level warning)\n"
    "  --log-level LEVEL   the lowest level the console shows: debug, info (both: every\n"
    "                      line, the default), warning or error\n"
    "  --log-filter TEXT   show only info and warning lines holding TEXT (any letter\n"
    "                      case; again for more texts); errors always show\n";

int ParseHostFlag(HostOptions& opt, const std::string& a,
                  const std::function<const char*(const char*)>& value) {
    auto need = [&](std::string& out, const char* what) {
        const char* v = value(a.c_str());
        if (!v) {
            UsageError(a + " needs " + what);
            return 2;
        }
        out = v;
        return 1;
    };
    if (a == "--data") return need(opt.dataDir, "a directory");
    if (a == "--platform") return need(opt.platform, "a platform name");
    if (a == "--language") return need(opt.language, "a language name");
    if (a == "--settings") return need(opt.settingsFile, "a file");
    if (a == "--package") return need(opt.package, "a directory");
    if (a == "--set") {
        std::string v;
        if (need(v, "NAME=VALUE") == 2) return 2;
        if (v.find('=') == std::string::npos || v.front() == '=') {
            UsageError("--set needs NAME=VALUE");
            return 2;
        }
        opt.assignments.push_back(v);
        return 1;
    }
    if (a == "--offline") {
        opt.reach = "offline";
        return 1;
    }
    if (a == "--carrier") {
        opt.reach = "carrier";
        return 1;
    }
    if (a == "--mute") {
        opt.mute = true;
        return 1;
    }
    if (a == "-q" || a == "--quiet") {
        opt.logLevel = engine::LogLevel::Warning;
        return 1;
    }
    if (a == "--log-level") {
        std::string v;
        if (need(v, "debug, info, warning or error") == 2) return 2;
        if (v == "debug" || v == "info")
            opt.logLevel = engine::LogLevel::Info;
        else if (v == "warning")
            opt.logLevel = engine::LogLevel::Warning;
        else if (v == "error")
            opt.logLevel = engine::LogLevel::Error;
        else
            return UsageError("--log-level needs debug, info, warning or error"), 2;
        return 1;
    }
    if (a == "--log-filter") {
        std::string v;
        if (need(v, "a text") == 2) return 2;
        if (v.empty()) return UsageError("--log-filter needs a text"), 2;
        opt.logFilters.push_back(v);
        return 1;
    }
    return 0;
}

}  // namespace brio::app
