#include "engine/render/FrameBuffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/Asset.h"
#include "engine/FileWrite.h"
#include "engine/Text.h"

namespace engine {

static_assert(std::endian::native == std::endian::little,
              "pixels are packed as little-endian RGBA words");

namespace {

// Packed channel arithmetic: a word holds R, G, B, A from the low byte up;
// two channels are worked on at once in the 0x00FF00FF lanes.
constexpr uint32_t kLanes = 0x00FF00FF;

inline uint32_t Div255Lanes(uint32_t v) {
    v += 0x00800080;
    return ((v + ((v >> 8) & kLanes)) >> 8) & kLanes;
}

// Channel-wise a * b / 255.
inline uint32_t Multiply(uint32_t a, uint32_t b) {
    uint32_t rb =
        Div255Lanes((a & 0xFF) * (b & 0xFF) | (((a >> 16) & 0xFF) * ((b >> 16) & 0xFF)) << 16);
    uint32_t ga =
        Div255Lanes(((a >> 8) & 0xFF) * ((b >> 8) & 0xFF) | ((a >> 24) * (b >> 24)) << 16);
    return rb | (ga << 8);
}

inline uint32_t Blend(uint32_t d, uint32_t s) {
    uint32_t sa = s >> 24;
    if (sa == 255) return s;
    if (sa == 0) return d;
    uint32_t ia = 255 - sa;
    uint32_t rb = Div255Lanes((s & kLanes) * sa + (d & kLanes) * ia);
    // Alpha: sa * 255 + da * (255 - sa), so the source's alpha lane counts as 255.
    uint32_t sga = ((s >> 8) & 0xFF) | 0x00FF0000;
    uint32_t ga = Div255Lanes(sga * sa + ((d >> 8) & kLanes) * ia);
    return rb | (ga << 8);
}

// Bilinear mix of two words by f / 256.
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t f) {
    uint32_t g = 256 - f;
    uint32_t rb = (((a & kLanes) * g + (b & kLanes) * f) >> 8) & kLanes;
    uint32_t ga = ((((a >> 8) & kLanes) * g + ((b >> 8) & kLanes) * f) >> 8) & kLanes;
    return rb | (ga << 8);
}

inline uint8_t ToByte(float v) {
    if (!(v > 0)) return 0;  // also NaN
    return uint8_t(std::lround(std::min(v, 1.f) * 255.f));
}

inline uint32_t Pack(Color c) {
    return uint32_t(ToByte(c.r)) | uint32_t(ToByte(c.g)) << 8 | uint32_t(ToByte(c.b)) << 16 |
           uint32_t(ToByte(c.a)) << 24;
}

inline uint32_t Texel(const TextureView& t, int x, int y) {
    const uint8_t* p = t.pixels + ptrdiff_t(y) * t.stride;
    if (t.format == PixelFormat::Alpha8) return uint32_t(p[x]) << 24 | 0x00FFFFFF;
    uint32_t v;
    std::memcpy(&v, p + ptrdiff_t(x) * 4, 4);
    return v;
}

// Coordinates far outside any target are pinned before they become ints.
constexpr float kFar = 1 << 24;
inline float Pin(float v) {
    return std::isnan(v) ? 0.f : std::clamp(v, -kFar, kFar);
}
inline bool Finite(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
           std::isfinite(r.height);
}

// The pixel span [begin, end) whose centres lie in [lo, hi).
inline void Span(float lo, float hi, int& begin, int& end) {
    begin = int(std::ceil(Pin(lo) - 0.5f));
    end = int(std::ceil(Pin(hi) - 0.5f));
}

// Row kernels of bilinear drawing, four pixels at a time with SSE2 (in
// 16-bit lanes) where the machine has it; the same arithmetic as the scalar
// helpers above, so both give the same bytes.
#if defined(__SSE2__)

inline __m128i Div255x8(__m128i t) {
    t = _mm_add_epi16(t, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// (a * (256 - f) + b * f) / 256 per lane.
inline __m128i Lerp8(__m128i a, __m128i b, __m128i f) {
    __m128i g = _mm_sub_epi16(_mm_set1_epi16(256), f);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}

// Two pixels of source over two of destination, as Blend.
inline __m128i Blend8(__m128i s, __m128i d) {
    __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
    __m128i ia = _mm_sub_epi16(_mm_set1_epi16(255), a);
    const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
    // The source's alpha lane counts as 255: out alpha = a + d.alpha * (1 - a).
    __m128i s1 = _mm_or_si128(_mm_andnot_si128(alphaLanes, s),
                              _mm_and_si128(alphaLanes, _mm_set1_epi16(255)));
    return Div255x8(_mm_add_epi16(_mm_mullo_epi16(s1, a), _mm_mullo_epi16(d, ia)));
}

#endif

// out[i] = lerp(a[i], b[i], f) for `n` texels.
void MixRows(uint32_t* out, const uint8_t* a, const uint8_t* b, int n, uint32_t f) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i fv = _mm_set1_epi16(short(f));
    for (; i + 4 <= n; i += 4) {
        __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + ptrdiff_t(i) * 4));
        __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + ptrdiff_t(i) * 4));
        __m128i lo = Lerp8(_mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero), fv);
        __m128i hi = Lerp8(_mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero), fv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
