#pragma once
// A small colour enumeration and its colours.
#include <cstdint>

#include "engine/Math.h"

namespace Custom {

// `Null` is the value scripts know as ColorEnum.NULL.
enum class ColorEnum : int32_t {
    Null = 0,
    White = 1,
    Black = 2,
    Purple0 = 3,
    Purple1 = 4,
    Green0 = 5,
    Green1 = 6,
    Orange0 = 7,
};

class ColorUtil {
public:
    ColorUtil() = delete;
    // White for NULL, Green1 and any value without a colour of its own.
    static engine::Color GetColor(ColorEnum c);
};

}  // namespace Custom
