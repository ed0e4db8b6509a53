#include "engine/text/GlyphAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <stb_rect_pack.h>

#include <algorithm>
#include <cstring>

#include "engine/text/FontFace.h"

namespace engine {

namespace {

constexpr int kPadding = 1;  // empty pixels between glyphs, so scaled sampling never bleeds

uint64_t KeyOf(int face, uint32_t glyph, int px, bool bold, bool italic) {
    return (uint64_t(face) << 40) | (uint64_t(glyph & 0xFFFFFF) << 16) |
           (uint64_t(px & 0x3FFF) << 2) | (bold ? 1 : 0) | (italic ? 2 : 0);
}

}  // namespace

struct GlyphAtlas::PageState {
    stbrp_context context;
    std::vector<stbrp_node> nodes;
};

GlyphAtlas::GlyphAtlas(int maxPages, int pageSize)
    : m_MaxPages(std::max(1, maxPages)), m_PageSize(std::max(64, pageSize)) {}

GlyphAtlas::~GlyphAtlas() = default;

void GlyphAtlas::Clear() {
    m_Glyphs.clear();
    m_Pages.clear();
    m_States.clear();
    ++m_Generation;
}

void GlyphAtlas::MarkClean(int i) {
    Page& p = *m_Pages[size_t(i)];
    p.dirtyTop = p.dirtyBottom = 0;
}

bool GlyphAtlas::PlaceIn(size_t page, int width, int height, int& x, int& y) {
    stbrp_rect r{};
    r.w = width + kPadding;
    r.h = height + kPadding;
    stbrp_pack_rects(&m_States[page]->context, &r, 1);
    if (!r.was_packed) return false;
    x = r.x;
    y = r.y;
    return true;
}

const AtlasGlyph* GlyphAtlas::Insert(uint64_t key, int width, int height, const uint8_t* pixels,
                                     int pitch, int left, int top) {
    AtlasGlyph g;
    g.left = left;
    g.top = top;
    if (width <= 0 || height <= 0) return &m_Glyphs.emplace(key, g).first->second;
    if (width + kPadding > m_PageSize || height + kPadding > m_PageSize) return nullptr;
    int x = 0, y = 0;
    size_t page = m_Pages.size();
    for (size_t i = 0; i < m_Pages.size(); ++i)
        if (PlaceIn(i, width, height, x, y)) {
            page = i;
            break;
        }
    if (page == m_Pages.size()) {
        if (int(m_Pages.size()) >= m_MaxPages) Clear();
        auto p = std::make_unique<Page>();
        p->size = m_PageSize;
        p->coverage.assign(size_t(m_PageSize) * size_t(m_PageSize), 0);
        auto s = std::make_unique<PageState>();
        s->nodes.resize(size_t(m_PageSize));
        stbrp_init_target(&s->context, m_PageSize, m_PageSize, s->nodes.data(),
                          int(s->nodes.size()));
        m_Pages.push_back(std::move(p));
        m_States.push_back(std::move(s));
        page = m_Pages.size() - 1;
        if (!PlaceIn(page, width, height, x, y)) return nullptr;
    }
    Page& p = *m_Pages[page];
    for (int row = 0; row < height; ++row)
        std::memcpy(&p.coverage[size_t(y + row) * size_t(p.size) + size_t(x)],
                    pixels + ptrdiff_t(row) * pitch, size_t(width));
    if (p.dirtyBottom <= p.dirtyTop) {
        p.dirtyTop = y;
        p.dirtyBottom = y + height;
    } else {
        p.dirtyTop = std::min(p.dirtyTop, y);
        p.dirtyBottom = std::max(p.dirtyBottom, y + height);
    }
    ++p.version;
    g.page = int(page);
    g.x = x;
    g.y = y;
    g.width = width;
    g.height = height;
    return &m_Glyphs.emplace(key, g).first->second;
}

const AtlasGlyph* GlyphAtlas::Get(FontFace& face, uint32_t glyph, int px, bool bold, bool italic) {
    uint64_t key = KeyOf(face.Id(), glyph, px, bold, italic);
    auto it = m_Glyphs.find(key);
    if (it != m_Glyphs.end()) return &it->second;

    FT_Face ft = face.SizedFace(px);
    if (italic) {
        // A slant of about 12 degrees, as synthesised italics usually are.
        FT_Matrix shear{0x10000, 0x3800, 0, 0x10000};
        FT_Set_Transform(ft, &shear, nullptr);
    }
    FT_Int32 flags = FT_LOAD_NO_BITMAP | (italic ? FT_LOAD_NO_HINTING : FT_LOAD_TARGET_LIGHT);
    FT_Error err = FT_Load_Glyph(ft, glyph, flags);
    if (italic) FT_Set_Transform(ft, nullptr, nullptr);
    if (err) return nullptr;
    FT_GlyphSlot slot = ft->glyph;
    if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE)
        FT_Outline_Embolden(&slot->outline, FT_Pos(px * 64 / 24));
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL))
        return nullptr;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) return nullptr;
    return Insert(key, int(bm.width), int(bm.rows), bm.buffer, bm.pitch, slot->bitmap_left,
                  slot->bitmap_top);
}

const AtlasGlyph* GlyphAtlas::Placeholder(int px) {
    uint64_t key = KeyOf(0, 0, px, false, false);
    auto it = m_Glyphs.find(key);
    if (it != m_Glyphs.end()) return &it->second;
    // A hollow box half an em wide and seven tenths high, standing on the baseline.
    int w = std::max(3, px / 2), h = std::max(4, px * 7 / 10), line = std::max(1, px / 16);
    std::vector<uint8_t> box(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (x < line || y < line || x >= w - line || y >= h - line)
                box[size_t(y) * size_t(w) + size_t(x)] = 255;
    return Insert(key, w, h, box.data(), w, std::max(1, px / 20), h);
}

}  // namespace engine
