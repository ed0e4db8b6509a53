#include "ui/AtlasConfig.h"

namespace Custom {

void AtlasConfig::Reflect(engine::TypeBuilder<AtlasConfig>& t) {
    DescribeRecord(t, "AtlasConfig", "Custom")
        .MemberProperty("texturePath", &AtlasConfig::texturePath)
        .MemberProperty("alignment", &AtlasConfig::alignment)
        .MemberProperty("spriteName", &AtlasConfig::spriteName)
        .MemberProperty("border", &AtlasConfig::border)
        .MemberProperty("pivot", &AtlasConfig::pivot)
        .MemberProperty("rect", &AtlasConfig::rect);
}

}  // namespace Custom
