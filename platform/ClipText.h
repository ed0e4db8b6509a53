#pragma once
// Text for the desktop backends' records and logs: at most `max` bytes (cut at
// a UTF-8 character boundary), ending in "... (N bytes)" when it was cut.
#include <cstddef>
#include <string>
#include <string_view>

namespace Custom {

inline std::string ClipText(std::string_view text, size_t max = 256) {
    if (text.size() <= max) return std::string(text);
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace Custom
