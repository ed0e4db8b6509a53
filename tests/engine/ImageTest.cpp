/*
 * Sends a generated picture through the PNG and JPEG encoders and back through the shared decoder,
 * then into a texture. PNG must return the same bytes, while JPEG may differ a little and loses
 * alpha. Damaged or mismatched input must throw ImageError.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/Asset.h"
#include "engine/Image.h"

namespace {

// Red grows with x and green with y, while alpha alternates between 64 and 255. Both sizes must be
// at least 2, since the steps divide by w - 1 and h - 1.
engine::Image Gradient(int w, int h) {
    engine::Image img{w, h, std::string(size_t(w) * h * 4, '\0')};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = &img.rgba[(size_t(y) * w + x) * 4];
            p[0] = char(x * 255 / (w - 1));
            p[1] = char(y * 255 / (h - 1));
            p[2] = char(128);
            p[3] = char(x % 2 ? 255 : 64);
        }
    return img;
}

}  // namespace

TEST(Image, PngRoundTripsExactlyAndJpegClosely) {
    auto img = Gradient(33, 17);
    auto png = engine::DecodeImage(engine::EncodePng(img));
    EXPECT_EQ(png.width, 33);
    EXPECT_EQ(png.height, 17);
    EXPECT_EQ(png.rgba, img.rgba);

    auto jpg = engine::DecodeImage(engine::EncodeJpeg(img, 95));
    ASSERT_EQ(jpg.rgba.size(), img.rgba.size());
    // Bytes go through uint8_t before subtracting, because a signed char would turn 200 into -56
    // and spoil the difference.
    for (size_t i = 0; i < img.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            EXPECT_LE(std::abs(int(uint8_t(jpg.rgba[i + c])) - int(uint8_t(img.rgba[i + c]))), 24);
        EXPECT_EQ(uint8_t(jpg.rgba[i + 3]), 255);  // JPEG has no alpha
    }

    engine::Texture t;
    engine::LoadTexture(t, engine::EncodePng(img));
    EXPECT_EQ(t.width, 33);
    EXPECT_EQ(t.pixels, img.rgba);
}

TEST(Image, BadInputIsRefusedWithAReason) {
    auto png = engine::EncodePng(Gradient(8, 8));
    // A PNG header claiming 100000 x 100000 pixels (IHDR width/height at bytes 16..23).
    std::string huge = png;
    // Writes 0x000186A0, which is 100000, high byte first into the width and then the height.
    for (int i : {16, 20}) {
        huge[i] = 0;
        huge[i + 1] = 0x01;
        huge[i + 2] = char(0x86);
        huge[i + 3] = char(0xA0);
    }
    const std::string inputs[] = {"", "plain text, not an image", png.substr(0, png.size() / 2),
                                  huge};
    for (auto& in : inputs) EXPECT_THROW(engine::DecodeImage(in), engine::ImageError) << in.size();
    // A 2 x 2 image needs 16 bytes of RGBA, and "short" has 5.
    EXPECT_THROW(engine::EncodePng(engine::Image{2, 2, "short"}), engine::ImageError);
}
