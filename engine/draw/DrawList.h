#pragma once
// What a frame shows, as primitives in drawing order: rectangles (flat or
// textured), triangles with texture coordinates, runs of glyphs from the glyph
// atlas, and the clip and group alpha they are drawn in (pushed and popped).
// Whoever draws (the UI's widgets, the error overlay) adds primitives; a
// renderer (the software raster, SDL's geometry) draws them in order and knows
// nothing of what made them.
//
// Coordinates are pixels with the origin at the top-left corner, y down; a
// pixel is covered when its centre is inside. Texture coordinates are 0..1
// from the texture's top-left corner (rows as Texture::pixels stores them).
// Colours are straight RGBA, multiplied with what is sampled, blended over
// what lies below: rgb = src * a + dst * (1 - a), alpha = a + dst.alpha * (1 - a).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/Math.h"

namespace engine {

class GlyphAtlas;
class Texture;
struct TextLayout;

// Whole pixels: x, y of the top-left corner, width and height.
struct IntRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const IntRect&, const IntRect&) = default;
    bool Empty() const { return width <= 0 || height <= 0; }
    IntRect Intersect(const IntRect& o) const {
        int x0 = x > o.x ? x : o.x, y0 = y > o.y ? y : o.y;
        int x1 = x + width < o.x + o.width ? x + width : o.x + o.width;
        int y1 = y + height < o.y + o.height ? y + height : o.y + o.height;
        return {x0, y0, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
    }
};

// The pixels whose centres lie in `r` (NaN and far-off edges pinned).
IntRect PixelRect(const Rect& r);

enum class TextureFilter : uint8_t { Bilinear, Nearest };

// A corner of a triangle: position in pixels, texture coordinates and colour
// (multiplied with the texture).
struct Vertex {
    Vector2 position;
    Vector2 uv;
    Color color = Color::white();
};

// One glyph, drawn 1:1: the width x height block of coverage at (u, v) of the
// atlas page `page`, its top-left corner at (x, y), in `color`.
struct DrawGlyph {
    int x = 0, y = 0, width = 0, height = 0;
    int page = 0;
    int u = 0, v = 0;
    Color color;
};

enum class DrawOp : uint8_t {
    Rect,       // `rect` in `color`, or the `uv` part of `texture` stretched over it
    Triangles,  // index triples [first, first + count) of Indices() into Vertices()
    Glyphs,     // Glyphs() [first, first + count) of `atlas`, each colour times `color`
    PushClip,   // from here to its pop, only inside `rect` (and the clip around it)
    PopClip,
    PushAlpha,  // from here to its pop, every alpha times `alpha` (and the alpha around it)
    PopAlpha,
};

struct DrawCommand {
    DrawOp op = DrawOp::Rect;
    TextureFilter filter = TextureFilter::Bilinear;
    const Texture* texture = nullptr;           // Rect, Triangles: null draws flat colour
    Rect rect;                                  // Rect, PushClip
    Rect uv;                                    // Rect: bilinear sampling stays inside this part
    Color color;                                // Rect: the colour; Glyphs: the tint
    float alpha = 1;                            // PushAlpha
    uint32_t first = 0, count = 0;              // Triangles: indices; Glyphs: glyphs
    uint32_t firstVertex = 0, vertexCount = 0;  // Triangles: the vertices they name
    const GlyphAtlas* atlas = nullptr;          // Glyphs
    uint64_t generation = 0;  // Glyphs: the atlas's generation the positions belong to
};

class DrawList {
public:
    // Empties the list (its buffers keep their room).
    void Clear();
    bool Empty() const { return m_Commands.empty(); }

    void AddRect(const Rect& rect, Color color);
    // `uv` is the part of `texture` drawn, stretched over `rect`.
    void AddImage(const Rect& rect, const Texture& texture, const Rect& uv, Color color,
                  TextureFilter filter = TextureFilter::Bilinear);
    // Triangles by index triples into `vertices` (0 is its first vertex);
    // untextured when `texture` is null. Triples naming no vertex are left out.
    void AddTriangles(std::span<const Vertex> vertices, std::span<const uint32_t> indices,
                      const Texture* texture, TextureFilter filter = TextureFilter::Bilinear);
    // Glyphs whose positions belong to `generation` of `atlas`; a renderer
    // draws nothing of them once the atlas has started over.
    void AddGlyphs(const GlyphAtlas& atlas, uint64_t generation, std::span<const DrawGlyph> glyphs,
                   Color tint);

    // Clip and group alpha: each push holds until its pop; a pop without its
    // push is ignored.
    void PushClip(const Rect& rect);
    void PopClip();
    void PushAlpha(float alpha);
    void PopAlpha();
    // Pushes not popped yet.
    int ClipDepth() const { return m_ClipDepth; }
    int AlphaDepth() const { return m_AlphaDepth; }
    // Pops what was pushed after the depths given.
    void PopTo(int clipDepth, int alphaDepth);

    // How far the list reaches, to go back to with Truncate (and its depths).
    struct Mark {
        size_t commands = 0, vertices = 0, indices = 0, glyphs = 0;
        int clipDepth = 0, alphaDepth = 0;
    };
    Mark GetMark() const;
    void Truncate(const Mark& mark);

    const std::vector<DrawCommand>& Commands() const { return m_Commands; }
    const std::vector<Vertex>& Vertices() const { return m_Vertices; }
    const std::vector<uint32_t>& Indices() const { return m_Indices; }  // into Vertices()
    const std::vector<DrawGlyph>& Glyphs() const { return m_Glyphs; }

private:
    std::vector<DrawCommand> m_Commands;
    std::vector<Vertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
    std::vector<DrawGlyph> m_Glyphs;
    int m_ClipDepth = 0, m_AlphaDepth = 0;
};

// Adds the glyphs of `layout` with its rectangle's top-left corner at `origin`
// (rounded to whole pixels so glyphs stay sharp), each colour times `tint`.
// False, adding nothing, when the layout belongs to an older generation of
// the atlas (lay it out again).
bool AddText(DrawList& list, const TextLayout& layout, const GlyphAtlas& atlas, Vector2 origin,
             Color tint = Color::white());

// Whether a texture's pixels can be sampled (they match its size).
bool CanSample(const Texture& texture);

// Every pixel a drawing command of `list` may change, before its clip: empty
// for clip and alpha commands and for glyphs of an atlas that started over.
IntRect DrawBounds(const DrawList& list, const DrawCommand& command);

// The union of two rectangles' bounds (an empty one adds nothing).
IntRect Union(const IntRect& a, const IntRect& b);

// The clip and alpha a list's commands are drawn in, followed command by
// command: renderers feed it every command and draw the drawing ones in the
// state it holds then.
class DrawState {
public:
    // Starts over for a target of `bounds` (unclipped, alpha 1).
    void Reset(const IntRect& bounds);
    // Takes a clip or alpha command (true), or leaves a drawing one (false).
    bool Apply(const DrawCommand& command);
    const IntRect& Clip() const { return m_Clips.back(); }
    float Alpha() const { return m_Alphas.back(); }
    bool Clipped() const { return m_Clips.size() > 1; }

private:
    std::vector<IntRect> m_Clips{IntRect{}};
    std::vector<float> m_Alphas{1.f};
};

}  // namespace engine
