#include "engine/render/SoftwareRenderer.h"

#include <algorithm>
#include <cmath>

#include "engine/Asset.h"
#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/TextureCache.h"
#include "engine/World.h"
#include "engine/render/FontTextMeasure.h"
#include "engine/render/ImageGeometry.h"
#include "engine/render/ScreenPainter.h"
#include "engine/render/TextDraw.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/TextMeasure.h"

namespace engine {

namespace {

// More tiles than this in one image draw it stretched instead.
constexpr size_t kMaxTiles = 16384;

// The pixels whose centres lie in `r`, as the raster target counts them.
IntRect PixelRect(const Rect& r) {
    auto edge = [](float v) {
        if (std::isnan(v)) return 0;
        return int(std::ceil(std::clamp(v, -1e7f, 1e7f) - 0.5f));
    };
    int x0 = edge(r.x), y0 = edge(r.y), x1 = edge(r.xMax()), y1 = edge(r.yMax());
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

Color Times(Color c, Color k) {
    return {c.r * k.r, c.g * k.g, c.b * k.b, c.a * k.a};
}

// The caret's x before character `index` on a line.
float CaretX(const TextLine& line, uint32_t index) {
    float x = line.x;
    for (const CaretStop& stop : line.carets) {
        if (stop.index > index) break;
        x = stop.x;
    }
    return x;
}

}  // namespace

struct SoftwareRenderer::Scratch {
    std::vector<ImagePart> parts, tiles;
};

SoftwareRenderer::SoftwareRenderer(TextEngine* text)
    : m_Text(text ? text : &TextEngine::Instance()), m_Scratch(std::make_unique<Scratch>()) {}

SoftwareRenderer::~SoftwareRenderer() = default;

std::shared_ptr<SoftwareRenderer> SoftwareRenderer::Install() {
    static std::weak_ptr<SoftwareRenderer> installed;
    auto* current = dynamic_cast<SoftwareRenderer*>(&ui::Graphics::Current());
    if (auto r = installed.lock(); r && r.get() == current) return r;
    auto renderer = std::make_shared<SoftwareRenderer>();
    ui::Graphics::Install(renderer);
    ui::TextMeasure::Install(std::make_shared<FontTextMeasure>());
    std::weak_ptr<SoftwareRenderer> weak = renderer;
    ScreenPainter::Instance().AddPainter([weak](FrameBuffer& target) {
        if (auto r = weak.lock()) r->Paint(target);
    });
    installed = renderer;
    return renderer;
}

void SoftwareRenderer::Paint(FrameBuffer& target) {
    if (m_InPaint) return;  // a read-back asked for while drawing
    m_InPaint = true;
    m_Target = &target;
    struct Done {
        SoftwareRenderer* r;
        ~Done() {
            r->m_Target = nullptr;
            r->m_InPaint = false;
        }
    } done{this};
    ui::Graphics::RenderFrame();
}

void SoftwareRenderer::BeginFrame(int width, int height) {
    if (!m_Target) {
        m_Own.Resize(std::clamp(width, 1, kMaxImageSide), std::clamp(height, 1, kMaxImageSide));
        m_Target = &m_Own;
    }
    m_Height = m_Target->Height();
    m_Stats = {};
    m_LastTexture = nullptr;
}

void SoftwareRenderer::EndFrame() {
    m_Last = m_Stats;
    if (m_Target == &m_Own) m_Target = nullptr;
}

void SoftwareRenderer::Draw(const ui::DrawItem& item) {
    if (!m_Target) BeginFrame(Screen::Instance().width, Screen::Instance().height);
    ++m_Stats.items;
    Rect dst = ui::FlipY(item.rect, float(m_Height));
    if (item.clipped) m_Target->PushClip(PixelRect(ui::FlipY(item.clip, float(m_Height))));
    if (item.kind == ui::DrawKind::Text)
        DrawText(item, dst);
    else
        DrawImage(item, dst);
    if (item.clipped) m_Target->PopClip();
}

void SoftwareRenderer::DrawPlaceholder(const Rect& dst, const Color& tint) {
    ++m_Stats.placeholders;
    TextureView view = TextureView::Of(*TextureCache::Placeholder());
    view.filter = TextureFilter::Nearest;
    Color k{1, 1, 1, tint.a};
    auto& tiles = m_Scratch->tiles;
    tiles.clear();
    float side = 16;
    while (!TileImage(dst, {0, 0, 1, 1}, {side, side}, kMaxTiles, tiles) && side < 1e6f) side *= 4;
    for (const ImagePart& t : tiles) m_Target->DrawImage(t.dst, view, t.uv, k);
}

void SoftwareRenderer::DrawImage(const ui::DrawItem& item, const Rect& dst) {
    const Texture* tex = item.texture;
    bool missing = false;
    if (item.kind == ui::DrawKind::RawImage) {
        auto* raw = dynamic_cast<const ui::RawImage*>(item.graphic);
        missing = !tex && raw && raw->texture.WasSet();
    } else {
        auto* img = dynamic_cast<const ui::Image*>(item.graphic);
        missing = (item.sprite && !tex) || (!item.sprite && img && img->sprite.WasSet());
    }
    TextureView view;
    if (tex) {
        view = TextureView::Of(*tex);
        missing = missing || !view.Valid() || TextureCache::IsPlaceholder(tex);
    }
    if (missing) {
        DrawPlaceholder(dst, item.color);
        return;
    }
    if (tex != m_LastTexture) ++m_Stats.textureChanges;
    m_LastTexture = tex;
    const Rect& uv = item.uv;

    if (item.imageType == ui::ImageType::Filled && item.kind == ui::DrawKind::Image) {
        if (item.fillMethod == ui::FillMethod::Horizontal ||
            item.fillMethod == ui::FillMethod::Vertical) {
            ImagePart p = FillLinear(dst, uv, item.fillMethod == ui::FillMethod::Vertical,
                                     item.fillOrigin, item.fillAmount);
            if (tex)
                m_Target->DrawImage(p.dst, view, p.uv, item.color);
            else
                m_Target->FillRect(p.dst, item.color);
            return;
        }
        m_Vertices.clear();
        m_Indices.clear();
        FillRadial(dst, uv, item.fillMethod, item.fillOrigin, item.fillAmount, item.fillClockwise,
                   item.color, m_Vertices, m_Indices);
        m_Target->DrawTriangles(m_Vertices.data(), m_Vertices.size(), m_Indices.data(),
                                m_Indices.size(), tex ? &view : nullptr);
        return;
    }
    if (!tex) {
        m_Target->FillRect(dst, item.color);
        return;
    }
    bool sliced =
        item.kind == ui::DrawKind::Image && item.sprite &&
        (item.imageType == ui::ImageType::Sliced || item.imageType == ui::ImageType::Tiled);
    bool tiled =
        item.kind == ui::DrawKind::Image && item.sprite && item.imageType == ui::ImageType::Tiled;
    if (!sliced) {
        m_Target->DrawImage(dst, view, uv, item.color);
        return;
    }
    // Target pixels per sprite pixel: a canvas unit is 100 / pixelsPerUnit sprite pixels.
    const Sprite& s = *item.sprite;
    float ppu = s.pixelsPerUnit > 0 ? s.pixelsPerUnit : 100;
    float k = item.scale * 100 / ppu;
    Vector4 b = item.border;
    b = {std::max(b.x, 0.f), std::max(b.y, 0.f), std::max(b.z, 0.f), std::max(b.w, 0.f)};
    float tw = float(tex->width), th = float(tex->height);
    auto& parts = m_Scratch->parts;
    parts.clear();
    if (b.x + b.y + b.z + b.w <= 0) {
        // No border: a sliced image is a simple one, a tiled one repeats whole.
        if (!tiled) {
            m_Target->DrawImage(dst, view, uv, item.color);
            return;
        }
        parts.push_back({dst, uv, 1, 1});
    } else {
        SliceImage(dst, uv, {b.x * k, b.y * k, b.z * k, b.w * k},
                   {b.x / tw, b.y / th, b.z / tw, b.w / th}, item.fillCenter, parts);
    }
    if (!tiled) {
        for (const ImagePart& p : parts) m_Target->DrawImage(p.dst, view, p.uv, item.color);
        return;
    }
    // Tiled: each part repeats at the sprite's own size (the corners fit once).
    const float columns[3] = {b.x * k, (s.rect.width - b.x - b.z) * k, b.z * k};
    const float rows[3] = {b.w * k, (s.rect.height - b.y - b.w) * k, b.y * k};
    auto& tiles = m_Scratch->tiles;
    for (const ImagePart& p : parts) {
        tiles.clear();
        Vector2 tile{p.column == 1 ? columns[1] : p.dst.width, p.row == 1 ? rows[1] : p.dst.height};
        if (!TileImage(p.dst, p.uv, tile, kMaxTiles, tiles)) tiles.assign(1, p);
        for (const ImagePart& t : tiles) m_Target->DrawImage(t.dst, view, t.uv, item.color);
    }
}

void SoftwareRenderer::DrawText(const ui::DrawItem& item, const Rect& dst) {
    const ui::Text& t = *item.text;
    TextStyle style;
    style.font = t.font;
    style.size = float(t.fontSize) * item.scale;
    style.style = t.fontStyle;
    style.alignment = t.alignment;
    style.horizontalOverflow = t.horizontalOverflow;
    style.verticalOverflow = t.verticalOverflow;
    style.lineSpacing = t.lineSpacing;
    // An input field's label shows what was typed, tags included.
    style.richText = t.supportRichText && !dynamic_cast<const ui::InputField*>(t.editor.Get());
    style.color = t.color;
    Color tint = t.GetTint();
    tint.a *= item.groupAlpha;
    Vector2 origin{dst.x, dst.y};

    auto layout = m_Text->Layout(t.text, style, {dst.width, dst.height});
    if (item.editing) {
        int ox = int(std::lround(origin.x)), oy = int(std::lround(origin.y));
        int a = std::max(0, std::min(item.selectionAnchor, item.caretPosition));
        int b = std::max(0, std::max(item.selectionAnchor, item.caretPosition));
        if (a != b) {
            Color sel = item.selectionColor;
            sel.a *= item.groupAlpha;
            for (const TextLine& line : layout->lines) {
                uint32_t s0 = std::max(uint32_t(a), line.firstChar);
                uint32_t s1 = std::min(uint32_t(b), line.endChar);
                if (s0 >= s1) continue;
                float x0 = CaretX(line, s0), x1 = CaretX(line, s1);
                m_Target->FillRect({float(ox) + x0, float(oy) + line.baseline - layout->ascender,
                                    x1 - x0, layout->ascender - layout->descender},
                                   sel);
            }
        }
        double now = World::Instance().time.realtimeSinceStartup;
        float rate = item.caretBlinkRate;
        bool shown = !(rate > 0) || std::fmod(now * double(rate), 1.0) < 0.5;
        if (shown && a == b) {
            CaretPlace c = CaretAt(*layout, uint32_t(std::max(0, item.caretPosition)));
            float w = std::max(1.f, std::round(item.scale));
            Color col = Times(t.color, tint);
            m_Target->FillRect({float(ox) + c.x, float(oy) + c.top, w, c.bottom - c.top}, col);
        }
    }
    if (!engine::DrawText(*m_Target, *layout, m_Text->Atlas(), origin, tint)) {
        // The atlas started over while laying out other labels: this one again.
        layout = m_Text->Layout(t.text, style, {dst.width, dst.height});
        engine::DrawText(*m_Target, *layout, m_Text->Atlas(), origin, tint);
    }
    m_Stats.glyphs += layout->quads.size();
}

Image SoftwareRenderer::ReadPixels() {
    if (m_InPaint && m_Target) return m_Target->ToImage();
    FrameBuffer frame;
    ScreenPainter::Instance().Paint(frame);
    return frame.ToImage();
}

Image SoftwareRenderer::RenderCamera(Node* camera, int width, int height) {
    if (!camera || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide)
        return ui::BlankImage(std::clamp(width, 0, kMaxImageSide),
                              std::clamp(height, 0, kMaxImageSide));
    Image shot = ReadPixels();
    if (shot.width == width && shot.height == height) return shot;
    FrameBuffer scaled(width, height);
    scaled.DrawImage({0, 0, float(width), float(height)}, TextureView::Of(shot), {0, 0, 1, 1});
    return scaled.ToImage();
}

}  // namespace engine
