// The primitives images, raw images and labels emit.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Asset.h"
#include "engine/Node.h"
#include "engine/TextureCache.h"
#include "engine/World.h"
#include "engine/draw/DrawList.h"
#include "engine/text/TextLayout.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/ImageGeometry.h"
#include "engine/ui/InputField.h"

namespace engine::ui {

namespace {

// More tiles than this in one image draw it stretched instead.
constexpr size_t kMaxTiles = 16384;

Rect PreserveAspect(const Rect& r, Vector2 size, Vector2 pivot) {
    if (size.x <= 0 || size.y <= 0 || r.width <= 0 || r.height <= 0) return r;
    float spriteAspect = size.x / size.y;
    float rectAspect = r.width / r.height;
    Rect out = r;
    if (spriteAspect > rectAspect) {
        out.height = r.width / spriteAspect;
        out.y += (r.height - out.height) * pivot.y;
    } else {
        out.width = r.height * spriteAspect;
        out.x += (r.width - out.width) * pivot.x;
    }
    return out;
}

Rect SpriteUV(const Sprite& s) {
    const Texture* tex = s.texture.Get();
    if (!tex || tex->width <= 0 || tex->height <= 0) return {0, 0, 1, 1};
    float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
    return {s.rect.x / w, s.rect.y / h, s.rect.width / w, s.rect.height / h};
}

// A texture an image cannot show: gone, its pixels not matching its size, or
// the stand-in for one that could not be loaded.
bool Unusable(const Texture* t) {
    return t && (!CanSample(*t) || TextureCache::IsPlaceholder(t));
}

// Scratch room for the parts of one image (the UI is drawn on the main thread).
std::vector<ImagePart>& Parts() {
    static std::vector<ImagePart> parts;
    return parts;
}
std::vector<ImagePart>& Tiles() {
    static std::vector<ImagePart> tiles;
    return tiles;
}

// The magenta checker of TextureCache, in 16-pixel tiles, in the image's alpha.
void EmitChecker(DrawList& list, const Rect& dst, const Color& color) {
    const Texture& checker = *TextureCache::Placeholder();
    const Color k{1, 1, 1, color.a};
    auto& tiles = Tiles();
    tiles.clear();
    float side = 16;
    while (!TileImage(dst, {0, 0, 1, 1}, {side, side}, kMaxTiles, tiles) && side < 1e6f) side *= 4;
    for (const ImagePart& t : tiles) list.AddImage(t.dst, checker, t.uv, k, TextureFilter::Nearest);
}

void EmitPart(DrawList& list, const Rect& dst, const Texture* tex, const Rect& uv, Color color) {
    if (tex)
        list.AddImage(dst, *tex, uv, color);
    else
        list.AddRect(dst, color);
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

Color Times(Color c, Color k) {
    return {c.r * k.r, c.g * k.g, c.b * k.b, c.a * k.a};
}

}  // namespace

void Graphic::Emit(const DrawContext&) const {}

void Image::Emit(const DrawContext& d) const {
    const float amount = std::isnan(fillAmount) ? 0 : std::clamp(fillAmount, 0.f, 1.f);
    if (type == ImageType::Filled && amount <= 0) return;
    const Sprite* s = ActiveSprite();
    Rect rect = d.rect;
    if (preserveAspect && s && (type == ImageType::Simple || type == ImageType::Filled))
        rect = PreserveAspect(
            rect, {s->rect.width, s->rect.height},
            d.node && d.node->HasRect() ? d.node->GetRect().pivot : Vector2{0.5f, 0.5f});
    const Rect dst = d.ToList(rect);
    const Texture* tex = s ? s->texture.Get() : nullptr;
    if ((s && !tex) || (!s && sprite.WasSet()) || Unusable(tex)) {
        EmitChecker(d.list, dst, d.color);
        return;
    }
    const Rect uv = s ? SpriteUV(*s) : Rect{0, 0, 1, 1};
    const Color color = d.color;
    DrawList& list = d.list;

    if (type == ImageType::Filled) {
        if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
            ImagePart p =
                FillLinear(dst, uv, fillMethod == FillMethod::Vertical, fillOrigin, amount);
            EmitPart(list, p.dst, tex, p.uv, color);
            return;
        }
        static std::vector<Vertex> vertices;
        static std::vector<uint32_t> indices;
        vertices.clear();
        indices.clear();
        FillRadial(dst, uv, fillMethod, fillOrigin, amount, fillClockwise, color, vertices,
                   indices);
        list.AddTriangles(vertices, indices, tex);
        return;
    }
    if (!tex || !s || (type != ImageType::Sliced && type != ImageType::Tiled)) {
        EmitPart(list, dst, tex, uv, color);
        return;
    }
    const bool tiled = type == ImageType::Tiled;
    // Target pixels per sprite pixel: a canvas unit is 100 / pixelsPerUnit sprite pixels.
    float ppu = s->pixelsPerUnit > 0 ? s->pixelsPerUnit : 100;
    float k = d.scale * 100 / ppu;
    Vector4 b = s->border;
    b = {std::max(b.x, 0.f), std::max(b.y, 0.f), std::max(b.z, 0.f), std::max(b.w, 0.f)};
    float tw = float(tex->width), th = float(tex->height);
    auto& parts = Parts();
    parts.clear();
    if (b.x + b.y + b.z + b.w <= 0) {
        // No border: a sliced image is a simple one, a tiled one repeats whole.
        if (!tiled) {
            list.AddImage(dst, *tex, uv, color);
            return;
        }
        parts.push_back({dst, uv, 1, 1});
    } else {
        SliceImage(dst, uv, {b.x * k, b.y * k, b.z * k, b.w * k},
                   {b.x / tw, b.y / th, b.z / tw, b.w / th}, fillCenter, parts);
    }
    if (!tiled) {
        for (const ImagePart& p : parts) list.AddImage(p.dst, *tex, p.uv, color);
        return;
    }
    // Tiled: each part repeats at the sprite's own size (the corners fit once).
    const float columns[3] = {b.x * k, (s->rect.width - b.x - b.z) * k, b.z * k};
    const float rows[3] = {b.w * k, (s->rect.height - b.y - b.w) * k, b.y * k};
    auto& tiles = Tiles();
    for (const ImagePart& p : parts) {
        tiles.clear();
        Vector2 tile{p.column == 1 ? columns[1] : p.dst.width, p.row == 1 ? rows[1] : p.dst.height};
        if (!TileImage(p.dst, p.uv, tile, kMaxTiles, tiles)) tiles.assign(1, p);
        for (const ImagePart& t : tiles) list.AddImage(t.dst, *tex, t.uv, color);
    }
}

void RawImage::Emit(const DrawContext& d) const {
    const Texture* tex = texture.Get();
    const Rect dst = d.ToList(d.rect);
    if ((!tex && texture.WasSet()) || Unusable(tex)) {
        EmitChecker(d.list, dst, d.color);
        return;
    }
    const Rect& u = uvRect;  // from the bottom-left; the list's from the top-left
    EmitPart(d.list, dst, tex, {u.x, 1 - u.y - u.height, u.width, u.height}, d.color);
}

void Text::Emit(const DrawContext& d) const {
    auto* field = dynamic_cast<const InputField*>(editor.Get());
    const bool editing = field && field->IsFocused() && field->textComponent.Get() == this;
    if (text.empty() && !editing) return;
    const Rect dst = d.ToList(d.rect);
    engine::TextStyle style;
    style.font = font;
    style.size = float(fontSize) * d.scale;
    style.style = fontStyle;
    style.alignment = alignment;
    style.horizontalOverflow = horizontalOverflow;
    style.verticalOverflow = verticalOverflow;
    style.lineSpacing = lineSpacing;
    // An input field's label shows what was typed, tags included.
    style.richText = supportRichText && !field;
    style.color = color;
    const Color tint = GetTint();
    const Vector2 origin{dst.x, dst.y};
    TextEngine& engine = TextEngine::Instance();
    DrawList& list = d.list;

    auto layout = engine.Layout(text, style, {dst.width, dst.height});
    if (editing) {
        int ox = int(std::lround(origin.x)), oy = int(std::lround(origin.y));
        int caret = field->CaretPosition(), anchor = field->SelectionAnchorPosition();
        int a = std::max(0, std::min(anchor, caret));
        int b = std::max(0, std::max(anchor, caret));
        if (a != b) {
            for (const TextLine& line : layout->lines) {
                uint32_t s0 = std::max(uint32_t(a), line.firstChar);
                uint32_t s1 = std::min(uint32_t(b), line.endChar);
                if (s0 >= s1) continue;
                float x0 = CaretX(line, s0), x1 = CaretX(line, s1);
                list.AddRect({float(ox) + x0, float(oy) + line.baseline - layout->ascender, x1 - x0,
                              layout->ascender - layout->descender},
                             field->selectionColor);
            }
        }
        double now = World::Instance().time.realtimeSinceStartup;
        float rate = field->caretBlinkRate;
        bool shown = !(rate > 0) || std::fmod(now * double(rate), 1.0) < 0.5;
        if (shown && a == b) {
            CaretPlace c = CaretAt(*layout, uint32_t(std::max(0, caret)));
            float w = std::max(1.f, std::round(d.scale));
            list.AddRect({float(ox) + c.x, float(oy) + c.top, w, c.bottom - c.top},
                         Times(color, tint));
        }
    }
    if (!AddText(list, *layout, engine.Atlas(), origin, tint)) {
        // The atlas started over while laying out other labels: this one again.
        layout = engine.Layout(text, style, {dst.width, dst.height});
        AddText(list, *layout, engine.Atlas(), origin, tint);
    }
}

}  // namespace engine::ui
