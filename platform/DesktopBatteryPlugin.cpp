#include "platform/DesktopBatteryPlugin.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "data/NumberParser.h"
#include "engine/Format.h"
#include "engine/Settings.h"

namespace Custom {

namespace {

// The first line of a small file, trimmed; none when it cannot be read.
std::optional<std::string> ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

}  // namespace

double DesktopBatteryPlugin::GetBatteryPct() {
    if (auto setting = engine::Settings::Instance().Get(PercentSetting)) {
        double percent = 0;
        if (NumberParser::TryDouble(*setting, percent) != NumberParser::Status::Ok ||
            !std::isfinite(percent) || percent < 0 || percent > 100)
            throw std::runtime_error(engine::Format(
                "setting {0} = \"{1}\" is not a number from 0 to 100", PercentSetting, *setting));
        return percent / 100;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    double sum = 0;
    int count = 0;
    for (fs::directory_iterator it(m_Dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (ReadLine(it->path() / "type") != "Battery") continue;
        auto capacity = ReadLine(it->path() / "capacity");
        if (!capacity) continue;
        auto percent = NumberParser::TryParseDecimal<int>(*capacity);
        if (!percent || *percent < 0 || *percent > 100) continue;
        sum += *percent;
        ++count;
    }
    return count ? sum / count / 100 : 1.0;
}

}  // namespace Custom
