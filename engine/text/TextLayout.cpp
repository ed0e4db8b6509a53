#include "engine/text/TextLayout.h"

#include <hb.h>
#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <list>
#include <unordered_map>

#include "engine/Debug.h"
#include "engine/Text.h"
#include "engine/text/FontLibrary.h"
#include "engine/text/GlyphAtlas.h"

namespace engine {

namespace {

constexpr int kMaxPixelSize = 500;
constexpr size_t kMaxShaped = 1024;
constexpr size_t kMaxLayouts = 2048;
constexpr size_t kMaxCachedGlyphs = 200000;  // per cache, about 10 MB

// ---- characters ----

bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == 0x3000 || c == 0xA0;
}

bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Characters that never start a line (closing marks) or end one (opening marks).
bool NoBreakBefore(char32_t c) {
    static const std::u32string_view set =
        U"!%),.:;?]}"
        U"¢°·’”…‰′″›℃∶、。〃々〉》」』】〕〗〙〛〞〟ゝゞ・ーヽヾ！％），．：；？］｝～｡｣､･ｰ";
    return set.find(c) != std::u32string_view::npos;
}
bool NoBreakAfter(char32_t c) {
    static const std::u32string_view set = U"$([{£¥‘“‹〈《「『【〔〖〘〝＄（［｛｢￡￥";
    return set.find(c) != std::u32string_view::npos;
}

bool IsMark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200C ||
           c == 0x200D;
}

// ---- rich text ----

struct Plain {
    std::u32string chars;
    std::vector<uint8_t> styleBits;  // per character: 1 bold, 2 italic
    std::vector<uint16_t> colour;    // per character: 0 the label's colour, else colours[n - 1]
    std::vector<Color> colours;
};

std::optional<Color> ParseColour(std::u32string_view v) {
    std::string s;
    for (char32_t c : v) {
        if (c > 0x7F) return std::nullopt;
        s += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (!s.empty() && s[0] == '#') {
        if (s.size() != 7 && s.size() != 9) return std::nullopt;
        uint32_t n = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            char c = s[i];
            int d = HexDigitValue(c);
            if (d < 0) return std::nullopt;
            n = n * 16 + uint32_t(d);
        }
        if (s.size() == 7) n = (n << 8) | 0xFF;
        return Color{float((n >> 24) & 0xFF) / 255.f, float((n >> 16) & 0xFF) / 255.f,
                     float((n >> 8) & 0xFF) / 255.f, float(n & 0xFF) / 255.f};
    }
    static const std::pair<const char*, uint32_t> named[] = {
        {"aqua", 0x00ffff},    {"black", 0x000000},     {"blue", 0x0000ff},
        {"brown", 0xa52a2a},   {"cyan", 0x00ffff},      {"darkblue", 0x0000a0},
        {"fuchsia", 0xff00ff}, {"green", 0x008000},     {"grey", 0x808080},
        {"gray", 0x808080},    {"lightblue", 0xadd8e6}, {"lime", 0x00ff00},
        {"magenta", 0xff00ff}, {"maroon", 0x800000},    {"navy", 0x000080},
        {"olive", 0x808000},   {"orange", 0xffa500},    {"purple", 0x800080},
        {"red", 0xff0000},     {"silver", 0xc0c0c0},    {"teal", 0x008080},
        {"white", 0xffffff},   {"yellow", 0xffff00},
    };
    for (auto& [name, rgb] : named)
        if (s == name)
            return Color{float((rgb >> 16) & 0xFF) / 255.f, float((rgb >> 8) & 0xFF) / 255.f,
                         float(rgb & 0xFF) / 255.f, 1};
    return std::nullopt;
}

