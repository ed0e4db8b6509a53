#include "engine/ui/Utf8.h"

#include <utf8.h>

#include <iterator>

namespace engine::ui {

std::u32string ToCodePoints(std::string_view utf8) {
    std::string valid = utf8::replace_invalid(std::string(utf8));
    std::u32string out;
    utf8::unchecked::utf8to32(valid.begin(), valid.end(), std::back_inserter(out));
    return out;
}

std::string ToUtf8(std::u32string_view codePoints) {
    std::string out;
    for (char32_t c : codePoints) {
        // Surrogates and values past U+10FFFF have no UTF-8 form.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
        utf8::unchecked::append(static_cast<uint32_t>(c), std::back_inserter(out));
    }
    return out;
}

size_t CodePointCount(std::string_view utf8) {
    return ToCodePoints(utf8).size();
}

}  // namespace engine::ui
