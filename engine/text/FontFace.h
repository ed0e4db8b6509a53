#pragma once
// One face of a font file, loaded with FreeType and shaped with HarfBuzz.
// Faces belong to the FontLibrary and live until it is reset.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/text/TextEnums.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct hb_font_t;

namespace engine {

inline bool IsBold(FontStyle s) {
    return s == FontStyle::Bold || s == FontStyle::BoldAndItalic;
}
inline bool IsItalic(FontStyle s) {
    return s == FontStyle::Italic || s == FontStyle::BoldAndItalic;
}

class FontFace {
public:
    // Throws std::runtime_error with the reason when FreeType cannot read the face.
    FontFace(FT_LibraryRec_* library, std::string path, int index, int id);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    const std::string& Path() const { return m_Path; }
    int Index() const { return m_Index; }
    // Small number naming this face in glyph keys (1 and up).
    int Id() const { return m_Id; }
    const std::string& Family() const { return m_Family; }
    const std::string& StyleName() const { return m_StyleName; }
    bool IsBoldFace() const { return m_Bold; }
    bool IsItalicFace() const { return m_Italic; }

    // The face's glyph for a character; 0 when it has none.
    uint32_t GlyphIndex(char32_t cp);
    bool Has(char32_t cp) { return GlyphIndex(cp) != 0; }

    // Vertical metrics in pixels at `px` pixels per em (descender is negative).
    float Ascender(float px) const { return m_Ascender * px; }
    float Descender(float px) const { return m_Descender * px; }
    float LineHeight(float px) const { return m_LineHeight * px; }
    int UnitsPerEm() const { return m_UnitsPerEm; }

    // HarfBuzz font scaled to font units (advances in units of the em).
    hb_font_t* HbFont() const { return m_HbFont; }
    // FreeType face set to `px` pixels per em.
    FT_FaceRec_* SizedFace(int px);

private:
    std::string m_Path;
    int m_Index;
    int m_Id;
    std::string m_Family, m_StyleName;
    bool m_Bold = false, m_Italic = false;
    int m_UnitsPerEm = 1000;
    float m_Ascender = 0.8f, m_Descender = -0.2f, m_LineHeight = 1.2f;  // per em
    FT_FaceRec_* m_Face = nullptr;
    hb_font_t* m_HbFont = nullptr;
    int m_SizePx = 0;
    std::unordered_map<char32_t, uint32_t> m_Glyphs;
};

}  // namespace engine