Plain ParseText(std::string_view text, bool rich) {
    Plain out;
    std::string valid;
    utf8::replace_invalid(text.begin(), text.end(), std::back_inserter(valid));
    std::u32string all = utf8::utf8to32(valid);
    std::vector<uint16_t> colourStack;
    int bold = 0, italic = 0;
    auto push = [&](char32_t c) {
        out.chars.push_back(c);
        out.styleBits.push_back(uint8_t((bold > 0 ? 1 : 0) | (italic > 0 ? 2 : 0)));
        out.colour.push_back(colourStack.empty() ? 0 : colourStack.back());
    };
    for (size_t i = 0; i < all.size(); ++i) {
        if (rich && all[i] == '<') {
            size_t close = all.find('>', i);
            if (close != std::u32string::npos && close - i <= 40) {
                std::u32string_view tag(all.data() + i + 1, close - i - 1);
                bool known = true;
                if (tag == U"b")
                    ++bold;
                else if (tag == U"/b")
                    bold = std::max(0, bold - 1);
                else if (tag == U"i")
                    ++italic;
                else if (tag == U"/i")
                    italic = std::max(0, italic - 1);
                else if (tag == U"/color") {
                    if (!colourStack.empty()) colourStack.pop_back();
                } else if (tag.substr(0, 6) == U"color=") {
                    auto v = tag.substr(6);
                    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') &&
                        v.back() == v.front())
                        v = v.substr(1, v.size() - 2);
                    if (auto c = ParseColour(v)) {
                        out.colours.push_back(*c);
                        colourStack.push_back(
                            uint16_t(std::min<size_t>(out.colours.size(), 65535)));
                    } else {
                        known = false;
                    }
                } else {
                    known = false;
                }
                if (known) {
                    i = close;
                    continue;
                }
            }
        }
        push(all[i]);
    }
    return out;
}

// ---- shaping ----

struct ShapedGlyph {
    uint32_t cluster = 0;  // character index
    FontFace* face = nullptr;
    uint32_t glyph = 0;
    float advance = 0, xOffset = 0, yOffset = 0;
    uint16_t colour = 0;
    bool synthBold = false, synthItalic = false;
    bool placeholder = false;
    bool newline = false;
    bool space = false;
    bool breakBefore = false;  // a line may start at this glyph
};

struct Shaped {
    std::vector<ShapedGlyph> glyphs;
    std::vector<Color> colours;
    int px = 0;
    float ascender = 0, descender = 0, lineHeight = 0;
};

FontStyle Combine(FontStyle base, uint8_t bits) {
    bool b = IsBold(base) || (bits & 1), i = IsItalic(base) || (bits & 2);
    return b && i ? FontStyle::BoldAndItalic
           : b    ? FontStyle::Bold
           : i    ? FontStyle::Italic
                  : FontStyle::Normal;
}

class Shaper {
public:
    Shaper() : m_Buffer(hb_buffer_create()) {}
    ~Shaper() { hb_buffer_destroy(m_Buffer); }
    Shaper(const Shaper&) = delete;
    Shaper& operator=(const Shaper&) = delete;

