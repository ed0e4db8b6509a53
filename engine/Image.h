#pragma once
// Image files to and from RGBA8 pixels: PNG and JPEG (and the other formats
// stb_image reads) in, PNG and JPEG out.
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

class Texture;

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Image {
    int width = 0;
    int height = 0;
    std::string rgba;  // width * height * 4 bytes, rows top to bottom
};

// Largest width or height accepted from a file.
inline constexpr int kMaxImageSide = 16384;

// Throws ImageError with the reason (not an image, truncated, too large).
Image DecodeImage(std::string_view bytes);
// PNG and JPEG bytes of an image (JPEG drops alpha). Throw ImageError.
std::string EncodePng(const Image& image);
std::string EncodeJpeg(const Image& image, int quality = 90);

// Fills a texture from image file bytes; throws ImageError.
void LoadTexture(Texture& texture, std::string_view bytes);

}  // namespace engine
