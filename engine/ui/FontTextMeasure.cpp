#include "engine/ui/FontTextMeasure.h"

#include <algorithm>

#include "engine/text/TextLayout.h"

namespace engine::ui {

namespace {

engine::TextStyle StyleOf(const TextStyle& s, bool wrap) {
    engine::TextStyle out;
    out.font = s.font;
    out.size = float(s.fontSize);
    out.style = s.style;
    out.lineSpacing = s.lineSpacing;
    out.richText = s.richText;
    out.horizontalOverflow = wrap ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
    return out;
}

}  // namespace

FontTextMeasure::FontTextMeasure(TextEngine* text)
    : m_Text(text ? text : &TextEngine::Instance()) {}

Vector2 FontTextMeasure::Measure(std::string_view text, const TextStyle& style,
                                 float maxWidth) const {
    if (text.empty()) return {0, 0};
    bool wrap = maxWidth > 0;
    TextMetrics m = m_Text->Measure(text, StyleOf(style, wrap), wrap ? maxWidth : -1);
    float width = wrap ? std::min(m.preferredWidth, maxWidth) : m.preferredWidth;
    return {width, m.preferredHeight};
}

float FontTextMeasure::LineAdvance(std::string_view line, const TextStyle& style) const {
    if (line.empty()) return 0;
    return m_Text->Measure(line, StyleOf(style, false), -1).preferredWidth;
}

float FontTextMeasure::LineHeight(const TextStyle& style) const {
    // The distance from one line to the next, as the layout spaces them.
    engine::TextStyle s = StyleOf(style, false);
    s.richText = false;
    float one = m_Text->Measure("X", s, -1).preferredHeight;
    float two = m_Text->Measure("X\nX", s, -1).preferredHeight;
    return std::max(two - one, 0.f);
}

}  // namespace engine::ui