    std::shared_ptr<Shaped> Shape(std::string_view text, const TextStyle& style) {
        auto out = std::make_shared<Shaped>();
        Plain plain = ParseText(text, style.richText);
        out->colours = std::move(plain.colours);
        int px = std::clamp(int(std::lround(style.size)), 1, kMaxPixelSize);
        out->px = px;
        auto& fonts = FontLibrary::Instance();
        const auto& primary = fonts.Chain(style.font, style.style);
        if (!primary.empty()) {
            FontFace* f = primary.front().face;
            out->ascender = std::round(f->Ascender(float(px)));
            out->descender = std::round(f->Descender(float(px)));
            out->lineHeight = std::round(f->LineHeight(float(px)));
        } else {
            out->ascender = std::round(px * 0.8f);
            out->descender = -std::round(px * 0.2f);
            out->lineHeight = std::round(px * 1.2f);
        }

        const std::u32string& cs = plain.chars;
        size_t start = 0;
        while (start <= cs.size()) {
            size_t end = cs.find('\n', start);
            if (end == std::u32string::npos) end = cs.size();
            ShapeParagraph(plain, start, end, style, px, *out);
            if (end == cs.size()) break;
            ShapedGlyph nl;
            nl.cluster = uint32_t(end);
            nl.newline = true;
            out->glyphs.push_back(nl);
            start = end + 1;
        }
        MarkBreaks(cs, *out);
        return out;
    }

private:
    void ShapeParagraph(const Plain& plain, size_t begin, size_t end, const TextStyle& style,
                        int px, Shaped& out) {
        auto& fonts = FontLibrary::Instance();
        const std::u32string& cs = plain.chars;
        // Pick each character's face: the first of its chain that has it; spaces
        // and marks stay with the run they are in when its face has them.
        struct Pick {
            ResolvedFace face;
            bool placeholder;
            bool skip;
        };
        std::vector<Pick> picks(end - begin);
        ResolvedFace current;
        for (size_t i = begin; i < end; ++i) {
            char32_t c = cs[i];
            Pick& p = picks[i - begin];
            p = {{}, false, false};
            if (c == '\t' || c == '\r' || (c < 0x20) || c == 0x200B) {
                p.skip = true;
                p.face = current;
                continue;
            }
            const auto& chain = fonts.Chain(style.font, Combine(style.style, plain.styleBits[i]));
            if ((IsSpace(c) || IsMark(c)) && current.face && current.face->Has(c)) {
                p.face = current;
                continue;
            }
            bool found = false;
            for (const auto& f : chain)
                if (f.face->Has(c)) {
                    p.face = f;
                    found = true;
                    break;
                }
            if (!found) {
                p.placeholder = !IsSpace(c) && !IsMark(c);
                p.skip = !p.placeholder && !(current.face && current.face->Has(c));
                if (!p.placeholder && !p.skip) p.face = current;
            }
            if (p.face.face) current = p.face;
        }

        float scale = float(px);
        size_t i = begin;
        while (i < end) {
            Pick& first = picks[i - begin];
            if (first.skip || first.placeholder) {
                ShapedGlyph g;
                g.cluster = uint32_t(i);
                g.colour = plain.colour[i];
                if (first.placeholder) {
                    g.placeholder = true;
                    g.advance = std::round(px * 0.6f);
                } else if (cs[i] == '\t') {
                    g.space = true;
                    g.advance = std::round(px * 1.2f);
                }
                out.glyphs.push_back(g);
                ++i;
                continue;
            }
            size_t j = i + 1;
            while (j < end && !picks[j - begin].skip && !picks[j - begin].placeholder &&
                   picks[j - begin].face == first.face)
                ++j;
            FontFace* face = first.face.face;
            hb_buffer_clear_contents(m_Buffer);
            hb_buffer_add_utf32(m_Buffer, reinterpret_cast<const uint32_t*>(cs.data() + begin),
                                int(end - begin), unsigned(i - begin), int(j - i));
            hb_buffer_guess_segment_properties(m_Buffer);
            hb_shape(face->HbFont(), m_Buffer, nullptr, 0);
            unsigned n = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_Buffer, &n);
            hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_Buffer, &n);
            float unit = scale / float(face->UnitsPerEm());
            float bolden = first.face.synthBold ? std::round(float(px) / 24.f) : 0.f;
            for (unsigned k = 0; k < n; ++k) {
                ShapedGlyph g;
                g.cluster = uint32_t(begin + info[k].cluster);
                g.face = face;
                g.glyph = info[k].codepoint;
                g.advance = float(pos[k].x_advance) * unit;
                if (g.advance > 0) g.advance += bolden;
                g.xOffset = float(pos[k].x_offset) * unit;
                g.yOffset = float(pos[k].y_offset) * unit;
                g.colour = plain.colour[g.cluster];
                g.synthBold = first.face.synthBold;
                g.synthItalic = first.face.synthItalic;
                g.space = IsSpace(cs[g.cluster]);
                out.glyphs.push_back(g);
            }
            i = j;
        }
    }

    static void MarkBreaks(const std::u32string& cs, Shaped& out) {
        for (size_t k = 1; k < out.glyphs.size(); ++k) {
            ShapedGlyph& g = out.glyphs[k];
            const ShapedGlyph& prev = out.glyphs[k - 1];
            if (g.newline || prev.newline || g.cluster == prev.cluster || g.space) continue;
            char32_t c = cs[g.cluster], p = cs[prev.cluster];
            if (prev.space || (p == '-' && !IsCjk(c)) ||
                ((IsCjk(c) || IsCjk(p) || g.placeholder || prev.placeholder) && !NoBreakBefore(c) &&
                 !NoBreakAfter(p)))
                g.breakBefore = true;
        }
    }

    hb_buffer_t* m_Buffer;
};

