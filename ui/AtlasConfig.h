#pragma once
// The sprite table of the atlases, "Config/AtlasInfo.xml": one record per
// sprite, naming the atlas texture's bundle path (without ".bundle"), the
// sprite's name on it, and its rectangle, pivot and border as the atlas packer
// wrote them:
//
//     <Atlas><id>1</id><texturePath>Atlas/UIAtlas</texturePath>
//       <spriteName>Star</spriteName><rect>0,32,32,32</rect>
//       <pivot>0.5,0.5</pivot><border>0,0,0,0</border><alignment>0</alignment></Atlas>
//
// `rect` is x, y, width, height in pixels from the texture's lower left corner
// (UIAtlasTool turns it into the engine's top-left origin); `border` is left,
// bottom, right, top in pixels; `pivot` is relative to the rectangle, 0 to 1
// on each axis from its lower left corner.
#include <cstdint>
#include <string>

#include "data/GameData.h"
#include "engine/Math.h"

namespace Custom {

class AtlasConfig : public GameData<AtlasConfig> {
public:
    static inline std::string fileName = "Config/AtlasInfo.xml";

    std::string texturePath;
    int32_t alignment = 0;  // carried for the scripts
    std::string spriteName;
    engine::Vector4 border;
    engine::Vector2 pivot{0.5f, 0.5f};
    engine::Rect rect;

    static void Reflect(engine::TypeBuilder<AtlasConfig>& t);
};

}  // namespace Custom
