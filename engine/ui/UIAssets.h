#pragma once
// Images of the built-in resource store as textures and sprites, for
// templates and scripts until sprite atlases serve them: "UI/Icons/Star"
// is Resources/UI/Icons/Star.png (or .jpg). A sheet cuts named sprites from
// one image: "UI/Skin/Frame" is the entry "Frame" of Resources/UI/Skin.sprites.json
// (the bundle sources' sprite list) on Resources/UI/Skin.png, with its
// nine-slice border and pivot. Each is loaded once (through the shared
// TextureCache) and kept.
// Templates name them by path ({"sprite": "UI/Icons/Star"}); the template
// asset resolver installed by RegisterUITypes looks them up here.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Asset.h"

namespace engine::ui {

class UIAssets {
public:
    // Null (logged once per path) when missing, unsafe or not an image.
    static Texture* LoadTexture(std::string_view path);
    // The sheet's sprite of that name when the parent path has a sheet listing
    // it, else the whole texture as one sprite.
    static Sprite* LoadSprite(std::string_view path);
    // What templates show for an image that cannot be loaded: a magenta checker.
    static Sprite* PlaceholderSprite();
    // A sprite cut from a texture (kept for the whole run).
    static Sprite* CreateSprite(Texture* texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
                                Vector4 border);
    // A white texture to fill (kept for the whole run); null (logged) past
    // kMaxPixels or a side below 1.
    static Texture* CreateTexture(int width, int height);
    static constexpr int64_t kMaxPixels = int64_t{4096} * 4096;
    static void Clear();
    // The image of `path` was read again (TextureCache::Reload): the sprite
    // showing all of it takes its new size.
    static void TextureReloaded(std::string_view path);

    // One sprite of a sheet: its rectangle in pixels from the image's top left.
    struct SheetSprite {
        std::string name;
        Rect rect;
        Vector2 pivot{0.5f, 0.5f};
        Vector4 border;
        float pixelsPerUnit = 100;
    };
    // The sprites a sheet's text lists (each with a name and a rectangle of positive
    // size at or right of and below the origin; borders of 0 or more); a broken entry
    // is left out, and a broken sheet gives none, each with a warning naming `origin`.
    static std::vector<SheetSprite> ParseSheet(std::string_view json, const std::string& origin);
};

}  // namespace engine::ui
