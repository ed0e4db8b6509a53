#include "engine/draw/DrawList.h"

#include <algorithm>
#include <cmath>

#include "engine/Asset.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"

namespace engine {

IntRect PixelRect(const Rect& r) {
    auto edge = [](float v) {
        if (std::isnan(v)) return 0;
        return int(std::ceil(std::clamp(v, -1e7f, 1e7f) - 0.5f));
    };
    int x0 = edge(r.x), y0 = edge(r.y), x1 = edge(r.xMax()), y1 = edge(r.yMax());
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

bool CanSample(const Texture& t) {
    return t.width > 0 && t.height > 0 && t.pixels.size() >= size_t(t.width) * size_t(t.height) * 4;
}

IntRect Union(const IntRect& a, const IntRect& b) {
    if (a.Empty()) return b.Empty() ? IntRect{} : b;
    if (b.Empty()) return a;
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

IntRect DrawBounds(const DrawList& list, const DrawCommand& c) {
    switch (c.op) {
        case DrawOp::Rect:
            return PixelRect(c.rect);
        case DrawOp::Triangles: {
            // The box of the vertices named, each side out to whole pixels and
            // one beyond, as the raster scans it.
            const auto& vertices = list.Vertices();
            const auto& indices = list.Indices();
            if (size_t(c.first) + c.count > indices.size()) return {};
            static constexpr float kFar = 1e7f;
            float x0 = kFar, y0 = kFar, x1 = -kFar, y1 = -kFar;
            for (uint32_t i = c.first; i < c.first + c.count; ++i) {
                if (indices[i] >= vertices.size()) continue;
                const Vector2 p = vertices[indices[i]].position;
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            if (x0 > x1 || y0 > y1) return {};
            auto pin = [](float v) { return std::clamp(v, -kFar, kFar); };
            const int ix0 = int(std::floor(pin(x0))), iy0 = int(std::floor(pin(y0)));
            const int ix1 = int(std::ceil(pin(x1))) + 1, iy1 = int(std::ceil(pin(y1))) + 1;
            return {ix0, iy0, ix1 - ix0, iy1 - iy0};
        }
        case DrawOp::Glyphs: {
            if (!c.atlas || c.generation != c.atlas->Generation()) return {};
            const auto& glyphs = list.Glyphs();
            if (size_t(c.first) + c.count > glyphs.size()) return {};
            IntRect box;
            for (uint32_t i = c.first; i < c.first + c.count; ++i) {
                const DrawGlyph& g = glyphs[i];
                box = Union(box, {g.x, g.y, g.width, g.height});
            }
            return box;
        }
        default:
            return {};
    }
}

void DrawList::Clear() {
    m_Commands.clear();
    m_Vertices.clear();
    m_Indices.clear();
    m_Glyphs.clear();
    m_ClipDepth = m_AlphaDepth = 0;
}

void DrawList::AddRect(const Rect& rect, Color color) {
    DrawCommand& c = m_Commands.emplace_back();
    c.op = DrawOp::Rect;
    c.rect = rect;
    c.color = color;
}

void DrawList::AddImage(const Rect& rect, const Texture& texture, const Rect& uv, Color color,
                        TextureFilter filter) {
    DrawCommand& c = m_Commands.emplace_back();
    c.op = DrawOp::Rect;
    c.rect = rect;
    c.uv = uv;
    c.color = color;
    c.texture = &texture;
    c.filter = filter;
}

void DrawList::AddTriangles(std::span<const Vertex> vertices, std::span<const uint32_t> indices,
                            const Texture* texture, TextureFilter filter) {
    const auto base = uint32_t(m_Vertices.size());
    const auto first = uint32_t(m_Indices.size());
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() ||
            indices[i + 2] >= vertices.size())
            continue;
        for (size_t k = 0; k < 3; ++k) m_Indices.push_back(base + indices[i + k]);
    }
    if (m_Indices.size() == first) return;
    m_Vertices.insert(m_Vertices.end(), vertices.begin(), vertices.end());
    DrawCommand& c = m_Commands.emplace_back();
    c.op = DrawOp::Triangles;
    c.texture = texture;
    c.filter = filter;
    c.first = first;
    c.count = uint32_t(m_Indices.size()) - first;
    c.firstVertex = base;
    c.vertexCount = uint32_t(vertices.size());
}

void DrawList::AddGlyphs(const GlyphAtlas& atlas, uint64_t generation,
                         std::span<const DrawGlyph> glyphs, Color tint) {
    if (glyphs.empty()) return;
    DrawCommand& c = m_Commands.emplace_back();
    c.op = DrawOp::Glyphs;
    c.atlas = &atlas;
    c.generation = generation;
    c.color = tint;
    c.first = uint32_t(m_Glyphs.size());
    c.count = uint32_t(glyphs.size());
    m_Glyphs.insert(m_Glyphs.end(), glyphs.begin(), glyphs.end());
}

void DrawList::PushClip(const Rect& rect) {
    DrawCommand& c = m_Commands.emplace_back();
    c.op = DrawOp::PushClip;
    c.rect = rect;
    ++m_ClipDepth;
}

void DrawList::PopClip() {
    if (m_ClipDepth == 0) return;
    m_Commands.emplace_back().op = DrawOp::PopClip;
    --m_ClipDepth;
}

void DrawList::PushAlpha(float alpha) {
    DrawCommand& c = m_Commands.emplace_back();
    c.op = DrawOp::PushAlpha;
    c.alpha = alpha;
    ++m_AlphaDepth;
}

void DrawList::PopAlpha() {
    if (m_AlphaDepth == 0) return;
    m_Commands.emplace_back().op = DrawOp::PopAlpha;
    --m_AlphaDepth;
}

void DrawList::PopTo(int clipDepth, int alphaDepth) {
    while (m_ClipDepth > std::max(clipDepth, 0)) PopClip();
    while (m_AlphaDepth > std::max(alphaDepth, 0)) PopAlpha();
}

DrawList::Mark DrawList::GetMark() const {
    return {m_Commands.size(), m_Vertices.size(), m_Indices.size(),
            m_Glyphs.size(),   m_ClipDepth,       m_AlphaDepth};
}

void DrawList::Truncate(const Mark& m) {
    if (m.commands > m_Commands.size()) return;  // not a mark of this list as it is
    m_Commands.resize(m.commands);
    m_Vertices.resize(std::min(m.vertices, m_Vertices.size()));
    m_Indices.resize(std::min(m.indices, m_Indices.size()));
    m_Glyphs.resize(std::min(m.glyphs, m_Glyphs.size()));
    m_ClipDepth = m.clipDepth;
    m_AlphaDepth = m.alphaDepth;
}

bool AddText(DrawList& list, const TextLayout& layout, const GlyphAtlas& atlas, Vector2 origin,
             Color tint) {
    if (layout.atlasGeneration != atlas.Generation()) return false;
    const int ox = int(std::lround(origin.x)), oy = int(std::lround(origin.y));
    // Glyphs go straight into a scratch run, then into the list in one piece.
    static thread_local std::vector<DrawGlyph> run;
    run.clear();
    for (const GlyphQuad& q : layout.quads) {
        if (q.page < 0 || q.page >= atlas.PageCount()) continue;
        run.push_back({ox + int(q.rect.x), oy + int(q.rect.y), int(q.rect.width),
                       int(q.rect.height), q.page, q.u, q.v, q.color});
    }
    list.AddGlyphs(atlas, layout.atlasGeneration, run, tint);
    return true;
}

void DrawState::Reset(const IntRect& bounds) {
    m_Clips.assign(1, bounds);
    m_Alphas.assign(1, 1.f);
}

bool DrawState::Apply(const DrawCommand& c) {
    switch (c.op) {
        case DrawOp::PushClip:
            m_Clips.push_back(PixelRect(c.rect).Intersect(m_Clips.back()));
            return true;
        case DrawOp::PopClip:
            if (m_Clips.size() > 1) m_Clips.pop_back();
            return true;
        case DrawOp::PushAlpha:
            m_Alphas.push_back(m_Alphas.back() * c.alpha);
            return true;
        case DrawOp::PopAlpha:
            if (m_Alphas.size() > 1) m_Alphas.pop_back();
            return true;
        default:
            return false;
    }
}

}  // namespace engine