// ---- line breaking ----

struct LineSpan {
    size_t begin, end;  // glyphs
    float width;        // without trailing spaces
};

std::vector<LineSpan> BreakLines(const Shaped& s, float maxWidth, bool wrap) {
    std::vector<LineSpan> lines;
    const auto& gs = s.glyphs;
    auto widthOf = [&](size_t b, size_t e) {
        while (e > b && (gs[e - 1].space || gs[e - 1].newline)) --e;
        float w = 0;
        for (size_t k = b; k < e; ++k) w += gs[k].advance;
        return w;
    };
    size_t lineStart = 0, lastBreak = 0;
    float x = 0;
    for (size_t k = 0; k < gs.size(); ++k) {
        const ShapedGlyph& g = gs[k];
        if (g.newline) {
            lines.push_back({lineStart, k, widthOf(lineStart, k)});
            lineStart = k + 1;
            lastBreak = lineStart;
            x = 0;
            continue;
        }
        if (g.breakBefore && k > lineStart) lastBreak = k;
        if (wrap && !g.space && k > lineStart && x + g.advance > maxWidth + 0.01f) {
            size_t cut = lastBreak > lineStart ? lastBreak : k;
            while (cut > lineStart + 1 && gs[cut].cluster == gs[cut - 1].cluster) --cut;
            lines.push_back({lineStart, cut, widthOf(lineStart, cut)});
            lineStart = cut;
            lastBreak = cut;
            x = 0;
            for (size_t m = cut; m < k; ++m) x += gs[m].advance;
        }
        x += g.advance;
    }
    if (!gs.empty()) lines.push_back({lineStart, gs.size(), widthOf(lineStart, gs.size())});
    return lines;
}

float LinesHeight(const Shaped& s, size_t count, float spacing) {
    if (count == 0) return 0;
    return float(count - 1) * std::round(s.lineHeight * spacing) + (s.ascender - s.descender);
}

// ---- outside values ----

constexpr size_t kMaxTextBytes = 100000;

// A style whose numbers are usable: sizes, spacing and enums in range.
TextStyle Sanitised(const TextStyle& in) {
    TextStyle s = in;
    s.size = std::isfinite(s.size) ? std::clamp(s.size, 1.f, float(kMaxPixelSize)) : 14.f;
    s.lineSpacing = std::isfinite(s.lineSpacing) ? std::clamp(s.lineSpacing, -10.f, 10.f) : 1.f;
    if (int(s.alignment) < 0 || int(s.alignment) > 8) s.alignment = TextAnchor::UpperLeft;
    if (int(s.style) < 0 || int(s.style) > 3) s.style = FontStyle::Normal;
    if (s.horizontalOverflow != HorizontalWrapMode::Overflow)
        s.horizontalOverflow = HorizontalWrapMode::Wrap;
    if (s.verticalOverflow != VerticalWrapMode::Overflow)
        s.verticalOverflow = VerticalWrapMode::Truncate;
    return s;
}

float Extent(float v) {
    return std::isfinite(v) ? std::clamp(v, 0.f, 1e6f) : 0.f;
}

// ---- caches ----

