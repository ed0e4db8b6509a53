/*
 * Answers what layout, drawing and pointer hit tests ask of labels, sprites, raw textures and
 * masks, and registers their fields by name. Labels and images report a natural size through
 * PreferredLayoutSize, and the two image kinds can write theirs into the node's rectangle. Image
 * resolves its sprite through ActiveSprite before measuring or hit testing, so an override affects
 * both alike. The mask types only register their settings here.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Node.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

// The NaN test has to come first, because NaN fails both range comparisons below and would be
// returned unchanged. Infinities are clamped like other outside values.
float ClampUnit(float v, const char* what) {
    if (std::isnan(v)) {
        Debug::LogWarningFormat("{0}: NaN is not a value from 0 to 1; 0 is used", what);
        return 0;
    }
    if (v < 0 || v > 1) {
        float c = std::clamp(v, 0.0f, 1.0f);
        Debug::LogWarningFormat("{0}: {1} is outside 0 to 1; {2} is used", what, v, c);
        return c;
    }
    return v;
}

// ---- Graphic ----

Color Graphic::DrawColor() const {
    return {color.r * m_Tint.r, color.g * m_Tint.g, color.b * m_Tint.b, color.a * m_Tint.a};
}

// The search starts at the graphic's own node, so a canvas there wins over one further up. Nothing
// is cached, so each call walks the tree again.
Canvas* Graphic::GetCanvas() const {
    for (Node* n = GetNode(); n; n = n->GetParent())
        if (auto* c = n->GetComponent<Canvas>()) return c;
    return nullptr;
}

bool Graphic::RaycastRefine(const Vector2&) const {
    return true;
}

void Graphic::Reflect(TypeBuilder<Graphic>& t) {
    t.Name("Graphic")
        .Base<Component>()
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Field("maskable", &Graphic::maskable)
        .Property("tint", &Graphic::GetTint, &Graphic::SetTint)
        .Property("alpha", &Graphic::GetAlpha, &Graphic::SetAlpha)
        .Property("canvas", [](const Graphic& g) { return g.GetCanvas(); })
        .Method("SetNativeSize", &Graphic::SetNativeSize);
}

// ---- Text ----

TextStyle Text::Style() const {
    return {font, fontSize, fontStyle, lineSpacing, supportRichText};
}

// -1 asks for a measurement without wrapping, so under any mode but Wrap the offered width has no
// effect.
Vector2 Text::PreferredLayoutSize(float width) const {
    float wrap = horizontalOverflow == HorizontalWrapMode::Wrap ? width : -1;
    return TextMeasure::Current().Measure(text, Style(), wrap);
}

float Text::PreferredWidth() const {
    return TextMeasure::Current().Measure(text, Style(), -1).x;
}

float Text::PreferredHeight() const {
    float width = GetNode() ? Layout::Size(GetNode()).x : -1;
    return PreferredLayoutSize(width).y;
}

void Text::Reflect(TypeBuilder<Text>& t) {
    t.Name("Text")
        .Base<Graphic>()
        .Field("text", &Text::text)
        .Field("font", &Text::font)
        .Field("fontSize", &Text::fontSize)
        .Field("fontStyle", &Text::fontStyle)
        .Field("alignment", &Text::alignment)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("supportRichText", &Text::supportRichText)
        .Property("preferredWidth", &Text::PreferredWidth)
        .Property("preferredHeight", &Text::PreferredHeight);
}

// ---- Image ----

Sprite* Image::ActiveSprite() const {
    if (Sprite* s = overrideSprite.Get()) return s;
    return sprite.Get();
}

void Image::SetFillAmount(float amount) {
    fillAmount = ClampUnit(amount, "Image.fillAmount");
}

// With 200 pixels per unit k is 0.5, so a 64 x 32 sprite measures 32 x 16 canvas units. A density
// that is not positive counts as 100, which keeps the division valid.
Vector2 Image::SpriteSize() const {
    Sprite* s = ActiveSprite();
    if (!s) return {0, 0};
    float ppu = s->pixelsPerUnit > 0 ? s->pixelsPerUnit : 100;
    float k = 100 / ppu;  // canvas units per sprite pixel (100 reference pixels per unit)
    return {s->rect.width * k, s->rect.height * k};
}

void Image::SetNativeSize() {
    Node* n = GetNode();
    if (!n || !ActiveSprite()) return;
    Vector2 size = SpriteSize();
    LayoutRect r = n->GetRect();
    // With both anchors on one point sizeDelta is the whole size; with anchors apart it would be
    // added to the span between them.
    r.anchorMax = r.anchorMin;
    r.sizeDelta = size;
    n->SetRect(r);
}

Vector2 Image::PreferredLayoutSize(float) const {
    return SpriteSize();
}

bool Image::RaycastRefine(const Vector2& screenPoint) const {
    if (alphaHitTestMinimumThreshold <= 0) return true;
    Sprite* s = ActiveSprite();
    Texture* tex = s ? s->texture.Get() : nullptr;
    // Without complete pixel data, at four bytes a pixel, alpha cannot be read and the whole
    // rectangle counts as hit. The size_t cast keeps the product from overflowing int.
    if (!tex || tex->width <= 0 || tex->height <= 0 ||
        tex->pixels.size() < static_cast<size_t>(tex->width) * tex->height * 4)
        return true;
    Rect r = Layout::ScreenRect(GetNode());
    // Written as negated comparisons so that a NaN size is refused as well.
    if (!(r.width > 0) || !(r.height > 0)) return false;
    const Rect& sr = s->rect;
    // Bounds the sprite rectangle before the casts to int below, since converting a float that
    // does not fit is undefined.
    if (!std::isfinite(sr.x) || !std::isfinite(sr.y) || !std::isfinite(sr.width) ||
        !std::isfinite(sr.height) || std::fabs(sr.x) + std::fabs(sr.width) > kMaxImageSide ||
        std::fabs(sr.y) + std::fabs(sr.height) > kMaxImageSide)
        return true;
    float u = (screenPoint.x - r.x) / r.width;
    float v = (screenPoint.y - r.y) / r.height;  // 0 at the bottom
    if (!std::isfinite(u) || !std::isfinite(v)) return false;
    // The factor stops at 0.999 so that the far edge stays in the last pixel: x 32 and width 32
    // give at most 63. Rows are counted from the top while v grows upwards, hence 1 - v.
    int px = static_cast<int>(s->rect.x + std::clamp(u, 0.0f, 0.999f) * s->rect.width);
    int py = static_cast<int>(s->rect.y + std::clamp(1 - v, 0.0f, 0.999f) * s->rect.height);
    px = std::clamp(px, 0, tex->width - 1);
    py = std::clamp(py, 0, tex->height - 1);
    auto a = static_cast<unsigned char>(
        tex->pixels[(static_cast<size_t>(py) * tex->width + px) * 4 + 3]);
    // At a threshold of 0.5 an alpha of 128 is a hit (0.502) and 127 a miss (0.498).
    return a / 255.0f >= alphaHitTestMinimumThreshold;
}

void Image::Reflect(TypeBuilder<Image>& t) {
    t.Name("Image")
        .Base<Graphic>()
        .Field("sprite", &Image::sprite)
        .Field("type", &Image::type)
        .Field("preserveAspect", &Image::preserveAspect)
        .Field("fillCenter", &Image::fillCenter)
        .Field("fillMethod", &Image::fillMethod);
    CheckedField(t, "fillAmount", &Image::fillAmount,
                 [](Image&, float v) { return ClampUnit(v, "Image.fillAmount"); });
    // Reading overrideSprite gives the sprite in effect, which is `sprite` while no override is
    // set; writing changes only the override.
    t.Field("fillClockwise", &Image::fillClockwise)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("alphaHitTestMinimumThreshold", &Image::alphaHitTestMinimumThreshold)
        .Property(
            "overrideSprite", [](const Image& i) { return i.ActiveSprite(); },
            [](Image& i, Sprite* s) { i.overrideSprite = s; });
}

// ---- RawImage ----

void RawImage::SetNativeSize() {
    Node* n = GetNode();
    Texture* tex = texture.Get();
    if (!n || !tex) return;
    LayoutRect r = n->GetRect();
    r.anchorMax = r.anchorMin;
    // One unit per texel of the part shown: a 256 x 128 texture with a uvRect 0.5 wide and 1 high
    // gives 128 x 128.
    r.sizeDelta = {tex->width * uvRect.width, tex->height * uvRect.height};
    n->SetRect(r);
}

Vector2 RawImage::PreferredLayoutSize(float) const {
    Texture* tex = texture.Get();
    if (!tex) return {0, 0};
    return {tex->width * uvRect.width, tex->height * uvRect.height};
}

void RawImage::Reflect(TypeBuilder<RawImage>& t) {
    t.Name("RawImage")
        .Base<Graphic>()
        .Field("texture", &RawImage::texture)
        .Field("uvRect", &RawImage::uvRect);
}

// ---- masks ----

void RectMask2D::Reflect(TypeBuilder<RectMask2D>& t) {
    t.Name("RectMask2D").Base<Component>().Field("padding", &RectMask2D::padding);
}

void Mask::Reflect(TypeBuilder<Mask>& t) {
    t.Name("Mask").Base<Component>().Field("showMaskGraphic", &Mask::showMaskGraphic);
}

}  // namespace engine::ui
