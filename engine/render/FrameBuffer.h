#pragma once
// The software raster target: an RGBA8 picture (rows top to bottom, y down)
// that rectangles, images, glyph coverage and textured triangles are drawn
// into, alpha-blended, inside a clip rectangle. It backs off-screen frames,
// screenshots and the window when drawing in software.
//
// Blending is straight alpha, as SDL's blend mode: rgb = src * a + dst * (1 - a),
// alpha = a + dst.alpha * (1 - a). A pixel is covered when its centre is inside.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/draw/DrawList.h"

namespace engine {

class Texture;

enum class PixelFormat { RGBA8, Alpha8 };

// Pixels to sample from, owned by someone else. Alpha8 is coverage: it is
// drawn in the tint's colour.
struct TextureView {
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int stride = 0;  // bytes per row
    PixelFormat format = PixelFormat::RGBA8;
    TextureFilter filter = TextureFilter::Bilinear;

    static TextureView Of(const Texture& texture);
    static TextureView Of(const Image& image);
    bool Valid() const { return pixels && width > 0 && height > 0; }
};

class FrameBuffer {
public:
    FrameBuffer() = default;
    FrameBuffer(int width, int height) { Resize(width, height); }
    FrameBuffer(const FrameBuffer& other);
    FrameBuffer(FrameBuffer&& other) noexcept;
    FrameBuffer& operator=(const FrameBuffer& other);
    FrameBuffer& operator=(FrameBuffer&& other) noexcept;

    // A band of `frame`: it draws into the frame's pixels, but only inside
    // `area` (its clips stay within it), with clips and scratch room of its
    // own, so that disjoint bands of one frame can be drawn on several threads
    // at once. `frame` must outlive the band and keep its size meanwhile.
    static FrameBuffer Band(FrameBuffer& frame, const IntRect& area);

    // New size, cleared to transparent black; the clip is reset (a band
    // becomes a picture of its own).
    void Resize(int width, int height);
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    // Tells pictures apart: a new one for every Resize and copy (moves keep it).
    uint64_t Serial() const { return m_Serial; }
    // RGBA8 bytes, Width() * 4 per row.
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(m_Data); }
    // Red, green, blue, alpha of one pixel (0 outside).
    uint32_t Pixel(int x, int y) const;
    Color PixelColor(int x, int y) const;

    // Fills the clip rectangle with `c`, no blending.
    void Clear(Color c);

    // Clipping: each push narrows the clip to its intersection with the
    // current one (nested masks); pop restores the previous clip. With no
    // clip pushed the clip is the whole picture (a band's area).
    void PushClip(const IntRect& r);
    void PopClip();
    IntRect Clip() const;
    size_t ClipDepth() const { return m_Clips.size(); }

    void FillRect(const Rect& r, Color c);
    // `uv` is the part of the texture to draw (0..1, v down), stretched over
    // `dst`; bilinear sampling stays inside that part.
    void DrawImage(const Rect& dst, const TextureView& texture, const Rect& uv,
                   Color tint = Color::white());
    // Coverage drawn 1:1 in `c` (glyphs): the w x h block at (sx, sy) of a
    // coverage map, with its top-left corner at (dx, dy).
    void DrawCoverage(const uint8_t* coverage, int stride, int sx, int sy, int w, int h, int dx,
                      int dy, Color c);
    // Triangles given by index triples into `vertices`; untextured when
    // `texture` is null. Shared edges are drawn once.
    void DrawTriangles(const Vertex* vertices, size_t vertexCount, const uint32_t* indices,
                       size_t indexCount, const TextureView* texture = nullptr);

    Image ToImage() const;
    // Writes a PNG (or a JPEG for ".jpg"/".jpeg") through engine::AtomicFile
    // (nothing but a regular file or a link to one is replaced). False with
    // `error` set ("cannot write PATH: REASON").
    bool WriteFile(const std::string& path, std::string& error) const;

private:
    void DrawTriangle(const Vertex& a, const Vertex& b, const Vertex& c, const TextureView* tex);

    int m_Width = 0, m_Height = 0;
    std::vector<uint32_t> m_Pixels;  // empty for a band
    uint32_t* m_Data = nullptr;      // m_Pixels, or the pixels of the frame a band is of
    IntRect m_Area;                  // what may be drawn: all of it, or a band's area
    uint64_t m_Serial = 0;
    std::vector<IntRect> m_Clips;
    std::vector<int> m_ColX0, m_ColX1, m_ColFx;  // per-column sampling scratch
    std::vector<uint32_t> m_Row;                 // source rows mixed for one output row
};

}  // namespace engine
