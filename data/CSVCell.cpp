#include "data/CSVCell.h"

#include <charconv>
#include <string>
#include <system_error>

namespace {

std::string_view Trim(std::string_view s) {
    const char* ws = " \t\r\n\v\f";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

[[noreturn]] void Fail(std::string_view cell, const char* kind) {
    std::string shown(cell.substr(0, 64));
    if (cell.size() > 64) shown += "...";
    throw CSVFormatError(std::string("The text \"") + shown + "\" is not " + kind);
}

template <typename T>
T Parse(std::string_view cell, const char* kind) {
    if (cell.empty()) return T{};
    std::string_view s = Trim(cell);
    // from_chars takes no leading "+"; a second sign stays an error.
    if (s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
    if (s.empty()) Fail(cell, kind);
    T value{};
    std::from_chars_result r;
    if constexpr (std::is_floating_point_v<T>)
        r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
    else
        r = std::from_chars(s.data(), s.data() + s.size(), value, 10);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) Fail(cell, kind);
    return value;
}

}  // namespace

int32_t CSVCell::ToInt(std::string_view cell) {
    return Parse<int32_t>(cell, "a 32-bit integer");
}

uint32_t CSVCell::ToUInt(std::string_view cell) {
    return Parse<uint32_t>(cell, "an unsigned 32-bit integer");
}

float CSVCell::ToFloat(std::string_view cell) {
    return Parse<float>(cell, "a 32-bit number");
}

double CSVCell::ToDouble(std::string_view cell) {
    return Parse<double>(cell, "a 64-bit number");
}

bool CSVCell::ToBool(std::string_view cell) {
    if (cell.empty() || cell == "0") return false;
    if (cell.size() != 5) return true;
    const char* f = "false";
    for (size_t i = 0; i < 5; ++i)
        if ((cell[i] | 0x20) != f[i]) return true;
    return false;
}
