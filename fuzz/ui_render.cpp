// Images on hostile values, emitted and drawn by the software renderer: image
// file bytes decoded through the texture cache, then drawn simple, sliced,
// tiled and filled with rectangles, sprite rectangles, borders, fill amounts,
// scales and clips taken from the input (non-finite and huge values included).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/TextureCache.h"
#include "engine/draw/DrawList.h"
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
    static engine::ui::Image image;
    static engine::Sprite sprite;
    static engine::DrawList list;
    const uint8_t* p = data + 4;
    sprite.texture = data[0] & 1 ? tex.get() : nullptr;
    sprite.rect = {F(p), F(p), F(p), F(p)};
    sprite.border = {F(p), F(p), F(p), F(p)};
    sprite.pixelsPerUnit = F(p);
    image.sprite = data[0] & 2 ? &sprite : nullptr;
    image.type = engine::ui::ImageType(data[1] % 4);
    image.fillMethod = engine::ui::FillMethod(data[2] % 5);
    image.fillOrigin = data[3];
    image.fillClockwise = data[0] & 4;
    image.fillCenter = data[0] & 8;
    image.preserveAspect = data[0] & 32;
    const engine::Rect rect{F(p), F(p), F(p), F(p)};
    image.fillAmount = F(p);
    const float scale = F(p);
    list.Clear();
    const bool clipped = data[0] & 16;
    if (clipped) list.PushClip({0, 0, F(p), 64});
    image.Emit({list, nullptr, rect, 64, scale, {1, 1, 1, 1}});
    if (clipped) list.PopClip();
    renderer.Render(list, 96, 64);
    return 0;
}
