#pragma once
// The UI's text measure with the fonts' real metrics: sizes come from the text
// engine's shaping and line breaking (the same fonts, fallbacks and wrapping
// labels are drawn with), at the label's font size in canvas units.
#include "engine/ui/TextMeasure.h"

namespace engine {
class TextEngine;
}

namespace engine::ui {

class FontTextMeasure : public TextMeasure {
public:
    // Measures with `text` (the process's text engine when null).
    explicit FontTextMeasure(TextEngine* text = nullptr);

    Vector2 Measure(std::string_view text, const TextStyle& style, float maxWidth) const override;
    float LineAdvance(std::string_view line, const TextStyle& style) const override;
    float LineHeight(const TextStyle& style) const override;

private:
    TextEngine* m_Text;
};

}  // namespace engine::ui
