#include "engine/Image.h"

#include <jpeglib.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <csetjmp>
#include <cstdio>
#include <limits>
#include <memory>

#include "engine/Asset.h"

namespace engine {

namespace {

void CheckImage(const Image& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxImageSide ||
        image.height > kMaxImageSide)
        throw ImageError("image size " + std::to_string(image.width) + "x" +
                         std::to_string(image.height) + " is out of range");
    if (image.rgba.size() != size_t(image.width) * size_t(image.height) * 4)
        throw ImageError("pixel data does not match the image size");
}

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* err = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, err->message);
    std::longjmp(err->jump, 1);
}

// Kept free of C++ objects with destructors: libjpeg reports errors by longjmp.
bool CompressJpeg(const unsigned char* rgb, int width, int height, int quality, unsigned char** out,
                  unsigned long* size, char* message) {
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = OnJpegError;
    if (setjmp(err.jump)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row =
            const_cast<unsigned char*>(rgb) + size_t(info.next_scanline) * size_t(width) * 3;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

Image DecodeImage(std::string_view bytes) {
    if (bytes.empty()) throw ImageError("empty image data");
    if (bytes.size() > size_t(std::numeric_limits<int>::max()))
        throw ImageError("image data too large");
    auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int len = int(bytes.size());
    int w = 0, h = 0, n = 0;
    if (!stbi_info_from_memory(data, len, &w, &h, &n))
        throw ImageError(std::string("not a readable image: ") + stbi_failure_reason());
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
        throw ImageError("image size " + std::to_string(w) + "x" + std::to_string(h) +
                         " is out of range (at most " + std::to_string(kMaxImageSide) + ")");
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(data, len, &w, &h, &n, 4), stbi_image_free);
    if (!pixels) throw ImageError(std::string("cannot decode image: ") + stbi_failure_reason());
    Image image;
    image.width = w;
    image.height = h;
    image.rgba.assign(reinterpret_cast<const char*>(pixels.get()), size_t(w) * size_t(h) * 4);
    return image;
}

std::string EncodePng(const Image& image) {
    CheckImage(image);
    std::string out;
    auto sink = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_png_to_func(sink, &out, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4))
        throw ImageError("PNG encoding failed");
    return out;
}

std::string EncodeJpeg(const Image& image, int quality) {
    CheckImage(image);
    std::string rgb(size_t(image.width) * size_t(image.height) * 3, '\0');
    for (size_t i = 0, j = 0; i < image.rgba.size(); i += 4, j += 3) {
        rgb[j] = image.rgba[i];
        rgb[j + 1] = image.rgba[i + 1];
        rgb[j + 2] = image.rgba[i + 2];
    }
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX] = {};
    bool ok =
        CompressJpeg(reinterpret_cast<const unsigned char*>(rgb.data()), image.width, image.height,
                     quality < 1     ? 1
                     : quality > 100 ? 100
                                     : quality,
                     &buffer, &size, message);
    std::string out;
    if (ok) out.assign(reinterpret_cast<const char*>(buffer), size_t(size));
    std::free(buffer);
    if (!ok) throw ImageError(std::string("JPEG encoding failed: ") + message);
    return out;
}

void LoadTexture(Texture& texture, std::string_view bytes) {
    Image image = DecodeImage(bytes);
    texture.width = image.width;
    texture.height = image.height;
    texture.pixels = std::move(image.rgba);
}

}  // namespace engine
