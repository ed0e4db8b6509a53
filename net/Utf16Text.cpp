/*
 * Converts between UTF-8 strings and little-endian UTF-16 bytes, one way for writing fixed-size
 * fields and the other for reading them. Both directions repair malformed text with U+FFFD before
 * calling utf8cpp's checked conversions, which throw on it.
 */
#include "net/Utf16Text.h"

#include <utf8.h>

#include <algorithm>

namespace net {

namespace {
constexpr char16_t kReplacement = 0xFFFD;
bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
}  // namespace

std::string EncodeFixedUtf16(std::string_view text, int32_t charCount) {
    if (charCount <= 0) return {};
    // Zero-filled at full size, so a short text is already padded. A text that fills the field
    // leaves no terminating NUL.
    std::string out(static_cast<size_t>(charCount) * 2, '\0');
    std::string valid = utf8::replace_invalid(std::string(text));
    std::u16string units = utf8::utf8to16(valid);
    size_t n = std::min(units.size(), static_cast<size_t>(charCount));
    // A cut after a high surrogate would leave half a pair. With 'A' followed by U+1F600 and
    // charCount 2, the units are 0041 D83D DE00, and the field keeps 0041 FFFD.
    if (n < units.size() && n > 0 && IsHigh(units[n - 1])) units[n - 1] = kReplacement;
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<char>(units[i] & 0xFF);
        out[2 * i + 1] = static_cast<char>(units[i] >> 8);
    }
    return out;
}

std::string DecodeUtf16(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to uint8_t prevent sign extension of bytes from 0x80 up: 3D D8 becomes 0xD83D.
        char16_t u = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                           (static_cast<uint8_t>(bytes[i + 1]) << 8));
        if (u == 0) break;
        units.push_back(u);
    }
    // utf8cpp refuses unpaired surrogates; replace them so that any bytes decode.
    for (size_t i = 0; i < units.size(); ++i) {
        // A high surrogate followed by a low one is a valid pair, and the extra increment steps
        // over its second half so that it isn't taken for a stray.
        if (IsHigh(units[i])) {
            if (i + 1 < units.size() && IsLow(units[i + 1]))
                ++i;
            else
                units[i] = kReplacement;
        } else if (IsLow(units[i])) {
            units[i] = kReplacement;
        }
    }
    return utf8::utf16to8(units);
}

}  // namespace net
