#include "data/TextUtil.h"

#include "engine/Text.h"

namespace Custom {

namespace {

using U8 = unsigned char;

// Bytes of the white-space character that starts at text[i], or 0.
size_t SpaceAt(std::string_view text, size_t i) {
    const U8 c = static_cast<U8>(text[i]);
    if (c < 0x80) return TextUtil::IsBlank(static_cast<char>(c)) ? 1 : 0;
    const size_t left = text.size() - i;
    if (c == 0xC2 && left >= 2) {
        const U8 d = static_cast<U8>(text[i + 1]);
        return d == 0x85 || d == 0xA0 ? 2 : 0;
    }
    if (left < 3) return 0;
    const U8 d = static_cast<U8>(text[i + 1]), e = static_cast<U8>(text[i + 2]);
    if (c == 0xE1) return d == 0x9A && e == 0x80 ? 3 : 0;
    if (c == 0xE2 && d == 0x80)
        return (e >= 0x80 && e <= 0x8A) || e == 0xA8 || e == 0xA9 || e == 0xAF ? 3 : 0;
    if (c == 0xE2 && d == 0x81) return e == 0x9F ? 3 : 0;
    if (c == 0xE3) return d == 0x80 && e == 0x80 ? 3 : 0;
    return 0;
}

// Bytes of the white-space character that ends at text[end - 1], or 0.
size_t SpaceBefore(std::string_view text, size_t begin, size_t end) {
    const U8 last = static_cast<U8>(text[end - 1]);
    if (last < 0x80) return TextUtil::IsBlank(static_cast<char>(last)) ? 1 : 0;
    if (end - begin >= 2 && static_cast<U8>(text[end - 2]) == 0xC2) return SpaceAt(text, end - 2);
    if (end - begin >= 3) {
        const U8 lead = static_cast<U8>(text[end - 3]);
        if (lead >= 0xE1 && lead <= 0xE3) return SpaceAt(text, end - 3);
    }
    return 0;
}

}  // namespace

std::string_view TextUtil::Trim(std::string_view text) {
    // Most texts start and end with a visible ASCII character: nothing to trim.
    const auto visible = [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f;
    };
    if (text.empty() || (visible(text.front()) && visible(text.back()))) return text;
    size_t b = 0, e = text.size();
    while (b < e) {
        const size_t n = SpaceAt(text, b);
        if (n == 0) break;
        b += n;
    }
    while (e > b) {
        const size_t n = SpaceBefore(text, b, e);
        if (n == 0) break;
        e -= n;
    }
    return text.substr(b, e - b);
}

bool TextUtil::EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return engine::EqualsIgnoreCase(a, b);
}

size_t TextUtil::Utf16Length(std::string_view text) {
    size_t n = 0;
    for (char ch : text) {
        const U8 c = static_cast<U8>(ch);
        if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

}  // namespace Custom
