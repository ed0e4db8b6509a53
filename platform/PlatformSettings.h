#pragma once
// Reading the platform services' settings (engine::Settings) with their
// defaults. A value that does not parse is reported once per setting and the
// default stands.
#include <string>
#include <string_view>
#include <vector>

namespace Custom {

class PlatformSettings {
public:
    PlatformSettings() = delete;

    // The setting's text, or `fallback` when it is unset or blank.
    static std::string Text(std::string_view name, std::string_view fallback);
    // Seconds of game time: a number from 0 to 3600.
    static double Seconds(std::string_view name, double fallback);
    // Words separated by commas or blanks, in lower case, each once, in order.
    static std::vector<std::string> Words(std::string_view name);
};

}  // namespace Custom
