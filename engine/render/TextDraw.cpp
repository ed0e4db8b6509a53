#include "engine/render/TextDraw.h"

#include <cmath>

#include "engine/render/FrameBuffer.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"

namespace engine {

bool DrawText(FrameBuffer& target, const TextLayout& layout, const GlyphAtlas& atlas,
              Vector2 origin, Color tint) {
    if (layout.atlasGeneration != atlas.Generation()) return false;
    int ox = int(std::lround(origin.x)), oy = int(std::lround(origin.y));
    for (const GlyphQuad& q : layout.quads) {
        if (q.page < 0 || q.page >= atlas.PageCount()) continue;
        const GlyphAtlas::Page& page = atlas.GetPage(q.page);
        Color c{q.color.r * tint.r, q.color.g * tint.g, q.color.b * tint.b, q.color.a * tint.a};
        target.DrawCoverage(page.coverage.data(), page.size, q.u, q.v, int(q.rect.width),
                            int(q.rect.height), ox + int(q.rect.x), oy + int(q.rect.y), c);
    }
    return true;
}

}  // namespace engine