#endif
    for (; i < n; ++i) {
        uint32_t x, y;
        std::memcpy(&x, a + ptrdiff_t(i) * 4, 4);
        std::memcpy(&y, b + ptrdiff_t(i) * 4, 4);
        out[i] = Lerp(x, y, f);
    }
}

// One output row of a stretched image: texels mixed across, tinted, blended.
void SampleRow(uint32_t* out, int n, const uint32_t* row, const int* cx0, const int* cx1,
               const int* cfx, uint32_t tint, bool tinted) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i tv = _mm_unpacklo_epi8(_mm_set1_epi32(int(tint)), zero);
    for (; i + 4 <= n; i += 4) {
        __m128i a = _mm_set_epi32(int(row[cx0[i + 3]]), int(row[cx0[i + 2]]), int(row[cx0[i + 1]]),
                                  int(row[cx0[i]]));
        __m128i b = _mm_set_epi32(int(row[cx1[i + 3]]), int(row[cx1[i + 2]]), int(row[cx1[i + 1]]),
                                  int(row[cx1[i]]));
        __m128i flo = _mm_set_epi16(short(cfx[i + 1]), short(cfx[i + 1]), short(cfx[i + 1]),
                                    short(cfx[i + 1]), short(cfx[i]), short(cfx[i]), short(cfx[i]),
                                    short(cfx[i]));
        __m128i fhi = _mm_set_epi16(short(cfx[i + 3]), short(cfx[i + 3]), short(cfx[i + 3]),
                                    short(cfx[i + 3]), short(cfx[i + 2]), short(cfx[i + 2]),
                                    short(cfx[i + 2]), short(cfx[i + 2]));
        __m128i slo = Lerp8(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), flo);
        __m128i shi = Lerp8(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), fhi);
        if (tinted) {
            slo = Div255x8(_mm_mullo_epi16(slo, tv));
            shi = Div255x8(_mm_mullo_epi16(shi, tv));
        }
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + i));
        __m128i rlo = Blend8(slo, _mm_unpacklo_epi8(d, zero));
        __m128i rhi = Blend8(shi, _mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(rlo, rhi));
    }
#endif
    for (; i < n; ++i) {
        uint32_t s = Lerp(row[cx0[i]], row[cx1[i]], uint32_t(cfx[i]));
        if (tinted) s = Multiply(s, tint);
        out[i] = Blend(out[i], s);
    }
}

}  // namespace

namespace {

// A view of RGBA8 pixels; empty when the sides or the size do not add up.
template <typename Bytes>
TextureView ViewOf(const Bytes& pixels, int width, int height) {
    TextureView v;
    if (width > 0 && height > 0 && pixels.size() >= size_t(width) * size_t(height) * 4) {
        v.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
        v.width = width;
        v.height = height;
        v.stride = width * 4;
    }
    return v;
}

}  // namespace

TextureView TextureView::Of(const Texture& texture) {
    return ViewOf(texture.pixels, texture.width, texture.height);
}

TextureView TextureView::Of(const Image& image) {
    return ViewOf(image.rgba, image.width, image.height);
}

namespace {

uint64_t NewSerial() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

}  // namespace

FrameBuffer::FrameBuffer(const FrameBuffer& o)
    : m_Width(o.m_Width),
      m_Height(o.m_Height),
      m_Pixels(o.m_Pixels),
      m_Data(o.m_Pixels.empty() ? o.m_Data : m_Pixels.data()),
      m_Area(o.m_Area),
      m_Serial(NewSerial()),
      m_Clips(o.m_Clips) {}