// Least recently used first out, bounded by entry count and by total cost
// (glyphs held), so long texts cannot fill memory.
template <typename V>
class Lru {
public:
    Lru(size_t maxEntries, size_t maxCost) : m_MaxEntries(maxEntries), m_MaxCost(maxCost) {}
    V* Find(const std::string& key) {
        auto it = m_Map.find(key);
        if (it == m_Map.end()) return nullptr;
        m_Order.splice(m_Order.begin(), m_Order, it->second);
        return &it->second->value;
    }
    void Put(const std::string& key, V value, size_t cost) {
        if (auto it = m_Map.find(key); it != m_Map.end()) {
            m_Cost -= it->second->cost;
            m_Order.erase(it->second);
            m_Map.erase(it);
        }
        m_Order.push_front({key, std::move(value), cost});
        m_Map[key] = m_Order.begin();
        m_Cost += cost;
        while (m_Order.size() > 1 && (m_Map.size() > m_MaxEntries || m_Cost > m_MaxCost)) {
            m_Cost -= m_Order.back().cost;
            m_Map.erase(m_Order.back().key);
            m_Order.pop_back();
        }
    }
    void Clear() {
        m_Map.clear();
        m_Order.clear();
        m_Cost = 0;
    }
    size_t Size() const { return m_Map.size(); }

private:
    struct Entry {
        std::string key;
        V value;
        size_t cost;
    };
    size_t m_MaxEntries, m_MaxCost, m_Cost = 0;
    std::list<Entry> m_Order;
    std::unordered_map<std::string, typename std::list<Entry>::iterator> m_Map;
};

void AppendKey(std::string& key, float v) {
    key.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::string ShapeKey(std::string_view text, const TextStyle& s) {
    std::string key;
    key.reserve(text.size() + s.font.size() + 16);
    key += s.font;
    key += '\0';
    key += char('0' + int(s.style));
    key += s.richText ? 'r' : 'p';
    AppendKey(key, float(std::clamp(int(std::lround(s.size)), 1, kMaxPixelSize)));
    key += text;
    return key;
}

}  // namespace

struct TextEngine::Impl {
    Shaper shaper;
    Lru<std::shared_ptr<Shaped>> shaped{kMaxShaped, kMaxCachedGlyphs};
    Lru<std::shared_ptr<TextLayout>> layouts{kMaxLayouts, kMaxCachedGlyphs};
    uint64_t fontGeneration = 0;

    // `cut`: the text was longer than the limit (logged when it is shaped).
    std::shared_ptr<Shaped> GetShaped(std::string_view text, const TextStyle& style,
                                      const std::string& key, bool cut) {
        if (auto* s = shaped.Find(key)) return *s;
        if (cut)
            Debug::LogWarning("Text: a text longer than " + std::to_string(kMaxTextBytes) +
                              " bytes is laid out up to there");
        auto result = shaper.Shape(text, style);
        shaped.Put(key, result, result->glyphs.size() + 1);
        return result;
    }
};

TextEngine& TextEngine::Instance() {
    static TextEngine engine;
    return engine;
}

TextEngine::TextEngine(std::shared_ptr<GlyphAtlas> atlas)
    : m_Atlas(atlas ? std::move(atlas) : std::make_shared<GlyphAtlas>()),
      m_Impl(std::make_unique<Impl>()) {}

TextEngine::~TextEngine() = default;

void TextEngine::ClearCaches() {
    m_Impl->shaped.Clear();
    m_Impl->layouts.Clear();
    m_Atlas->Clear();
}

size_t TextEngine::CachedLayouts() const {
    return m_Impl->layouts.Size();
}

