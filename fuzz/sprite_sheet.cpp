// Reads arbitrary bytes as a sprite sheet of the resource store (the text of
// a "NAME.sprites.json"). Bad input must end in a logged warning, never a
// crash; every sprite read must have a name, a rectangle of positive size from
// the origin on, finite numbers and borders of 0 or more.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Debug.h"
#include "engine/ui/UIAssets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using engine::ui::UIAssets;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& s : UIAssets::ParseSheet(text, "UI/Fuzz.sprites.json")) {
        const auto& r = s.rect;
        const auto& b = s.border;
        if (s.name.empty() || !(r.width > 0 && r.height > 0 && r.x >= 0 && r.y >= 0)) std::abort();
        for (float v : {r.x, r.y, r.width, r.height, b.x, b.y, b.z, b.w, s.pivot.x, s.pivot.y})
            if (!std::isfinite(v)) std::abort();
        if (b.x < 0 || b.y < 0 || b.z < 0 || b.w < 0 || !(s.pixelsPerUnit > 0)) std::abort();
    }
    UIAssets::Clear();  // the warnings said once are forgotten, so memory stays flat
    return 0;
}