FrameBuffer::FrameBuffer(FrameBuffer&& o) noexcept
    : m_Width(o.m_Width),
      m_Height(o.m_Height),
      m_Pixels(std::move(o.m_Pixels)),
      m_Data(o.m_Data),
      m_Area(o.m_Area),
      m_Serial(o.m_Serial),
      m_Clips(std::move(o.m_Clips)) {
    o.m_Width = o.m_Height = 0;
    o.m_Data = nullptr;
    o.m_Area = {};
    o.m_Serial = 0;
}

FrameBuffer& FrameBuffer::operator=(const FrameBuffer& o) {
    if (this != &o) *this = FrameBuffer(o);
    return *this;
}

FrameBuffer& FrameBuffer::operator=(FrameBuffer&& o) noexcept {
    if (this == &o) return *this;
    m_Width = o.m_Width;
    m_Height = o.m_Height;
    m_Pixels = std::move(o.m_Pixels);
    m_Data = o.m_Data;
    m_Area = o.m_Area;
    m_Serial = o.m_Serial;
    m_Clips = std::move(o.m_Clips);
    o.m_Width = o.m_Height = 0;
    o.m_Data = nullptr;
    o.m_Area = {};
    o.m_Serial = 0;
    return *this;
}

FrameBuffer FrameBuffer::Band(FrameBuffer& frame, const IntRect& area) {
    FrameBuffer band;
    band.m_Width = frame.m_Width;
    band.m_Height = frame.m_Height;
    band.m_Data = frame.m_Data;
    band.m_Area = area.Intersect(frame.m_Area);
    band.m_Serial = frame.m_Serial;
    return band;
}

void FrameBuffer::Resize(int width, int height) {
    m_Width = std::max(0, width);
    m_Height = std::max(0, height);
    m_Pixels.assign(size_t(m_Width) * size_t(m_Height), 0);
    m_Data = m_Pixels.data();
    m_Area = {0, 0, m_Width, m_Height};
    m_Serial = NewSerial();
    m_Clips.clear();
}

uint32_t FrameBuffer::Pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_Width || y >= m_Height) return 0;
    return m_Data[size_t(y) * size_t(m_Width) + size_t(x)];
}

Color FrameBuffer::PixelColor(int x, int y) const {
    uint32_t p = Pixel(x, y);
    return {float(p & 0xFF) / 255.f, float((p >> 8) & 0xFF) / 255.f,
            float((p >> 16) & 0xFF) / 255.f, float(p >> 24) / 255.f};
}

IntRect FrameBuffer::Clip() const {
    return m_Clips.empty() ? m_Area : m_Clips.back().Intersect(m_Area);
}

void FrameBuffer::PushClip(const IntRect& r) {
    m_Clips.push_back(r.Intersect(Clip()));
}

void FrameBuffer::PopClip() {
    if (!m_Clips.empty()) m_Clips.pop_back();
}

void FrameBuffer::Clear(Color c) {
    IntRect clip = Clip();
    uint32_t v = Pack(c);
    for (int y = clip.y; y < clip.y + clip.height; ++y) {
        uint32_t* row = &m_Data[size_t(y) * size_t(m_Width)];
        std::fill(row + clip.x, row + clip.x + clip.width, v);
    }
}

void FrameBuffer::FillRect(const Rect& r, Color c) {
    if (!Finite(r)) return;
    IntRect clip = Clip();
    int x0, x1, y0, y1;
    Span(r.x, r.xMax(), x0, x1);
    Span(r.y, r.yMax(), y0, y1);
    IntRect area = IntRect{x0, y0, x1 - x0, y1 - y0}.Intersect(clip);
    if (area.Empty()) return;
    uint32_t s = Pack(c);
    if ((s >> 24) == 0) return;
    // One colour: its share of each pixel is worked out once.
    const uint32_t sa = s >> 24, ia = 255 - sa;
    const uint32_t srb = (s & kLanes) * sa, sga = ((((s >> 8) & 0xFF) | 0x00FF0000)) * sa;
    for (int y = area.y; y < area.y + area.height; ++y) {
        uint32_t* row = &m_Data[size_t(y) * size_t(m_Width)] + area.x;
        if (sa == 255) {
            std::fill(row, row + area.width, s);
            continue;
        }
        for (int x = 0; x < area.width; ++x) {
            uint32_t d = row[x];
            row[x] = Div255Lanes(srb + (d & kLanes) * ia) |
                     Div255Lanes(sga + ((d >> 8) & kLanes) * ia) << 8;
        }
    }
}

