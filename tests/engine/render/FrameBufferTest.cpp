/*
 * Checks the software frame buffer by drawing small shapes and reading single pixels back as
 * bytes. The tests cover blending, clipping, image sampling, triangles, writing to a PNG file, and
 * numbers that are not finite or far too large. Most expected values are exact, so a change in
 * rounding or in which pixels a shape covers will show up here. At unpacks a pixel for comparison,
 * and Checker supplies a tiny texture whose four texels can be told apart.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>

#include "engine/Image.h"
#include "engine/render/FrameBuffer.h"
#include "support/TempDir.h"

namespace {

using engine::Color;
using engine::FrameBuffer;
using engine::IntRect;
using engine::Rect;

// Bytes of one pixel, for readable failures.
struct Rgba {
    // Held as int and not as bytes, since a stream would print bytes as characters.
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
    // Found by the test library through the argument type and used when a comparison fails.
    friend std::ostream& operator<<(std::ostream& o, const Rgba& p) {
        return o << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")";
    }
};
Rgba At(const FrameBuffer& fb, int x, int y) {
    // Red is in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF. The last
    // shift needs no mask because nothing lies above alpha.
    uint32_t p = fb.Pixel(x, y);
    return {int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF), int(p >> 24)};
}

// A 2x2 texture: red, green / blue, white (half transparent).
engine::Image Checker() {
    // Four bytes for each of the 2 x 2 pixels make 16. Rows run from top to bottom.
    engine::Image img{2, 2, std::string(16, '\0')};
    const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    for (int i = 0; i < 16; ++i) img.rgba[size_t(i)] = char(px[i]);
    return img;
}

}  // namespace

TEST(FrameBuffer, BlendsStraightAlphaLikeSdl) {
    FrameBuffer fb(4, 1);
    fb.Clear({0, 0, 1, 1});
    fb.FillRect({0, 0, 1, 1}, {1, 0, 0, 0.5f});  // half red over blue
    fb.FillRect({1, 0, 1, 1}, {1, 0, 0, 1});     // opaque replaces
    fb.FillRect({2, 0, 1, 1}, {1, 0, 0, 0});     // transparent leaves it
    // Half alpha becomes 128 of 255, so red is 255 * 128 / 255 = 128 and the blue beneath keeps
    // the other 127.
    EXPECT_EQ(At(fb, 0, 0), (Rgba{128, 0, 127, 255}));
    EXPECT_EQ(At(fb, 1, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(fb, 2, 0), (Rgba{0, 0, 255, 255}));

    // Over a transparent target alpha accumulates: a + d * (1 - a).
    FrameBuffer clear(1, 1);
    clear.FillRect({0, 0, 1, 1}, {1, 1, 1, 0.5f});
    clear.FillRect({0, 0, 1, 1}, {1, 1, 1, 0.5f});
    // The first fill leaves 128. The second adds 128 * 127 / 255, about 63.75, which rounds to
    // 192.
    EXPECT_EQ(At(clear, 0, 0).a, 192);
}

TEST(FrameBuffer, ClipsNestAndCoverPixelCentres) {
    FrameBuffer fb(10, 10);
    fb.Clear(Color::black());
    fb.PushClip({2, 2, 6, 6});
    fb.PushClip({5, 0, 10, 10});  // narrows to x 5..7, y 2..7
    // The intersection of x 2..7 with 5..14 and of y 2..7 with 0..9 starts at (5, 2) and is 3 wide
    // and 6 high.
    EXPECT_EQ(fb.Clip(), (IntRect{5, 2, 3, 6}));
    fb.FillRect({0, 0, 10, 10}, Color::white());
    fb.PopClip();
    // The outer clip is still in force and starts at x 2, so this fill must leave no trace. The
    // loop below would see a stray one, as red has 255 in the channel it reads.
    fb.FillRect({0.4f, 8.6f, 1.2f, 1}, Color::red());  // centres of pixels 0 and 1 only, row 9
    fb.PopClip();
    fb.PopClip();  // one too many is harmless
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool white = x >= 5 && x < 8 && y >= 2 && y < 8;
            EXPECT_EQ(At(fb, x, y).r, white ? 255 : 0) << x << "," << y;
        }
    // The same rectangle again, now without a clip. It spans x 0.4 to 1.6 and y 8.6 to 9.6.
    fb.FillRect({0.4f, 8.6f, 1.2f, 1}, Color::red());
    EXPECT_EQ(At(fb, 0, 9), (Rgba{255, 0, 0, 255}));
    // The centre of row 8 is at 8.5, just above the top edge at 8.6, so the row stays black.
    EXPECT_EQ(At(fb, 1, 8), (Rgba{0, 0, 0, 255}));
    // The centre of column 2 is at 2.5, beyond the right edge at 1.6.
    EXPECT_EQ(At(fb, 2, 9), (Rgba{0, 0, 0, 255}));
}

TEST(FrameBuffer, ImagesCopyExactlyAtOneToOneAndFilterWhenScaled) {
    engine::Image img = Checker();
    auto tex = engine::TextureView::Of(img);
    FrameBuffer fb(8, 8);
    fb.Clear(Color::black());
    fb.DrawImage({1, 1, 2, 2}, tex, {0, 0, 1, 1});
    EXPECT_EQ(At(fb, 1, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(fb, 2, 1), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(At(fb, 1, 2), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(fb, 2, 2), (Rgba{128, 128, 128, 255}));  // half-white over black
    EXPECT_EQ(At(fb, 3, 3), (Rgba{0, 0, 0, 255}));

    // A part of the texture (its top row) stretched 4x, tinted: colours blend
    // between red and green and never reach into the blue row below.
    fb.Clear(Color::black());
    // Half the texture's height is its top row. The tint's alpha of 0.5 halves the colours over
    // black, which gives the 128 below.
    fb.DrawImage({0, 0, 8, 4}, tex, {0, 0, 1, 0.5f}, {1, 1, 1, 0.5f});
    EXPECT_EQ(At(fb, 0, 0), (Rgba{128, 0, 0, 255}));
    EXPECT_EQ(At(fb, 7, 3), (Rgba{0, 128, 0, 255}));
    // Pixel 4 has its centre at 4.5 of 8, or 0.625 of the way from the red texel to the green one.
    // At half strength that is about 48 red and 80 green, both clear of the limit of 20.
    Rgba mid = At(fb, 4, 2);
    EXPECT_GT(mid.r, 20);
    EXPECT_GT(mid.g, 20);
    // Row 3 samples nearest to the blue texels. Filtering that was bounded by the whole texture
    // and not by the chosen part would mix some blue in.
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(fb, x, 3).b, 0) << x;

    // Nearest sampling keeps hard edges.
    tex.filter = engine::TextureFilter::Nearest;
    fb.DrawImage({0, 4, 8, 4}, tex, {0, 0, 1, 1});
    // Pixel 3 falls at 0.875 texels and so in the red one, pixel 4 at 1.125 and so in the green
    // one, with no mixture between.
    EXPECT_EQ(At(fb, 3, 5), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(fb, 4, 5), (Rgba{0, 255, 0, 255}));
}

TEST(FrameBuffer, TrianglesShareEdgesWithoutDoubleBlending) {
    FrameBuffer fb(16, 16);
    fb.Clear(Color::black());
    // A quad of two triangles, half-transparent white, on a diagonal seam.
    engine::Vertex v[4] = {{{2, 2}, {0, 0}, {1, 1, 1, 0.5f}},
                           {{14, 2}, {1, 0}, {1, 1, 1, 0.5f}},
                           {{14, 14}, {1, 1}, {1, 1, 1, 0.5f}},
                           {{2, 14}, {0, 1}, {1, 1, 1, 0.5f}}};
    // Both triangles use the edge from vertex 0 to vertex 2, which runs exactly through pixel
    // centres such as (2.5, 2.5).
    uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
    fb.DrawTriangles(v, 4, idx, 6);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool in = x >= 2 && x < 14 && y >= 2 && y < 14;
            // A seam pixel drawn by both triangles would read 192 and one drawn by neither 0; 128
            // means exactly one blend. The right and bottom edges at 14 are exclusive.
            EXPECT_EQ(At(fb, x, y).r, in ? 128 : 0) << x << "," << y;
        }

    // Textured with per-vertex colour; out-of-range indices are skipped.
    engine::Image img = Checker();
    auto tex = engine::TextureView::Of(img);
    tex.filter = engine::TextureFilter::Nearest;
    for (auto& c : v) c.color = Color::white();
    // Index 9 lies past the 4 vertices, which rules out the first triangle but must not stop the
    // second.
    uint32_t bad[6] = {0, 1, 9, 0, 2, 3};
    fb.Clear(Color::black());
    fb.DrawTriangles(v, 4, bad, 6, &tex);
    EXPECT_EQ(At(fb, 3, 12), (Rgba{0, 0, 255, 255}));  // lower-left triangle: blue texel
    EXPECT_EQ(At(fb, 12, 3), (Rgba{0, 0, 0, 255}));    // upper-right one was skipped
}

TEST(FrameBuffer, WritesPngAndRefusesUnwritablePlaces) {
    FrameBuffer fb(5, 3);
    fb.Clear({0.2f, 0.4f, 0.6f, 1});
    brio::test::TempDir dir;
    std::string error;
    std::string path = (dir.Path() / "shot.png").string();
    ASSERT_TRUE(fb.WriteFile(path, error)) << error;
    auto img = engine::DecodeImage(dir.Read("shot.png"));
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 3);
    // PNG loses nothing, so the decoded pixels must match the buffer byte for byte.
    EXPECT_EQ(img.rgba, fb.ToImage().rgba);
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    // The folders do not exist and are not created; the call returns false and puts the reason in
    // error.
    EXPECT_FALSE(fb.WriteFile((dir.Path() / "no" / "such" / "dir.png").string(), error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    FrameBuffer empty;
    // The path was writable above, so the refusal comes from the buffer having no pixels.
    EXPECT_FALSE(empty.WriteFile(path, error));
}

TEST(FrameBuffer, WideRowsAndSingleColumnsDrawTheSameBytes) {
    // Wide rows take the four-pixels-at-a-time path, one-pixel clips the
    // plain one: a stretched, tinted, half-transparent image must come out
    // identical either way.
    engine::Image img{7, 5, std::string(7 * 5 * 4, '\0')};
    // Spreads the values widely, starting 11, 84, 157, 230, 47. As 73 is odd, the 140 bytes are
    // all different, so a mixed-up texel or channel changes the result.
    for (size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = char((i * 73 + 11) % 256);
    auto tex = engine::TextureView::Of(img);
    // Draws the same scene either in one call or as 23 strips of one column. The strips meet
    // without overlapping, so each pixel is blended once in both cases.
    auto draw = [&](bool columns) {
        FrameBuffer fb(23, 13);
        // Gives each pixel its own background, partly transparent, so errors in reading the target
        // are seen as well.
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 23; ++x)
                fb.FillRect({float(x), float(y), 1, 1}, {x / 23.f, y / 13.f, 0.5f, 0.75f});
        // The fractional edges take in the centres of columns 1 to 21. Those 21 pixels leave one
        // over after five groups of four, so the end of a row is tested too.
        const Rect dst{1.3f, 0.6f, 20.5f, 11.7f};
        const Rect uv{0.1f, 0.2f, 0.8f, 0.7f};
        const Color tint{0.9f, 0.6f, 1, 0.8f};
        if (!columns) {
            fb.DrawImage(dst, tex, uv, tint);
        } else {
            for (int x = 0; x < 23; ++x) {
                fb.PushClip({x, 0, 1, 13});
                fb.DrawImage(dst, tex, uv, tint);
                fb.PopClip();
            }
        }
        return fb.ToImage().rgba;
    };
    EXPECT_EQ(draw(false), draw(true));
}

TEST(FrameBuffer, AbsurdCoordinatesDrawNothingAndNeverCrash) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    engine::Image img = Checker();
    auto tex = engine::TextureView::Of(img);
    FrameBuffer fb(8, 8);
    fb.Clear(Color::black());
    // In order: a NaN position, an infinite width, a span far beyond the target, a width close to
    // zero, a negative width, and a place far off the target.
    const Rect rects[] = {{nan, 0, 4, 4},    {0, 0, inf, 4}, {-1e30f, -1e30f, 2e30f, 2e30f},
                          {0, 0, 1e-30f, 8}, {0, 0, -5, 4},  {1e20f, 0, 4, 4}};
    for (const Rect& r : rects) {
        fb.FillRect(r, {1, 1, 1, nan});
        fb.DrawImage(r, tex, {0, 0, 1, 1}, {nan, 1, 1, 1});
        // Uses the same rectangle as texture coordinates, so the sampling side meets these values
        // too.
        fb.DrawImage({0, 0, 8, 8}, tex, r);
    }
    // Huge rectangles covering the target are drawn, clipped to it.
    fb.FillRect({-1e30f, -1e30f, 2e30f, 2e30f}, Color::red());
    EXPECT_EQ(At(fb, 7, 7), (Rgba{255, 0, 0, 255}));
    fb.Clear(Color::black());
    // The first vertex has a NaN position, so this triangle has no usable shape.
    engine::Vertex v[3] = {{{nan, 0}, {0, 0}}, {{8, 0}, {1, 0}}, {{0, 8}, {0, 1}}};
    uint32_t idx[3] = {0, 1, 2};
    fb.DrawTriangles(v, 3, idx, 3, &tex);
    // Gives the triangle a proper shape and moves the bad values to a texture coordinate and a
    // colour, which the rasteriser meets only once it draws pixels.
    v[0].position = {0, 0};
    v[1].uv = {nan, inf};
    v[2].color = {nan, 1, 1, 1};
    fb.DrawTriangles(v, 3, idx, 3, &tex);  // drawn, with its nonsense pinned
    // Stretches the triangle far past the target while the bad coordinate and colour stay in
    // place.
    v[1].position = {1e30f, 0};
    fb.DrawTriangles(v, 3, idx, 3, &tex);
    // For the triangles, getting here without a crash or an endless loop is the whole check.
    SUCCEED();
}
