#include "engine/render/SoftwareRenderer.h"

#include <algorithm>

#include "engine/Asset.h"
#include "engine/Screen.h"
#include "engine/render/ScreenPainter.h"
#include "engine/text/GlyphAtlas.h"

namespace engine {

namespace {

// What a primitive samples, to count texture changes by.
const void* Sampled(const DrawCommand& c) {
    return c.op == DrawOp::Glyphs ? static_cast<const void*>(c.atlas) : c.texture;
}

}  // namespace

void SoftwareRenderer::Draw(const DrawList& list, FrameBuffer& target) {
    Stats stats;
    const IntRect base = target.Clip();
    m_State.Reset(base);
    bool pushed = false;  // a clip of the list's is on the target
    const void* last = nullptr;
    const auto& vertices = list.Vertices();
    const auto& indices = list.Indices();
    for (const DrawCommand& c : list.Commands()) {
        if (m_State.Apply(c)) {
            if (c.op != DrawOp::PushClip && c.op != DrawOp::PopClip) continue;
            if (pushed) target.PopClip();
            pushed = m_State.Clipped();
            if (pushed) target.PushClip(m_State.Clip());
            continue;
        }
        ++stats.primitives;
        if (const void* s = Sampled(c); s != last) {
            ++stats.textureChanges;
            last = s;
        }
        const float alpha = m_State.Alpha();
        switch (c.op) {
            case DrawOp::Rect: {
                Color color = c.color;
                color.a *= alpha;
                if (!c.texture) {
                    target.FillRect(c.rect, color);
                    break;
                }
                TextureView view = TextureView::Of(*c.texture);
                view.filter = c.filter;
                target.DrawImage(c.rect, view, c.uv, color);
                break;
            }
            case DrawOp::Triangles: {
                if (size_t(c.firstVertex) + c.vertexCount > vertices.size() ||
                    size_t(c.first) + c.count > indices.size())
                    break;
                TextureView view;
                if (c.texture) {
                    view = TextureView::Of(*c.texture);
                    view.filter = c.filter;
                }
                const Vertex* v = vertices.data();
                size_t n = vertices.size();
                if (alpha != 1) {
                    // The group's alpha on a copy: indices still count from the list's first
                    // vertex.
                    m_Faded.assign(vertices.begin() + c.firstVertex,
                                   vertices.begin() + c.firstVertex + c.vertexCount);
                    for (Vertex& f : m_Faded) f.color.a *= alpha;
                    m_FadedIndices.resize(c.count);
                    for (uint32_t i = 0; i < c.count; ++i)
                        m_FadedIndices[i] = indices[c.first + i] - c.firstVertex;
                    target.DrawTriangles(m_Faded.data(), m_Faded.size(), m_FadedIndices.data(),
                                         m_FadedIndices.size(), c.texture ? &view : nullptr);
                    break;
                }
                target.DrawTriangles(v, n, indices.data() + c.first, c.count,
                                     c.texture ? &view : nullptr);
                break;
            }
            case DrawOp::Glyphs:
                stats.glyphs += DrawGlyphs(list, c, alpha, target);
                break;
            default:
                break;
        }
    }
    if (pushed) target.PopClip();
    m_Last = stats;
}

size_t SoftwareRenderer::DrawGlyphs(const DrawList& list, const DrawCommand& c, float alpha,
                                    FrameBuffer& target) {
    const GlyphAtlas* atlas = c.atlas;
    if (!atlas || c.generation != atlas->Generation()) return 0;  // the atlas started over
    const auto& glyphs = list.Glyphs();
    if (size_t(c.first) + c.count > glyphs.size()) return 0;
    Color tint = c.color;
    tint.a *= alpha;
    for (uint32_t i = c.first; i < c.first + c.count; ++i) {
        const DrawGlyph& g = glyphs[i];
        if (g.page < 0 || g.page >= atlas->PageCount()) continue;
        const GlyphAtlas::Page& page = atlas->GetPage(g.page);
        Color k{g.color.r * tint.r, g.color.g * tint.g, g.color.b * tint.b, g.color.a * tint.a};
        // Blocks reaching outside their page are cut to it.
        int w = std::min(g.width, page.size - g.u), h = std::min(g.height, page.size - g.v);
        if (g.u < 0 || g.v < 0 || w <= 0 || h <= 0) continue;
        target.DrawCoverage(page.coverage.data(), page.size, g.u, g.v, w, h, g.x, g.y, k);
    }
    return c.count;
}

void SoftwareRenderer::Render(const DrawList& list, int width, int height) {
    m_Own.Resize(std::clamp(width, 1, kMaxImageSide), std::clamp(height, 1, kMaxImageSide));
    m_Own.Clear(Screen::Instance().background);
    Draw(list, m_Own);
}

Image SoftwareRenderer::ReadPixels() {
    FrameBuffer frame;
    ScreenPainter::Instance().Paint(frame);
    return frame.ToImage();
}

Image SoftwareRenderer::RenderCamera(Node* camera, int width, int height) {
    if (!camera || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return BlankImage(std::clamp(width, 0, kMaxImageSide),
                          std::clamp(height, 0, kMaxImageSide));
    Image shot = ReadPixels();
    if (shot.width == width && shot.height == height) return shot;
    FrameBuffer scaled(width, height);
    scaled.DrawImage({0, 0, float(width), float(height)}, TextureView::Of(shot), {0, 0, 1, 1});
    return scaled.ToImage();
}

}  // namespace engine
