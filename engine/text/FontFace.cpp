#include "engine/text/FontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <stdexcept>

namespace engine {

namespace {

std::string FtErrorText(FT_Error err) {
    const char* s = FT_Error_String(err);
    return s ? s : "FreeType error " + std::to_string(err);
}

}  // namespace

FontFace::FontFace(FT_LibraryRec_* library, std::string path, int index, int id)
    : m_Path(std::move(path)), m_Index(index), m_Id(id) {
    FT_Face face = nullptr;
    FT_Error err = FT_New_Face(library, m_Path.c_str(), index, &face);
    if (err) throw std::runtime_error(FtErrorText(err));
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        throw std::runtime_error("not a scalable font");
    }
    m_Face = face;
    m_Family = face->family_name ? face->family_name : "";
    m_StyleName = face->style_name ? face->style_name : "";
    m_Bold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    m_Italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    m_UnitsPerEm = face->units_per_EM;
    float em = float(m_UnitsPerEm);
    // The OS/2 typographic metrics when the face has them (hhea otherwise),
    // as FreeType reports them.
    m_Ascender = float(face->ascender) / em;
    m_Descender = float(face->descender) / em;
    m_LineHeight = float(face->height) / em;
    if (m_Ascender <= 0) m_Ascender = 0.8f;
    if (m_Descender >= 0) m_Descender = -0.2f;
    if (m_LineHeight < m_Ascender - m_Descender) m_LineHeight = m_Ascender - m_Descender;

    // Shaping works in font units, independent of the rasterising size.
    hb_face_t* hbFace = hb_ft_face_create_referenced(face);
    m_HbFont = hb_font_create(hbFace);
    hb_face_destroy(hbFace);
    hb_font_set_scale(m_HbFont, m_UnitsPerEm, m_UnitsPerEm);
}

FontFace::~FontFace() {
    if (m_HbFont) hb_font_destroy(m_HbFont);
    if (m_Face) FT_Done_Face(m_Face);
}

uint32_t FontFace::GlyphIndex(char32_t cp) {
    auto it = m_Glyphs.find(cp);
    if (it != m_Glyphs.end()) return it->second;
    uint32_t g = FT_Get_Char_Index(m_Face, FT_ULong(cp));
    m_Glyphs.emplace(cp, g);
    return g;
}

FT_FaceRec_* FontFace::SizedFace(int px) {
    if (px != m_SizePx) {
        FT_Set_Pixel_Sizes(m_Face, 0, FT_UInt(px));
        m_SizePx = px;
    }
    return m_Face;
}

}  // namespace engine
