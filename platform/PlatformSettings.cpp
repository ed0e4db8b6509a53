#include "platform/PlatformSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

#include "data/NumberParser.h"
#include "engine/Debug.h"
#include "engine/Settings.h"

namespace Custom {

namespace {

bool Blank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

// Each bad setting is reported once per process, not on every read.
void ReportOnce(std::string_view name, std::string_view value, std::string_view want,
                double fallback) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::lock_guard lock(mutex);
        if (!reported.emplace(name).second) return;
    }
    engine::Debug::LogErrorFormat("Setting {0} = \"{1}\" is not {2}; {3} is used", name, value,
                                  want, fallback);
}

}  // namespace

std::string PlatformSettings::Text(std::string_view name, std::string_view fallback) {
    auto value = engine::Settings::Instance().Get(name);
    if (!value || Blank(*value)) return std::string(fallback);
    return *value;
}

double PlatformSettings::Seconds(std::string_view name, double fallback) {
    auto value = engine::Settings::Instance().Get(name);
    if (!value || Blank(*value)) return fallback;
    double seconds = 0;
    if (NumberParser::TryDouble(*value, seconds) == NumberParser::Status::Ok &&
        std::isfinite(seconds) && seconds >= 0 && seconds <= 3600)
        return seconds;
    ReportOnce(name, *value, "a number of seconds from 0 to 3600", fallback);
    return fallback;
}

std::vector<std::string> PlatformSettings::Words(std::string_view name) {
    std::vector<std::string> words;
    auto value = engine::Settings::Instance().Get(name);
    if (!value) return words;
    std::string word;
    for (char c : *value + ",") {
        if (c == ',' || std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end())
                words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return words;
}

}  // namespace Custom