void FrameBuffer::DrawImage(const Rect& dst, const TextureView& tex, const Rect& uv, Color tint) {
    if (!tex.Valid() || !Finite(dst) || !Finite(uv) || dst.width <= 0 || dst.height <= 0) return;
    IntRect clip = Clip();
    int x0, x1, y0, y1;
    Span(dst.x, dst.xMax(), x0, x1);
    Span(dst.y, dst.yMax(), y0, y1);
    IntRect area = IntRect{x0, y0, x1 - x0, y1 - y0}.Intersect(clip);
    if (area.Empty()) return;
    uint32_t t = Pack(tint);
    if ((t >> 24) == 0) return;
    bool tinted = t != 0xFFFFFFFFu;

    // Texel bounds of the part drawn: sampling is clamped inside it.
    float tw = float(tex.width), th = float(tex.height);
    float u0 = uv.x * tw, v0 = uv.y * th, uw = uv.width * tw, vh = uv.height * th;
    int minX = std::clamp(int(std::floor(Pin(std::min(u0, u0 + uw)))), 0, tex.width - 1);
    int maxX = std::clamp(int(std::ceil(Pin(std::max(u0, u0 + uw)))) - 1, minX, tex.width - 1);
    int minY = std::clamp(int(std::floor(Pin(std::min(v0, v0 + vh)))), 0, tex.height - 1);
    int maxY = std::clamp(int(std::ceil(Pin(std::max(v0, v0 + vh)))) - 1, minY, tex.height - 1);
    float sx = uw / dst.width, sy = vh / dst.height;
    // Drawn 1:1 on whole pixels: every sample falls on a texel centre.
    bool exact = std::abs(sx - 1) < 1e-4f && std::abs(sy - 1) < 1e-4f &&
                 std::abs(dst.x - std::round(dst.x)) < 1e-3f &&
                 std::abs(dst.y - std::round(dst.y)) < 1e-3f &&
                 std::abs(u0 - std::round(u0)) < 1e-3f && std::abs(v0 - std::round(v0)) < 1e-3f;
    bool bilinear = tex.filter == TextureFilter::Bilinear && !exact;

    // Per column: the texel pair and weight (bilinear) or the texel.
    m_ColX0.resize(size_t(area.width));
    m_ColX1.resize(size_t(area.width));
    m_ColFx.resize(size_t(area.width));
    for (int i = 0; i < area.width; ++i) {
        float u = Pin(u0 + (float(area.x + i) + 0.5f - dst.x) * sx);
        if (bilinear) {
            float f = u - 0.5f;
            int a = int(std::floor(f));
            int w = int((f - float(a)) * 256.f);
            m_ColX0[size_t(i)] = std::clamp(a, minX, maxX);
            m_ColX1[size_t(i)] = std::clamp(a + 1, minX, maxX);
            m_ColFx[size_t(i)] = w;
        } else {
            m_ColX0[size_t(i)] = std::clamp(int(std::floor(u)), minX, maxX);
        }
    }
    int colMin = bilinear ? m_ColX0.front() : 0, colMax = bilinear ? m_ColX1.back() : 0;
    if (bilinear) {
        for (int i = 0; i < area.width; ++i) {
            colMin = std::min(colMin, m_ColX0[size_t(i)]);
            colMax = std::max(colMax, m_ColX1[size_t(i)]);
        }
        m_Row.resize(size_t(colMax - colMin) + 1);
        for (int i = 0; i < area.width; ++i) {
            m_ColX0[size_t(i)] -= colMin;
            m_ColX1[size_t(i)] -= colMin;
        }
    }
    const int* cx0 = m_ColX0.data();
    const int* cx1 = m_ColX1.data();
    const int* cfx = m_ColFx.data();
    const bool alpha8 = tex.format == PixelFormat::Alpha8;

    for (int y = area.y; y < area.y + area.height; ++y) {
        uint32_t* out = &m_Data[size_t(y) * size_t(m_Width)] + area.x;
        float v = Pin(v0 + (float(y) + 0.5f - dst.y) * sy);
        if (!bilinear) {
            int ty = std::clamp(int(std::floor(v)), minY, maxY);
            const uint8_t* row = tex.pixels + ptrdiff_t(ty) * tex.stride;
            if (alpha8) {
                for (int i = 0; i < area.width; ++i) {
                    uint32_t a = row[cx0[i]];
                    if (a == 0) continue;
                    uint32_t s = Multiply(a << 24 | 0x00FFFFFF, t);
                    out[i] = Blend(out[i], s);
                }
            } else if (!tinted) {
                for (int i = 0; i < area.width; ++i) {
                    uint32_t s;
                    std::memcpy(&s, row + ptrdiff_t(cx0[i]) * 4, 4);
                    out[i] = Blend(out[i], s);
                }
            } else {
                for (int i = 0; i < area.width; ++i) {
                    uint32_t s;
                    std::memcpy(&s, row + ptrdiff_t(cx0[i]) * 4, 4);
                    out[i] = Blend(out[i], Multiply(s, t));
                }
            }
            continue;
        }
        float f = v - 0.5f;
        int a = int(std::floor(f));
        uint32_t fy = uint32_t((f - float(a)) * 256.f);
        int ty0 = std::clamp(a, minY, maxY), ty1 = std::clamp(a + 1, minY, maxY);
        // The two source rows mixed once per texel, then across per pixel.
        uint32_t* row = m_Row.data();
        const int cols = colMax - colMin + 1;
        if (alpha8) {
            for (int x = colMin; x <= colMax; ++x)
                row[x - colMin] = Lerp(Texel(tex, x, ty0), Texel(tex, x, ty1), fy);
        } else if (fy != 0 && ty0 != ty1) {
            MixRows(row, tex.pixels + ptrdiff_t(ty0) * tex.stride + ptrdiff_t(colMin) * 4,
                    tex.pixels + ptrdiff_t(ty1) * tex.stride + ptrdiff_t(colMin) * 4, cols, fy);
        } else {
            std::memcpy(row, tex.pixels + ptrdiff_t(ty0) * tex.stride + ptrdiff_t(colMin) * 4,
                        size_t(cols) * 4);
        }
        // Columns are relative to colMin.
        SampleRow(out, area.width, row, cx0, cx1, cfx, t, tinted);
    }
}

