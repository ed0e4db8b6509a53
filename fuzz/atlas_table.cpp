// Reads arbitrary bytes as the sprite table and cuts a sprite for every row
// from a 16x16 texture. Bad input must end in a logged error, never a crash;
// every sprite made must lie inside its texture with a positive size.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "ui/AtlasConfig.h"
#include "ui/UIAtlasTool.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static engine::Texture& texture = *[] {
        auto* t = new engine::Texture;  // lives for the whole run
        t->width = 16;
        t->height = 16;
        t->pixels.assign(16 * 16 * 4, '\x7f');
        return t;
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = Custom::AtlasConfig::GetDataMapFromText(text, "Config/AtlasInfo.xml");
    if (!records) return 0;
    for (const auto& [id, record] : *records) {
        const auto sprite = Custom::UIAtlasTool::MakeSprite(texture, *record, "fuzz/atlas");
        if (!sprite) continue;
        const engine::Rect& r = sprite->rect;
        if (!(r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0 && r.x + r.width <= 16 &&
              r.y + r.height <= 16))
            std::abort();
        if (sprite->texture.Get() != &texture || sprite->GetName() != record->spriteName)
            std::abort();
    }
    return 0;
}
