#pragma once
// The store platforms of the advertising SDK; the numbers are the record ids
// of "Config/YoMobConfig.xml".
#include <cstdint>

namespace Custom {

enum class YoMobPlatform : int32_t {
    IOS = 0,
    Google = 1,
    InLand = 2,
};

}  // namespace Custom
