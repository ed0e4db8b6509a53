#pragma once
// Rasterised glyphs (8-bit coverage) packed into square pages with
// stb_rect_pack. Glyphs are drawn on first use and kept across frames; when
// every page is full the atlas starts over and its generation changes, so
// layouts made before then are laid out again. Main thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace engine {

class FontFace;

// Where a glyph's coverage lies in the atlas and how it sits on the pen:
// its top-left corner is (pen.x + left, baseline - top).
struct AtlasGlyph {
    int page = 0;
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0;
};

class GlyphAtlas {
public:
    // Pages are kPageSize pixels square; at most maxPages exist at once.
    static constexpr int kPageSize = 1024;
    explicit GlyphAtlas(int maxPages = 4, int pageSize = kPageSize);
    ~GlyphAtlas();
    GlyphAtlas(const GlyphAtlas&) = delete;
    GlyphAtlas& operator=(const GlyphAtlas&) = delete;

    struct Page {
        int size = 0;
        std::vector<uint8_t> coverage;  // size * size bytes, rows top to bottom
        // Changes whenever pixels are added (a texture copy is refreshed then);
        // dirty* bound the rows changed since the last MarkClean.
        uint64_t version = 0;
        int dirtyTop = 0, dirtyBottom = 0;
    };

    // The glyph of `face` at `px` pixels per em, drawn when first asked.
    // Null when it cannot be drawn or does not fit an empty page.
    const AtlasGlyph* Get(FontFace& face, uint32_t glyph, int px, bool bold, bool italic);
    // The box drawn for a character no font has, `px` pixels per em.
    const AtlasGlyph* Placeholder(int px);

    int PageCount() const { return int(m_Pages.size()); }
    const Page& GetPage(int i) const { return *m_Pages[size_t(i)]; }
    void MarkClean(int i);
    // Changes each time the atlas starts over (glyph positions are then stale).
    uint64_t Generation() const { return m_Generation; }
    size_t GlyphCount() const { return m_Glyphs.size(); }
    // Empties the atlas (a new generation).
    void Clear();

private:
    struct PageState;
    const AtlasGlyph* Insert(uint64_t key, int width, int height, const uint8_t* pixels, int pitch,
                             int left, int top);
    bool PlaceIn(size_t page, int width, int height, int& x, int& y);

    int m_MaxPages, m_PageSize;
    std::vector<std::unique_ptr<Page>> m_Pages;
    std::vector<std::unique_ptr<PageState>> m_States;
    std::unordered_map<uint64_t, AtlasGlyph> m_Glyphs;
    uint64_t m_Generation = 1;
};

}  // namespace engine
