#pragma once
// How big a label's text is. The UI model asks a text measure for sizes (a
// label's preferred size, content-size fitters, input-field carets); headless
// runs use the fixed-advance measure below, the desktop renderer installs one
// with real font metrics behind the same interface.
#include <memory>
#include <string>
#include <string_view>

#include "engine/Math.h"
#include "engine/ui/UIEnums.h"

namespace engine::ui {

struct TextStyle {
    std::string font;  // font name; a measure may fall back to another
    int fontSize = 14;
    FontStyle style = FontStyle::Normal;
    float lineSpacing = 1;  // multiplies the line height
    bool richText = true;   // markup tags take no room
};

class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // The size of `text` in `style`, wrapped at `maxWidth` when it is above 0
    // (breaking at spaces, and inside a word longer than a line). "\n" breaks lines.
    virtual Vector2 Measure(std::string_view text, const TextStyle& style,
                            float maxWidth) const = 0;
    // The advance of one line of text (no wrapping): caret and selection placement.
    virtual float LineAdvance(std::string_view line, const TextStyle& style) const = 0;
    virtual float LineHeight(const TextStyle& style) const = 0;

    // The measure in use (the fixed-advance one until another is installed).
    static const TextMeasure& Current();
    // Null puts the fixed-advance measure back.
    static void Install(std::shared_ptr<TextMeasure> measure);
};

// Every character advances by a fixed share of the font size: 0.5 for narrow
// characters, 1.0 for wide ones (CJK, full-width forms); a line is 1.2 times
// the font size, times the line spacing. Predictable sizes for tests.
class FixedAdvanceTextMeasure : public TextMeasure {
public:
    Vector2 Measure(std::string_view text, const TextStyle& style, float maxWidth) const override;
    float LineAdvance(std::string_view line, const TextStyle& style) const override;
    float LineHeight(const TextStyle& style) const override;

    static float Advance(char32_t c, int fontSize);
};

// Whether a code point takes two columns (East Asian wide and full-width).
bool IsWideCodePoint(char32_t c);
// The text without rich-text markup (<b>, <i>, <color=...>, <size=...> and their ends).
std::string StripRichText(std::string_view text);

}  // namespace engine::ui
