/*
 * Expands patterns such as "{0:F2}" into text. FormatList scans the pattern, resolves each
 * placeholder to an argument and lets FormatArg::AppendTo write it, choosing the form by the
 * argument's type and the spec after the colon. Bad placeholders do not fail; they stay in the
 * output as written.
 */
#include "engine/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace engine {

namespace {

// The whole text must be one number: empty text, "2x" or a value too large for int gives the
// fallback.
int ParseDigits(std::string_view s, int fallback) {
    if (s.empty()) return fallback;
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return (ec == std::errc() && p == s.data() + s.size()) ? v : fallback;
}

void AppendDouble(std::string& out, double v, char kind, int digits) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "Infinity" : "-Infinity";
        return;
    }
    char buf[512];
    if (kind == 'F' || kind == 'f' || kind == 'N' || kind == 'n') {
        // Two decimals when the spec gives none. Even the largest double, with 309 digits before
        // the point, fits the buffer at that precision.
        std::snprintf(buf, sizeof buf, "%.*f", digits < 0 ? 2 : digits, v);
    } else {
        // General form: shortest text that reads back the same value.
        auto [p, ec] = std::to_chars(buf, buf + sizeof buf - 1, v);
        *p = '\0';
        (void)ec;
    }
    out += buf;
}

}  // namespace

void FormatArg::AppendTo(std::string& out, std::string_view spec) const {
    // "X8" splits into kind 'X' and 8 digits; a missing or malformed count becomes -1.
    char kind = spec.empty() ? '\0' : spec[0];
    int digits = spec.size() > 1 ? ParseDigits(spec.substr(1), -1) : -1;
    std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string_view> || std::is_same_v<V, std::string>) {
                out += v;
            } else if constexpr (std::is_same_v<V, bool>) {
                out += v ? "True" : "False";
            } else if constexpr (std::is_same_v<V, double>) {
                AppendDouble(out, v, kind, digits);
            } else {
                // Integers take the floating-point route for these kinds, so 3 with "F1" gives
                // "3.0"; magnitudes above 2^53 may lose exactness.
                if (kind == 'F' || kind == 'f' || kind == 'N' || kind == 'n') {
                    AppendDouble(out, static_cast<double>(v), kind, digits);
                    return;
                }
                char buf[32];
                bool hex = kind == 'X' || kind == 'x';
                bool neg = false;
                uint64_t mag;
                if constexpr (std::is_same_v<V, int64_t>) {
                    // Hex shows the two's complement bits instead of a sign: -1 with "x" gives
                    // sixteen f's.
                    neg = v < 0 && !hex;
                    // Negating as unsigned is defined even for the lowest int64_t, whose positive
                    // value does not fit the signed type.
                    mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
                } else {
                    mag = v;
                }
                auto [p, ec] = std::to_chars(buf, buf + sizeof buf, mag, hex ? 16 : 10);
                (void)ec;
                std::string digitsText(buf, p);
                if (kind == 'X')
                    for (auto& c : digitsText) c = static_cast<char>(std::toupper(c));
                // Zeros go in before the sign is written, so -5 with "D3" gives "-005".
                if (digits > 0 && static_cast<int>(digitsText.size()) < digits)
                    digitsText.insert(0, static_cast<size_t>(digits) - digitsText.size(), '0');
                if (neg) out += '-';
                out += digitsText;
            }
        },
        m_Value);
}

std::string FormatList(std::string_view pattern, std::initializer_list<FormatArg> args) {
    std::string out;
    out.reserve(pattern.size() + 16 * args.size());
    const FormatArg* argv = args.begin();
    size_t argc = args.size();
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '{') {
            // Checked before looking for a placeholder, so "{{0}}" gives the text "{0}".
            if (i + 1 < pattern.size() && pattern[i + 1] == '{') {
                out += '{';
                ++i;
                continue;
            }
            size_t close = pattern.find('}', i + 1);
            if (close != std::string_view::npos) {
                std::string_view inner = pattern.substr(i + 1, close - i - 1);
                size_t colon = inner.find(':');
                std::string_view idxText = inner.substr(0, colon);
                std::string_view spec =
                    colon == std::string_view::npos ? std::string_view() : inner.substr(colon + 1);
                int idx = ParseDigits(idxText, -1);
                // If the index is no number or out of range, only the brace is copied and scanning
                // goes on behind it: "{9}" with one argument comes out as "{9}".
                if (idx >= 0 && static_cast<size_t>(idx) < argc) {
                    argv[idx].AppendTo(out, spec);
                    // Moves to the closing brace; the loop's own step then passes it.
                    i = close;
                    continue;
                }
            }
            out += c;
        } else if (c == '}' && i + 1 < pattern.size() && pattern[i + 1] == '}') {
            out += '}';
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::string ToText(const FormatArg& value) {
    std::string out;
    // An empty spec selects the default forms: decimal integers, "True" or "False", and the
    // shortest exact text for doubles.
    value.AppendTo(out, {});
    return out;
}

}  // namespace engine
