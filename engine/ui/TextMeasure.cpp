#include "engine/ui/TextMeasure.h"

#include <algorithm>
#include <vector>

#include "engine/ui/Utf8.h"

namespace engine::ui {

namespace {
std::shared_ptr<TextMeasure>& Installed() {
    static std::shared_ptr<TextMeasure> m;
    return m;
}

bool IsTag(std::string_view t) {
    static const char* kTags[] = {"b", "i", "color", "size", "material", "quad"};
    if (!t.empty() && t[0] == '/') t.remove_prefix(1);
    size_t eq = t.find('=');
    std::string_view name = t.substr(0, eq);
    for (const char* k : kTags)
        if (name == k) return true;
    return false;
}
}  // namespace

const TextMeasure& TextMeasure::Current() {
    static FixedAdvanceTextMeasure fixed;
    return Installed() ? *Installed() : static_cast<const TextMeasure&>(fixed);
}

void TextMeasure::Install(std::shared_ptr<TextMeasure> measure) {
    Installed() = std::move(measure);
}

bool IsWideCodePoint(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

std::string StripRichText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            size_t close = text.find('>', i + 1);
            if (close != std::string_view::npos && IsTag(text.substr(i + 1, close - i - 1))) {
                i = close + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

float FixedAdvanceTextMeasure::Advance(char32_t c, int fontSize) {
    if (c == '\n' || c == '\r') return 0;
    return (IsWideCodePoint(c) ? 1.0f : 0.5f) * static_cast<float>(fontSize);
}

float FixedAdvanceTextMeasure::LineHeight(const TextStyle& style) const {
    return 1.2f * static_cast<float>(std::max(style.fontSize, 0)) * style.lineSpacing;
}

float FixedAdvanceTextMeasure::LineAdvance(std::string_view line, const TextStyle& style) const {
    std::string plain = style.richText ? StripRichText(line) : std::string(line);
    float w = 0;
    for (char32_t c : ToCodePoints(plain)) w += Advance(c, style.fontSize);
    return w;
}

Vector2 FixedAdvanceTextMeasure::Measure(std::string_view text, const TextStyle& style,
                                         float maxWidth) const {
    std::string plain = style.richText ? StripRichText(text) : std::string(text);
    std::u32string cps = ToCodePoints(plain);
    if (cps.empty()) return {0, 0};
    float widest = 0;
    int lines = 0;
    size_t start = 0;
    while (start <= cps.size()) {
        size_t end = cps.find(U'\n', start);
        if (end == std::u32string::npos) end = cps.size();
        // One paragraph, wrapped greedily.
        float width = 0, widthAtBreak = 0;
        size_t lastBreak = std::u32string::npos;
        size_t lineStart = start;
        for (size_t i = start; i < end; ++i) {
            char32_t c = cps[i];
            float a = Advance(c, style.fontSize);
            if (maxWidth > 0 && width + a > maxWidth && i > lineStart && c != U' ') {
                if (lastBreak != std::u32string::npos && lastBreak > lineStart) {
                    widest = std::max(widest, widthAtBreak);
                    ++lines;
                    // Rewind: the next line starts after the break (spaces dropped).
                    i = lastBreak;
                    while (i < end && cps[i] == U' ') ++i;
                    lineStart = i;
                    width = 0;
                    lastBreak = std::u32string::npos;
                    --i;
                    continue;
                }
                widest = std::max(widest, width);
                ++lines;
                lineStart = i;
                width = 0;
                lastBreak = std::u32string::npos;
            }
            // A line may break at a space, or before a wide character.
            if (c == U' ' || (IsWideCodePoint(c) && i > lineStart)) {
                lastBreak = i;
                widthAtBreak = width;
            }
            width += a;
        }
        widest = std::max(widest, width);
        ++lines;
        if (end == cps.size()) break;
        start = end + 1;
    }
    return {widest, LineHeight(style) * static_cast<float>(lines)};
}

}  // namespace engine::ui
