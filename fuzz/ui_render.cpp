// The software UI renderer on hostile draw items: image file bytes decoded
// through the texture cache, then drawn simple, sliced, tiled and filled with
// rectangles, texture coordinates, borders, fill amounts, scales and clips
// taken from the input (non-finite and huge values included).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/TextureCache.h"
#include "engine/render/FrameBuffer.h"
#include "engine/render/SoftwareRenderer.h"
#include "engine/ui/Graphic.h"

namespace {

// 4 bytes as a float, any bit pattern (NaN, infinities, huge) on purpose.
float F(const uint8_t*& p) {
    float v;
    std::memcpy(&v, p, 4);
    p += 4;
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kHead = 4 + 16 * 4;
    if (size < kHead || size > 65536) return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + kHead, size - kHead);
    auto& cache = engine::TextureCache::Instance();
    cache.Clear();
    cache.SetReader([&](const std::string&, std::string&) { return std::optional(bytes); });
    std::shared_ptr<engine::Texture> tex = cache.Load("fuzz");

    static engine::SoftwareRenderer renderer;
    static engine::ui::Image graphic;
    static engine::Sprite sprite;
    const uint8_t* p = data + 4;
    sprite.texture = tex.get();
    sprite.rect = {F(p), F(p), F(p), F(p)};
    sprite.border = {F(p), F(p), F(p), F(p)};
    sprite.pixelsPerUnit = F(p);
    engine::ui::DrawItem item;
    item.kind = engine::ui::DrawKind::Image;
    item.graphic = &graphic;
    item.texture = data[0] & 1 ? tex.get() : nullptr;
    item.sprite = data[0] & 2 ? &sprite : nullptr;
    item.imageType = engine::ui::ImageType(data[1] % 4);
    item.fillMethod = engine::ui::FillMethod(data[2] % 5);
    item.fillOrigin = data[3];
    item.fillClockwise = data[0] & 4;
    item.fillCenter = data[0] & 8;
    item.rect = {F(p), F(p), F(p), F(p)};
    item.uv = {0, 0, 1, 1};
    item.border = sprite.border;
    item.fillAmount = F(p);
    item.scale = F(p);
    item.color = {1, 1, 1, 1};
    item.clipped = data[0] & 16;
    item.clip = {0, 0, F(p), 64};
    renderer.BeginFrame(96, 64);
    renderer.Draw(item);
    renderer.EndFrame();
    return 0;
}
