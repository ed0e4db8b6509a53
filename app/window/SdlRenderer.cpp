#include "app/window/SdlRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Screen.h"
#include "engine/draw/DrawList.h"
#include "engine/render/FrameBuffer.h"
#include "engine/text/GlyphAtlas.h"

namespace brio::app {

namespace {

using engine::Color;
using engine::DrawCommand;
using engine::DrawOp;
using engine::Rect;

// Textures no frame drew for this long are let go.
constexpr uint64_t kUnusedFrames = 600;
// Positions beyond this are no pixels of any target (as the software raster pins them).
constexpr float kFar = 1 << 24;

uint8_t ToByte(float v) {
    if (!(v > 0)) return 0;  // also NaN
    return uint8_t(std::lround(std::min(v, 1.f) * 255.f));
}

SDL_Color ToSdl(Color c) {
    return {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
}

bool Sane(float v) {
    return std::isfinite(v) && std::abs(v) <= kFar;
}

// A fingerprint of a texture's pixels: their size and a strided sample of
// them, enough to tell pixels replaced in place (a reload) from the ones
// uploaded at no more than a few thousand reads a frame.
uint64_t Fingerprint(const std::string& pixels) {
    uint64_t h = 1469598103934665603ull ^ pixels.size();
    const size_t words = pixels.size() / 8;
    const size_t step = std::max<size_t>(1, words / 4096);
    for (size_t i = 0; i < words; i += step) {
        uint64_t w;
        std::memcpy(&w, pixels.data() + i * 8, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    return h;
}

}  // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : m_Renderer(renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(m_Renderer, &info) == 0)
        m_MaxTexture = std::min(info.max_texture_width, info.max_texture_height);
}

SdlRenderer::~SdlRenderer() {
    Forget();
}

void SdlRenderer::Forget() {
    for (auto* map : {&m_Textures, &m_Pages})
        for (auto& [key, e] : *map)
            if (e.texture) SDL_DestroyTexture(e.texture);
    m_Textures.clear();
    m_Pages.clear();
}

SDL_Texture* SdlRenderer::TextureFor(const engine::Texture& t, bool nearest) {
    Cached& e = m_Textures[{&t, nearest ? 1 : 0}];
    const bool same = e.id == t.GetInstanceID() && e.pixels == t.pixels.data() &&
                      e.bytes == t.pixels.size() && e.width == t.width && e.height == t.height;
    // Pixels replaced in place are looked for once a frame.
    if (same && e.used == m_Frame) return e.failed ? nullptr : e.texture;
    e.used = m_Frame;
    const uint64_t print = Fingerprint(t.pixels);
    if (same && e.version == print) return e.failed ? nullptr : e.texture;
    e.id = t.GetInstanceID();
    e.pixels = t.pixels.data();
    e.bytes = t.pixels.size();
    e.version = print;
    e.failed = true;
    if (!engine::CanSample(t)) return nullptr;
    if (m_MaxTexture > 0 && (t.width > m_MaxTexture || t.height > m_MaxTexture)) {
        engine::Debug::LogWarningFormat(
            "brio: texture \"{0}\" ({1}x{2}) is larger than the window's renderer takes ({3}); "
            "it is not drawn",
            t.path.empty() ? t.GetName() : t.path, t.width, t.height, m_MaxTexture);
        return nullptr;
    }
    if (!e.texture || e.width != t.width || e.height != t.height) {
        if (e.texture) SDL_DestroyTexture(e.texture);
        e.texture = SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                      t.width, t.height);
        if (!e.texture) return nullptr;
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(e.texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }
    e.width = t.width;
    e.height = t.height;
    if (SDL_UpdateTexture(e.texture, nullptr, t.pixels.data(), t.width * 4) != 0) return nullptr;
    ++m_Stats.uploads;
    e.failed = false;
    return e.texture;
}

SDL_Texture* SdlRenderer::PageFor(const engine::GlyphAtlas& atlas, int index) {
    const engine::GlyphAtlas::Page& page = atlas.GetPage(index);
    Cached& e = m_Pages[{&atlas, index}];
    e.used = m_Frame;
    const bool same = e.texture && e.width == page.size && e.version == page.version &&
                      e.id == int32_t(atlas.Generation());
    if (same) return e.texture;
    if (page.size <= 0 || page.coverage.size() < size_t(page.size) * size_t(page.size))
        return nullptr;
    if (!e.texture || e.width != page.size) {
        if (e.texture) SDL_DestroyTexture(e.texture);
        e.texture = SDL_CreateTexture(m_Renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC,
                                      page.size, page.size);
        if (!e.texture) return nullptr;
        SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
        // Glyphs are drawn 1:1 on whole pixels.
        SDL_SetTextureScaleMode(e.texture, SDL_ScaleModeNearest);
        e.width = page.size;
    }
    // Coverage as white with that alpha: vertex colours tint it.
    m_PagePixels.resize(page.coverage.size() * 4);
    for (size_t i = 0; i < page.coverage.size(); ++i) {
        uint8_t* p = &m_PagePixels[i * 4];
        p[0] = p[1] = p[2] = 255;
        p[3] = page.coverage[i];
    }
    if (SDL_UpdateTexture(e.texture, nullptr, m_PagePixels.data(), page.size * 4) != 0)
        return nullptr;
    ++m_Stats.uploads;
    e.version = page.version;
    e.id = int32_t(atlas.Generation());
    return e.texture;
}

void SdlRenderer::Use(SDL_Texture* texture) {
    if (texture != m_BatchTexture && !m_Vertices.empty()) Flush();
    m_BatchTexture = texture;
}

bool SdlRenderer::Flush() {
    if (m_Indices.empty()) {
        m_Vertices.clear();
        return m_Error.empty();
    }
    if (SDL_RenderGeometry(m_Renderer, m_BatchTexture, m_Vertices.data(), int(m_Vertices.size()),
                           m_Indices.data(), int(m_Indices.size())) != 0 &&
        m_Error.empty())
        m_Error = std::string("SDL_RenderGeometry: ") + SDL_GetError();
    ++m_Stats.batches;
    m_Stats.vertices += m_Vertices.size();
    m_Vertices.clear();
    m_Indices.clear();
    return m_Error.empty();
}

void SdlRenderer::Add(const DrawCommand& c, const engine::DrawList& list, float alpha) {
    auto quad = [&](Rect r, Rect uv, SDL_Color color) {
        const int base = int(m_Vertices.size());
        const float x1 = r.xMax(), y1 = r.yMax(), u1 = uv.xMax(), v1 = uv.yMax();
        m_Vertices.push_back({{r.x, r.y}, color, {uv.x, uv.y}});
        m_Vertices.push_back({{x1, r.y}, color, {u1, uv.y}});
        m_Vertices.push_back({{x1, y1}, color, {u1, v1}});
        m_Vertices.push_back({{r.x, y1}, color, {uv.x, v1}});
        for (int i : {0, 1, 2, 0, 2, 3}) m_Indices.push_back(base + i);
    };
    switch (c.op) {
        case DrawOp::Rect: {
            Rect r = c.rect, uv = c.uv;
            if (!Sane(r.x) || !Sane(r.y) || !Sane(r.width) || !Sane(r.height) || r.width <= 0 ||
                r.height <= 0)
                return;
            SDL_Texture* texture = nullptr;
            if (c.texture) {
                texture = TextureFor(*c.texture, c.filter == engine::TextureFilter::Nearest);
                if (!texture) return;
            }
            Use(texture);
            Color color = c.color;
            color.a *= alpha;
            quad(r, uv, ToSdl(color));
            return;
        }
        case DrawOp::Triangles: {
            const auto& vertices = list.Vertices();
            const auto& indices = list.Indices();
            if (size_t(c.firstVertex) + c.vertexCount > vertices.size() ||
                size_t(c.first) + c.count > indices.size())
                return;
            SDL_Texture* texture = nullptr;
            if (c.texture) {
                texture = TextureFor(*c.texture, c.filter == engine::TextureFilter::Nearest);
                if (!texture) return;
            }
            Use(texture);
            const int base = int(m_Vertices.size()) - int(c.firstVertex);
            for (uint32_t i = 0; i < c.vertexCount; ++i) {
                const engine::Vertex& v = vertices[c.firstVertex + i];
                Color color = v.color;
                color.a *= alpha;
                m_Vertices.push_back(
                    {{v.position.x, v.position.y}, ToSdl(color), {v.uv.x, v.uv.y}});
            }
            for (uint32_t i = 0; i + 2 < c.count; i += 3) {
                const uint32_t* t = &indices[c.first + i];
                bool sane = true;
                for (int k = 0; k < 3; ++k) {
                    const auto& p = vertices[t[k]].position;
                    sane = sane && t[k] >= c.firstVertex && t[k] < c.firstVertex + c.vertexCount &&
                           Sane(p.x) && Sane(p.y);
                }
                if (!sane) continue;
                for (int k = 0; k < 3; ++k) m_Indices.push_back(base + int(t[k]));
            }
            return;
        }
        case DrawOp::Glyphs: {
            const engine::GlyphAtlas* atlas = c.atlas;
            const auto& glyphs = list.Glyphs();
            if (!atlas || c.generation != atlas->Generation() ||
                size_t(c.first) + c.count > glyphs.size())
                return;
            Color tint = c.color;
            tint.a *= alpha;
            for (uint32_t i = c.first; i < c.first + c.count; ++i) {
                const engine::DrawGlyph& g = glyphs[i];
                if (g.page < 0 || g.page >= atlas->PageCount() || g.width <= 0 || g.height <= 0)
                    continue;
                SDL_Texture* page = PageFor(*atlas, g.page);
                if (!page) continue;
                Use(page);
                const float size = float(atlas->GetPage(g.page).size);
                Color k{g.color.r * tint.r, g.color.g * tint.g, g.color.b * tint.b,
                        g.color.a * tint.a};
                quad({float(g.x), float(g.y), float(g.width), float(g.height)},
                     {float(g.u) / size, float(g.v) / size, float(g.width) / size,
                      float(g.height) / size},
                     ToSdl(k));
            }
            return;
        }
        default:
            return;
    }
}

bool SdlRenderer::Draw(const engine::DrawList& list) {
    return Draw(list, {});
}

bool SdlRenderer::Draw(const engine::DrawList& list, std::span<const engine::IntRect> areas) {
    if (!m_Error.empty()) return false;
    ++m_Frame;
    m_Stats = {};
    int w = 0, h = 0;
    if (SDL_Texture* target = SDL_GetRenderTarget(m_Renderer))
        SDL_QueryTexture(target, nullptr, nullptr, &w, &h);
    else
        SDL_GetRendererOutputSize(m_Renderer, &w, &h);
    const engine::IntRect all{0, 0, std::max(w, 0), std::max(h, 0)};
    const bool whole = areas.empty();
    if (whole) areas = {&all, 1};
    const SDL_Color bg = ToSdl(engine::Screen::Instance().background);
    engine::DrawState state;
    for (const engine::IntRect& a : areas) {
        const engine::IntRect area = a.Intersect(all);
        if (area.Empty()) continue;
        // Outside a clip of the list's, SDL clips to the area (to nothing for all of it).
        const SDL_Rect areaRect{area.x, area.y, area.width, area.height};
        const SDL_Rect* base = whole ? nullptr : &areaRect;
        SDL_RenderSetClipRect(m_Renderer, base);
        SDL_SetRenderDrawColor(m_Renderer, bg.r, bg.g, bg.b, bg.a);
        if (whole) {
            SDL_RenderClear(m_Renderer);
        } else {
            SDL_SetRenderDrawBlendMode(m_Renderer, SDL_BLENDMODE_NONE);
            SDL_RenderFillRect(m_Renderer, &areaRect);
        }
        SDL_SetRenderDrawBlendMode(m_Renderer, SDL_BLENDMODE_BLEND);
        state.Reset(area);
        bool hidden = false;  // inside an empty clip: nothing shows
        m_BatchTexture = nullptr;
        for (const DrawCommand& c : list.Commands()) {
            if (state.Apply(c)) {
                if (c.op != DrawOp::PushClip && c.op != DrawOp::PopClip) continue;
                Flush();
                const engine::IntRect& clip = state.Clip();
                hidden = state.Clipped() && clip.Empty();
                if (!state.Clipped()) {
                    SDL_RenderSetClipRect(m_Renderer, base);
                } else if (!hidden) {
                    SDL_Rect r{clip.x, clip.y, clip.width, clip.height};
                    SDL_RenderSetClipRect(m_Renderer, &r);
                }
                continue;
            }
            if (hidden) continue;
            if (!whole && engine::DrawBounds(list, c).Intersect(state.Clip()).Empty()) continue;
            Add(c, list, state.Alpha());
        }
        Flush();
    }
    SDL_RenderSetClipRect(m_Renderer, nullptr);
    for (auto* map : {&m_Textures, &m_Pages})
        std::erase_if(*map, [this](auto& kv) {
            if (m_Frame - kv.second.used <= kUnusedFrames) return false;
            if (kv.second.texture) SDL_DestroyTexture(kv.second.texture);
            return true;
        });
    m_Last = m_Stats;
    return m_Error.empty();
}

void SdlRenderer::Render(const engine::DrawList& list, int, int) {
    Draw(list);
}

engine::Image SdlRenderer::ReadPixels() {
    int w = 0, h = 0;
    if (SDL_Texture* target = SDL_GetRenderTarget(m_Renderer))
        SDL_QueryTexture(target, nullptr, nullptr, &w, &h);
    else
        SDL_GetRendererOutputSize(m_Renderer, &w, &h);
    engine::Image out = engine::BlankImage(w, h);
    if (w > 0 && h > 0 &&
        SDL_RenderReadPixels(m_Renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(), w * 4) !=
            0)
        out = engine::BlankImage(w, h);
    return out;
}

engine::Image SdlRenderer::RenderCamera(engine::Node* camera, int width, int height) {
    const int max = engine::kMaxImageSide;
    if (!camera || width < 1 || height < 1 || width > max || height > max)
        return engine::BlankImage(std::clamp(width, 0, max), std::clamp(height, 0, max));
    engine::Image shot = ReadPixels();
    if (shot.width == width && shot.height == height) return shot;
    engine::FrameBuffer scaled(width, height);
    scaled.DrawImage({0, 0, float(width), float(height)}, engine::TextureView::Of(shot),
                     {0, 0, 1, 1});
    return scaled.ToImage();
}

}  // namespace brio::app