void FrameBuffer::DrawCoverage(const uint8_t* coverage, int stride, int sx, int sy, int w, int h,
                               int dx, int dy, Color c) {
    IntRect area = IntRect{dx, dy, w, h}.Intersect(Clip());
    if (area.Empty() || !coverage) return;
    uint32_t s = Pack(c);
    uint32_t ca = s >> 24;
    if (ca == 0) return;
    uint32_t rgb = s & 0x00FFFFFF;
    for (int y = area.y; y < area.y + area.height; ++y) {
        const uint8_t* src = coverage + ptrdiff_t(sy + y - dy) * stride + (sx + area.x - dx);
        uint32_t* out = &m_Data[size_t(y) * size_t(m_Width)] + area.x;
        for (int i = 0; i < area.width; ++i) {
            uint32_t a = src[i];
            if (a == 0) continue;
            if (ca != 255) a = (a * ca + 127) / 255;
            out[i] = Blend(out[i], rgb | a << 24);
        }
    }
}

void FrameBuffer::DrawTriangles(const Vertex* vertices, size_t vertexCount, const uint32_t* indices,
                                size_t indexCount, const TextureView* texture) {
    if (texture && !texture->Valid()) return;
    for (size_t i = 0; i + 2 < indexCount; i += 3) {
        uint32_t a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount) continue;
        DrawTriangle(vertices[a], vertices[b], vertices[c], texture);
    }
}