TextMetrics TextEngine::Measure(std::string_view text, const TextStyle& in, float width) {
    const TextStyle style = Sanitised(in);
    const bool cut = text.size() > kMaxTextBytes;
    if (cut) text = text.substr(0, kMaxTextBytes);
    width = Extent(width);
    if (m_Impl->fontGeneration != FontLibrary::Instance().Generation()) {
        ClearCaches();
        m_Impl->fontGeneration = FontLibrary::Instance().Generation();
    }
    auto shaped = m_Impl->GetShaped(text, style, ShapeKey(text, style), cut);
    TextMetrics m;
    for (const auto& l : BreakLines(*shaped, 0, false))
        m.preferredWidth = std::max(m.preferredWidth, l.width);
    bool wrap = style.horizontalOverflow == HorizontalWrapMode::Wrap && width > 0;
    auto lines = BreakLines(*shaped, width, wrap);
    m.lineCount = int(lines.size());
    m.preferredHeight = LinesHeight(*shaped, lines.size(), style.lineSpacing);
    return m;
}

std::shared_ptr<const TextLayout> TextEngine::Layout(std::string_view text, const TextStyle& in,
                                                     Vector2 size) {
    const TextStyle style = Sanitised(in);
    size = {Extent(size.x), Extent(size.y)};
    const bool cut = text.size() > kMaxTextBytes;
    if (cut) text = text.substr(0, kMaxTextBytes);
    if (m_Impl->fontGeneration != FontLibrary::Instance().Generation()) {
        ClearCaches();
        m_Impl->fontGeneration = FontLibrary::Instance().Generation();
    }
    std::string shapeKey = ShapeKey(text, style);
    std::string key = shapeKey;
    key += char('a' + int(style.alignment));
    key += char('0' + int(style.horizontalOverflow) * 2 + int(style.verticalOverflow));
    for (float v : {style.lineSpacing, style.color.r, style.color.g, style.color.b, style.color.a,
                    size.x, size.y})
        AppendKey(key, v);
    if (auto* cached = m_Impl->layouts.Find(key))
        if ((*cached)->atlasGeneration == m_Atlas->Generation()) return *cached;

    auto shaped = m_Impl->GetShaped(text, style, shapeKey, cut);
    const Shaped& s = *shaped;
    bool wrap = style.horizontalOverflow == HorizontalWrapMode::Wrap;
    auto spans = BreakLines(s, size.x, wrap);
    if (spans.empty()) spans.push_back({0, 0, 0});  // where an empty text's caret stands
    size_t shown = spans.size();
    float lineAdvance = std::round(s.lineHeight * style.lineSpacing);
    if (style.verticalOverflow == VerticalWrapMode::Truncate)
        while (shown > 0 && LinesHeight(s, shown, style.lineSpacing) > size.y + 0.5f) --shown;

    auto layout = std::make_shared<TextLayout>();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint64_t startGeneration = m_Atlas->Generation();
        uint64_t generation = startGeneration;
        TextLayout& out = *layout;
        out = TextLayout{};
        out.truncated = shown < spans.size();
        float height = LinesHeight(s, shown, style.lineSpacing);
        int anchor = int(style.alignment);
        int column = anchor % 3, row = anchor / 3;
        float top = row == 0 ? 0 : row == 1 ? std::round((size.y - height) / 2) : size.y - height;
        top = std::round(top);
        for (size_t li = 0; li < shown; ++li) {
            const LineSpan& span = spans[li];
            TextLine line;
            line.width = span.width;
            line.x = std::round(column == 0   ? 0
                                : column == 1 ? (size.x - span.width) / 2
                                              : size.x - span.width);
            line.baseline = top + s.ascender + float(li) * lineAdvance;
            line.firstQuad = out.quads.size();
            auto charAt = [&](size_t glyph) -> uint32_t {
                if (glyph < s.glyphs.size()) return s.glyphs[glyph].cluster;
                return s.glyphs.empty() ? 0 : s.glyphs.back().cluster + 1;
            };
            line.firstChar = charAt(span.begin);
            line.endChar = charAt(span.end);
            float pen = line.x;
            for (size_t k = span.begin; k < span.end; ++k) {
                const ShapedGlyph& g = s.glyphs[k];
                if (k == span.begin || g.cluster != s.glyphs[k - 1].cluster) {
                    // Characters joined in one glyph (a ligature) share its width.
                    uint32_t prev = line.carets.empty() ? g.cluster : line.carets.back().index;
                    if (!line.carets.empty() && g.cluster > prev + 1) {
                        float x0 = line.carets.back().x;
                        for (uint32_t c = prev + 1; c < g.cluster; ++c)
                            line.carets.push_back(
                                {c, x0 + (pen - x0) * float(c - prev) / float(g.cluster - prev)});
                    }
                    line.carets.push_back({g.cluster, pen});
                }
                const AtlasGlyph* a = nullptr;
                if (g.placeholder)
                    a = m_Atlas->Placeholder(s.px);
                else if (g.face && !g.space)
                    a = m_Atlas->Get(*g.face, g.glyph, s.px, g.synthBold, g.synthItalic);
                bool box = g.placeholder;
                if (!a && g.face && !g.space) {
                    a = m_Atlas->Placeholder(s.px);  // the font cannot draw it (a damaged file)
                    box = true;
                }
                if (m_Atlas->Generation() != generation) {
                    // The atlas started over: glyphs placed so far are gone.
                    for (auto& earlier : out.quads) earlier.rect.width = earlier.rect.height = 0;
                    generation = m_Atlas->Generation();
                }
                if (a && a->width > 0) {
                    GlyphQuad q;
                    q.rect = {std::round(pen + g.xOffset) + float(a->left),
                              line.baseline - std::round(g.yOffset) - float(a->top),
                              float(a->width), float(a->height)};
                    q.page = a->page;
                    q.u = a->x;
                    q.v = a->y;
                    q.color = g.colour == 0 ? style.color : s.colours[g.colour - 1];
                    q.cluster = g.cluster;
                    q.face = g.face;
                    q.placeholder = box;
                    if (box) q.face = nullptr;
                    out.placeholders += box;
                    out.quads.push_back(q);
                }
                pen += g.advance;
            }
            if (line.endChar > line.firstChar || line.carets.empty())
                line.carets.push_back({std::max(line.endChar, line.firstChar), pen});
            line.quadCount = out.quads.size() - line.firstQuad;
            out.size.x = std::max(out.size.x, span.width);
            out.lines.push_back(line);
        }
        out.size.y = s.glyphs.empty() ? 0 : height;
        out.ascender = s.ascender;
        out.descender = s.descender;
        out.atlasGeneration = m_Atlas->Generation();
        // When the atlas started over, lay out again in the fresh one; a text
        // with more glyphs than the atlas holds keeps those placed last.
        if (out.atlasGeneration == startGeneration) break;
    }
    m_Impl->layouts.Put(key, layout, layout->quads.size() + 1);
    return layout;
}

