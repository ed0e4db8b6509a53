#pragma once
// Drawable UI elements. A graphic has a colour (with alpha), a tint that
// widgets set at run time (colour transitions, a toggle's check mark; not
// saved), a raycast-target flag (whether pointer hit tests see it) and a
// maskable flag (whether masks above it clip it). It never draws itself: it
// emits primitives (rectangles, triangles, glyph runs) into a draw list,
// which a renderer draws.
#include <optional>
#include <string>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/Layout.h"
#include "engine/ui/TextMeasure.h"
#include "engine/ui/UIEnums.h"

namespace engine {
class DrawList;
}

namespace engine::ui {

class Canvas;

// What a graphic emits its primitives with (Graphics::BuildDrawList fills it).
struct DrawContext {
    DrawList& list;
    Node* node = nullptr;  // the graphic's node (null for a graphic emitted on its own)
    Rect rect;             // the graphic's rectangle in screen pixels, y up
    float screenHeight = 0;
    float scale = 1;  // screen pixels per canvas unit here (font sizes, slice borders)
    Color color;      // the graphic's colour x tint; its groups' alpha is the list's
    // A rectangle of screen pixels (y up) in the list's pixels (y down from the top).
    Rect ToList(const Rect& r) const {
        return {r.x, screenHeight - r.y - r.height, r.width, r.height};
    }
};

class Graphic : public Component, public LayoutElement {
public:
    Color color = Color::white();
    bool raycastTarget = true;
    bool maskable = true;

    // Run-time colour multiplier (widget transitions); white by default.
    const Color& GetTint() const { return m_Tint; }
    void SetTint(const Color& tint) { m_Tint = tint; }
    // colour x tint, the colour the graphic shows (before group alpha).
    Color DrawColor() const;
    float GetAlpha() const { return color.a; }
    void SetAlpha(float a) { color.a = a; }

    // The canvas it draws on (the nearest one above), or null.
    Canvas* GetCanvas() const;
    // Whether a point on the screen hits it, given that it lies in its
    // rectangle (images may refine this by alpha).
    virtual bool RaycastRefine(const Vector2& screenPoint) const;
    // Sizes the rectangle to the content's natural size (images).
    virtual void SetNativeSize() {}
    Vector2 PreferredLayoutSize(float) const override { return {0, 0}; }
    // Adds what the graphic shows to `draw.list` (a plain graphic shows nothing).
    virtual void Emit(const DrawContext& draw) const;

    static void Reflect(TypeBuilder<Graphic>& t);

private:
    Color m_Tint = Color::white();
};

// A label.
class Text : public Graphic {
public:
    std::string text;
    std::string font = "Arial";
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    float lineSpacing = 1;
    bool supportRichText = true;

    // The input field showing its text here (set by the field), for the caret.
    Ref<Component> editor;

    TextStyle Style() const;
    // The size the text takes laid out at its own width (wrapping), or unbounded.
    float PreferredWidth() const;
    float PreferredHeight() const;
    Vector2 PreferredLayoutSize(float width) const override;
    // The text laid out by the text engine as glyphs of its atlas; a focused
    // input field's label shows its selection and caret too.
    void Emit(const DrawContext& draw) const override;

    static void Reflect(TypeBuilder<Text>& t);
};

// A sprite, stretched, nine-sliced, tiled or partly filled.
class Image : public Graphic {
public:
    Ref<Sprite> sprite;
    ImageType type = ImageType::Simple;
    bool preserveAspect = false;
    bool fillCenter = true;
    FillMethod fillMethod = FillMethod::Radial360;
    float fillAmount = 1;  // 0 to 1
    bool fillClockwise = true;
    int fillOrigin = 0;
    // Hit tests ignore pixels whose alpha is below this (0: the whole rectangle).
    float alphaHitTestMinimumThreshold = 0;

    // Drawn instead of `sprite` while set (sprite-swap transitions).
    Ref<Sprite> overrideSprite;
    Sprite* ActiveSprite() const;

    // Out-of-range amounts are clamped to 0..1 with a warning; NaN is refused.
    void SetFillAmount(float amount);
    void SetNativeSize() override;
    bool RaycastRefine(const Vector2& screenPoint) const override;
    Vector2 PreferredLayoutSize(float width) const override;
    // The sprite's size in canvas units.
    Vector2 SpriteSize() const;
    // The sprite's part of its texture, tinted with the colour: stretched,
    // sliced, tiled or filled (a plain quad without a sprite); the checker of
    // TextureCache when its texture cannot be drawn.
    void Emit(const DrawContext& draw) const override;

    static void Reflect(TypeBuilder<Image>& t);
};

// A texture (or a part of it) without a sprite.
class RawImage : public Graphic {
public:
    Ref<Texture> texture;
    Rect uvRect{0, 0, 1, 1};  // normalised, origin at the bottom-left of the texture

    void SetNativeSize() override;
    Vector2 PreferredLayoutSize(float width) const override;
    void Emit(const DrawContext& draw) const override;

    static void Reflect(TypeBuilder<RawImage>& t);
};

// Clips maskable graphics below it to its rectangle.
class RectMask2D : public Component {
public:
    Vector4 padding;  // left, bottom, right, top, in canvas units, shrinking the clip

    static void Reflect(TypeBuilder<RectMask2D>& t);
};

// Clips maskable graphics below it to its rectangle (the clip is the
// rectangle, not the graphic's shape); the node's own graphic shows only with
// showMaskGraphic.
class Mask : public Component {
public:
    bool showMaskGraphic = true;

    static void Reflect(TypeBuilder<Mask>& t);
};

// Clamps `v` to 0..1 for `what`, warning when it was outside ("Image.fillAmount").
float ClampUnit(float v, const char* what);

}  // namespace engine::ui
