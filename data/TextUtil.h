#pragma once
// Trimming and comparing UTF-8 text.
#include <cstddef>
#include <string_view>

#include "engine/Text.h"

namespace Custom {

class TextUtil {
public:
    TextUtil() = delete;

    // Without surrounding white space: ASCII tab to carriage return and space, and the
    // Unicode spaces (U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
    // U+205F, U+3000).
    static std::string_view Trim(std::string_view text);
    // Without surrounding ASCII blanks (tab to carriage return, space): number syntax.
    static std::string_view TrimBlanks(std::string_view text) { return engine::TrimBlanks(text); }
    static bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    // ASCII letters compared without regard to case.
    static bool EqualsIgnoreCase(std::string_view a, std::string_view b);
    // Length in UTF-16 code units (what the text's length is on platforms that count so).
    static size_t Utf16Length(std::string_view text);
};

}  // namespace Custom
