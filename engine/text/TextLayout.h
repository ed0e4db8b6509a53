#pragma once
// Text layout: a label's text, in its style, laid out in a rectangle as
// positioned glyph quads. Characters are shaped with HarfBuzz (kerning,
// ligatures) in the first font of the label's chain that has them; lines wrap
// at spaces and between CJK characters; rich-text tags (<color=#rrggbb[aa]>,
// <color=name>, <b>, <i>) colour and style runs when enabled.
//
// Coordinates are pixels with the origin at the rectangle's top-left corner,
// y growing downwards; a drawer adds the rectangle's position.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"
#include "engine/text/FontFace.h"
#include "engine/text/TextEnums.h"

namespace engine {

class GlyphAtlas;

struct TextStyle {
    std::string font = "DejaVu Sans";  // first font of the chain; the fallback fonts follow
    float size = 14;                   // pixels per em
    FontStyle style = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1;  // multiple of the font's line height
    bool richText = true;
    Color color = Color::black();
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One glyph to draw: `rect` in the layout's pixels, its coverage at (u, v) of
// atlas page `page` (the same size as rect: glyphs are drawn 1:1).
struct GlyphQuad {
    Rect rect;
    int page = 0;
    int u = 0, v = 0;
    Color color;
    uint32_t cluster = 0;            // index of its first character in the plain text
    const FontFace* face = nullptr;  // null for a placeholder
    bool placeholder = false;        // a box for a character no font has
};

// A place the caret can stand: before character `index`, at `x`.
struct CaretStop {
    uint32_t index = 0;
    float x = 0;
};

struct TextLine {
    float x = 0, baseline = 0, width = 0;
    size_t firstQuad = 0, quadCount = 0;
    uint32_t firstChar = 0, endChar = 0;  // characters of the plain text
    std::vector<CaretStop> carets;        // one per character, then the line's end
};

// Character indexes count the characters (code points) of the plain text:
// the text without its rich-text tags.
struct TextLayout {
    std::vector<GlyphQuad> quads;
    // The lines shown; an empty text has one empty line, where its caret stands.
    std::vector<TextLine> lines;
    Vector2 size;            // extent of the lines shown (widest line, their height)
    bool truncated = false;  // lines left out by vertical truncation
    size_t placeholders = 0;
    float ascender = 0, descender = 0;  // of the label's font, pixels from the baseline
    uint64_t atlasGeneration = 0;       // the atlas's generation the quads belong to
};

// Where the caret stands before character `index` (clamped to the text):
// its x and the top and bottom of its line, in the layout's pixels.
struct CaretPlace {
    float x = 0, top = 0, bottom = 0;
    size_t line = 0;
};
CaretPlace CaretAt(const TextLayout& layout, uint32_t index);
// The character index whose caret stop is nearest to `point` (a click in a
// text field), on the line under it.
uint32_t IndexAt(const TextLayout& layout, Vector2 point);

// Preferred size of a text: the width of its widest line unwrapped, and its
// height when wrapped to the width given (unwrapped when that is <= 0 or the
// style overflows horizontally).
struct TextMetrics {
    float preferredWidth = 0;
    float preferredHeight = 0;
    int lineCount = 0;
};

class TextEngine {
public:
    // The process's text engine and its glyph atlas.
    static TextEngine& Instance();
    explicit TextEngine(std::shared_ptr<GlyphAtlas> atlas = nullptr);
    ~TextEngine();
    TextEngine(const TextEngine&) = delete;
    TextEngine& operator=(const TextEngine&) = delete;

    GlyphAtlas& Atlas() { return *m_Atlas; }

    // Lays out `text` in a rectangle of `size` pixels. Results are cached by
    // text, style and size, so an unchanged label costs a lookup per frame.
    std::shared_ptr<const TextLayout> Layout(std::string_view text, const TextStyle& style,
                                             Vector2 size);
    TextMetrics Measure(std::string_view text, const TextStyle& style, float width);

    // Drops cached shaping and layouts (after the fonts changed).
    void ClearCaches();
    size_t CachedLayouts() const;

private:
    struct Impl;
    std::shared_ptr<GlyphAtlas> m_Atlas;
    std::unique_ptr<Impl> m_Impl;
};

}  // namespace engine
