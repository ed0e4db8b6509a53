#include "engine/render/SoftwareRenderer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/Asset.h"
#include "engine/Screen.h"
#include "engine/Settings.h"
#include "engine/draw/Damage.h"
#include "engine/render/RasterPool.h"
#include "engine/render/ScreenPainter.h"
#include "engine/text/GlyphAtlas.h"

namespace engine {

namespace {

// Areas smaller than this are drawn on the calling thread alone: waking the
// pool would cost more than it saves.
constexpr size_t kSharedPixels = 1 << 16;
constexpr int kMinBandRows = 8;

// What a primitive samples, to count texture changes by.
const void* Sampled(const DrawCommand& c) {
    return c.op == DrawOp::Glyphs ? static_cast<const void*>(c.atlas) : c.texture;
}

void DrawGlyphs(const DrawList& list, const DrawCommand& c, float alpha, FrameBuffer& target) {
    const GlyphAtlas* atlas = c.atlas;
    if (!atlas || c.generation != atlas->Generation()) return;  // the atlas started over
    const auto& glyphs = list.Glyphs();
    if (size_t(c.first) + c.count > glyphs.size()) return;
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
}

}  // namespace

SoftwareRenderer::SoftwareRenderer() = default;
SoftwareRenderer::~SoftwareRenderer() = default;

void SoftwareRenderer::SetThreads(int threads) {
    m_Threads = std::clamp(threads, 0, kMaxThreads);
}

int SoftwareRenderer::Threads() const {
    if (m_Threads > 0) return m_Threads;
    const double set = Settings::Instance().GetNumber("render.Threads", 0);
    if (set >= 1) return int(std::min(std::round(set), double(kMaxThreads)));
    return std::clamp(int(std::thread::hardware_concurrency()), 1, kDefaultMaxThreads);
}

void SoftwareRenderer::Prepare(const DrawList& list, const IntRect& base) {
    Stats stats;
    m_Items.clear();
    m_State.Reset(base);
    const void* last = nullptr;
    const auto& glyphs = list.Glyphs();
    for (const DrawCommand& c : list.Commands()) {
        if (m_State.Apply(c)) continue;
        ++stats.primitives;
        if (const void* s = Sampled(c); s != last) {
            ++stats.textureChanges;
            last = s;
        }
        if (c.op == DrawOp::Glyphs && c.atlas && c.generation == c.atlas->Generation() &&
            size_t(c.first) + c.count <= glyphs.size())
            stats.glyphs += c.count;
        const IntRect bounds = DrawBounds(list, c).Intersect(m_State.Clip());
        if (!bounds.Empty()) m_Items.push_back({&c, m_State.Clip(), bounds, m_State.Alpha()});
    }
    m_Last = stats;
}

void SoftwareRenderer::DrawItems(const DrawList& list, FrameBuffer& target,
                                 Scratch& scratch) const {
    const IntRect area = target.Clip();
    const auto& vertices = list.Vertices();
    const auto& indices = list.Indices();
    IntRect clip;
    bool pushed = false;
    for (const Item& item : m_Items) {
        if (item.bounds.Intersect(area).Empty()) continue;
        if (!pushed || !(item.clip == clip)) {
            if (pushed) target.PopClip();
            target.PushClip(item.clip);
            clip = item.clip;
            pushed = true;
        }
        const DrawCommand& c = *item.command;
        const float alpha = item.alpha;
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
                if (alpha != 1) {
                    // The group's alpha on a copy: indices still count from the list's first
                    // vertex.
                    scratch.faded.assign(vertices.begin() + c.firstVertex,
                                         vertices.begin() + c.firstVertex + c.vertexCount);
                    for (Vertex& f : scratch.faded) f.color.a *= alpha;
                    scratch.fadedIndices.resize(c.count);
                    for (uint32_t i = 0; i < c.count; ++i)
                        scratch.fadedIndices[i] = indices[c.first + i] - c.firstVertex;
                    target.DrawTriangles(scratch.faded.data(), scratch.faded.size(),
                                         scratch.fadedIndices.data(), scratch.fadedIndices.size(),
                                         c.texture ? &view : nullptr);
                    break;
                }
                target.DrawTriangles(vertices.data(), vertices.size(), indices.data() + c.first,
                                     c.count, c.texture ? &view : nullptr);
                break;
            }
            case DrawOp::Glyphs:
                DrawGlyphs(list, c, alpha, target);
                break;
            default:
                break;
        }
    }
    if (pushed) target.PopClip();
}

void SoftwareRenderer::Draw(const DrawList& list, FrameBuffer& target) {
    const IntRect all = target.Clip();
    Paint(list, target, {&all, 1}, nullptr);
}

void SoftwareRenderer::Redraw(const DrawList& list, FrameBuffer& target,
                              std::span<const IntRect> areas, Color background) {
    Paint(list, target, areas, &background);
}

void SoftwareRenderer::Paint(const DrawList& list, FrameBuffer& target,
                             std::span<const IntRect> areas, const Color* background) {
    const IntRect base = target.Clip();
    Prepare(list, base);
    // Bands of overlapping areas would be drawn by two threads at once.
    std::vector<IntRect> disjoint;
    if (areas.size() > 1) {
        disjoint = Disjoint({areas.begin(), areas.end()});
        areas = disjoint;
    }
    m_Bands.clear();
    size_t pixels = 0;
    for (const IntRect& a : areas) {
        const IntRect r = a.Intersect(base);
        if (!r.Empty()) pixels += size_t(r.width) * size_t(r.height);
    }
    const int threads = Threads();
    const bool shared = threads > 1 && pixels >= kSharedPixels;
    // Bands of whole rows, about four for each thread, so that threads that
    // finish early take more.
    const size_t bandPixels = shared ? pixels / (size_t(threads) * 4) + 1 : 0;
    for (const IntRect& a : areas) {
        const IntRect r = a.Intersect(base);
        if (r.Empty()) continue;
        if (!shared) {
            m_Bands.push_back(r);
            continue;
        }
        const int rows = std::max(kMinBandRows, int(bandPixels / size_t(r.width)));
        for (int y = r.y; y < r.y + r.height; y += rows)
            m_Bands.push_back({r.x, y, r.width, std::min(rows, r.y + r.height - y)});
    }
    m_Last.bands = m_Bands.size();
    m_Last.threads = shared ? threads : 1;
    if (threads == 1) m_Pool.reset();
    if (m_Bands.empty()) return;
    if (shared && (!m_Pool || m_Pool->Threads() != threads)) {
        m_Pool.reset();  // its workers end before others start
        m_Pool = std::make_unique<RasterPool>(threads);
    }
    m_Scratch.resize(size_t(std::max(threads, 1)));
    auto band = [&](size_t i, int thread) {
        Scratch& s = m_Scratch[size_t(thread)];
        s.band = FrameBuffer::Band(target, m_Bands[i]);
        if (background) s.band.Clear(*background);
        DrawItems(list, s.band, s);
    };
    if (shared)
        m_Pool->Run(m_Bands.size(), band);
    else
        for (size_t i = 0; i < m_Bands.size(); ++i) band(i, 0);
}

void SoftwareRenderer::Render(const DrawList& list, int width, int height) {
    m_Own.Resize(std::clamp(width, 1, kMaxImageSide), std::clamp(height, 1, kMaxImageSide));
    const IntRect all{0, 0, m_Own.Width(), m_Own.Height()};
    Redraw(list, m_Own, {&all, 1}, Screen::Instance().background);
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
