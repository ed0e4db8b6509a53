#include "ui/AtlasConfig.h"

namespace Custom {

void AtlasConfig::Reflect(engine::TypeBuilder<AtlasConfig>& t) {
    DescribeRecord(t, "AtlasConfig", "Custom")
        .Field("texturePath", &AtlasConfig::texturePath)
        .Field("alignment", &AtlasConfig::alignment)
        .Field("spriteName", &AtlasConfig::spriteName)
        .Field("border", &AtlasConfig::border)
        .Field("pivot", &AtlasConfig::pivot)
        .Field("rect", &AtlasConfig::rect);
}

}  // namespace Custom
