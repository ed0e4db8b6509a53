#pragma once
// Images of the built-in resource store as textures and sprites, for
// templates and scripts until sprite atlases serve them: "UI/Icons/Star"
// is Resources/UI/Icons/Star.png (or .jpg). Each is loaded once and kept.
// Templates name them by path ({"sprite": "UI/Icons/Star"}); the template
// asset resolver installed by RegisterUITypes looks them up here.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/Asset.h"

namespace engine::ui {

class UIAssets {
public:
    // Null (logged once per path) when missing, unsafe or not an image.
    static Texture* LoadTexture(std::string_view path);
    // The whole texture as one sprite.
    static Sprite* LoadSprite(std::string_view path);
    // A sprite cut from a texture (kept for the whole run).
    static Sprite* CreateSprite(Texture* texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
                                Vector4 border);
    // A white texture to fill (kept for the whole run); null (logged) past
    // kMaxPixels or a side below 1.
    static Texture* CreateTexture(int width, int height);
    static constexpr int64_t kMaxPixels = 4096 * 4096;
    static void Clear();
};

}  // namespace engine::ui