CaretPlace CaretAt(const TextLayout& layout, uint32_t index) {
    CaretPlace place;
    if (layout.lines.empty()) return place;
    // The first line holding the index; the end of the last one past it.
    size_t li = layout.lines.size() - 1;
    for (size_t i = 0; i < layout.lines.size(); ++i)
        if (index < layout.lines[i].endChar ||
            (i + 1 < layout.lines.size() && index < layout.lines[i + 1].firstChar)) {
            li = i;
            break;
        }
    const TextLine& line = layout.lines[li];
    place.line = li;
    place.top = line.baseline - layout.ascender;
    place.bottom = line.baseline - layout.descender;
    place.x = line.x;
    for (const CaretStop& stop : line.carets) {
        if (stop.index > index) break;
        place.x = stop.x;
    }
    return place;
}

uint32_t IndexAt(const TextLayout& layout, Vector2 point) {
    if (layout.lines.empty()) return 0;
    size_t li = 0;
    for (size_t i = 0; i < layout.lines.size(); ++i)
        if (point.y >= layout.lines[i].baseline - layout.ascender) li = i;
    const TextLine& line = layout.lines[li];
    uint32_t best = line.firstChar;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (const CaretStop& stop : line.carets) {
        float d = std::abs(stop.x - point.x);
        if (d < bestDistance) bestDistance = d, best = stop.index;
    }
    return best;
}

}  // namespace engine
