#pragma once
// UTF-8 text as code points for the UI (editing, measuring, limits). Invalid
// bytes read as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace engine::ui {

std::u32string ToCodePoints(std::string_view utf8);
std::string ToUtf8(std::u32string_view codePoints);
size_t CodePointCount(std::string_view utf8);

}  // namespace engine::ui