void FrameBuffer::DrawTriangle(const Vertex& va, const Vertex& vb, const Vertex& vc,
                               const TextureView* tex) {
    const Vertex* p[3] = {&va, &vb, &vc};
    auto cross = [](Vector2 a, Vector2 b, Vector2 c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    float area = cross(p[0]->position, p[1]->position, p[2]->position);
    if (!(std::abs(area) >= 1e-6f)) return;  // also NaN
    if (area < 0) {
        std::swap(p[1], p[2]);
        area = -area;
    }
    Vector2 q0 = p[0]->position, q1 = p[1]->position, q2 = p[2]->position;
    for (const Vector2& q : {q0, q1, q2})
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || std::abs(q.x) > kFar ||
            std::abs(q.y) > kFar)
            return;
    IntRect clip = Clip();
    int bx0 = std::max(clip.x, int(std::floor(std::min({q0.x, q1.x, q2.x}))));
    int by0 = std::max(clip.y, int(std::floor(std::min({q0.y, q1.y, q2.y}))));
    int bx1 = std::min(clip.x + clip.width, int(std::ceil(std::max({q0.x, q1.x, q2.x}))) + 1);
    int by1 = std::min(clip.y + clip.height, int(std::ceil(std::max({q0.y, q1.y, q2.y}))) + 1);
    if (bx0 >= bx1 || by0 >= by1) return;

    // Edge functions (positive inside, y down, clockwise on screen); the
    // top-left rule keeps pixels on a shared edge in exactly one triangle.
    struct Edge {
        float a, b, c;
        bool inclusive;
    } e[3];
    const Vector2 q[3] = {q0, q1, q2};
    for (int k = 0; k < 3; ++k) {
        Vector2 s = q[(k + 1) % 3], t = q[(k + 2) % 3];
        e[k].a = -(t.y - s.y);
        e[k].b = t.x - s.x;
        e[k].c = -(e[k].a * s.x + e[k].b * s.y);
        bool top = std::abs(t.y - s.y) < 1e-9f && t.x < s.x;
        bool left = t.y < s.y;
        e[k].inclusive = top || left;
    }
    uint32_t colors[3];
    for (int k = 0; k < 3; ++k) colors[k] = Pack(p[k]->color);
    bool flat = colors[0] == colors[1] && colors[1] == colors[2];
    float inv = 1.f / area;
    const bool bilinear = tex && tex->filter == TextureFilter::Bilinear;

    for (int y = by0; y < by1; ++y) {
        float py = float(y) + 0.5f;
        uint32_t* out = &m_Data[size_t(y) * size_t(m_Width)];
        for (int x = bx0; x < bx1; ++x) {
            float px = float(x) + 0.5f;
            float w[3];
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k) {
                w[k] = e[k].a * px + e[k].b * py + e[k].c;
                inside = w[k] > 0 || (w[k] == 0 && e[k].inclusive);
            }
            if (!inside) continue;
            float l0 = w[0] * inv, l1 = w[1] * inv, l2 = w[2] * inv;
            uint32_t col = colors[0];
            if (!flat) {
                Color c{l0 * p[0]->color.r + l1 * p[1]->color.r + l2 * p[2]->color.r,
                        l0 * p[0]->color.g + l1 * p[1]->color.g + l2 * p[2]->color.g,
                        l0 * p[0]->color.b + l1 * p[1]->color.b + l2 * p[2]->color.b,
                        l0 * p[0]->color.a + l1 * p[1]->color.a + l2 * p[2]->color.a};
                col = Pack(c);
            }
            uint32_t s = col;
            if (tex) {
                float u =
                    Pin((l0 * p[0]->uv.x + l1 * p[1]->uv.x + l2 * p[2]->uv.x) * float(tex->width));
                float v =
                    Pin((l0 * p[0]->uv.y + l1 * p[1]->uv.y + l2 * p[2]->uv.y) * float(tex->height));
                uint32_t texel;
                if (bilinear) {
                    float fu = u - 0.5f, fv = v - 0.5f;
                    int iu = int(std::floor(fu)), iv = int(std::floor(fv));
                    uint32_t wu = uint32_t((fu - float(iu)) * 256.f);
                    uint32_t wv = uint32_t((fv - float(iv)) * 256.f);
                    int u0 = std::clamp(iu, 0, tex->width - 1),
                        u1 = std::clamp(iu + 1, 0, tex->width - 1);
                    int v0 = std::clamp(iv, 0, tex->height - 1),
                        v1 = std::clamp(iv + 1, 0, tex->height - 1);
                    texel = Lerp(Lerp(Texel(*tex, u0, v0), Texel(*tex, u1, v0), wu),
                                 Lerp(Texel(*tex, u0, v1), Texel(*tex, u1, v1), wu), wv);
                } else {
                    texel = Texel(*tex, std::clamp(int(std::floor(u)), 0, tex->width - 1),
                                  std::clamp(int(std::floor(v)), 0, tex->height - 1));
                }
                s = Multiply(texel, col);
            }
            out[x] = Blend(out[x], s);
        }
    }
}

Image FrameBuffer::ToImage() const {
    Image image;
    image.width = m_Width;
    image.height = m_Height;
    image.rgba.assign(reinterpret_cast<const char*>(m_Data),
                      size_t(m_Width) * size_t(m_Height) * 4);
    return image;
}

bool FrameBuffer::WriteFile(const std::string& path, std::string& error) const {
    try {
        const std::string ext = ToLowerAscii(std::filesystem::path(path).extension().string());
        ReplaceFileAtomically(
            path, ext == ".jpg" || ext == ".jpeg" ? EncodeJpeg(ToImage()) : EncodePng(ToImage()));
    } catch (const FileWriteError& e) {
        error = "cannot write " + path + ": " + e.Reason();
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    return true;
}

}  // namespace engine
