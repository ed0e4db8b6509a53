#include "ui/ColorUtil.h"

namespace Custom {

engine::Color ColorUtil::GetColor(ColorEnum c) {
    switch (c) {
        case ColorEnum::Black:
            return {0, 0, 0, 1};
        case ColorEnum::Purple0:
            return {0.9f, 0.55f, 1, 1};
        case ColorEnum::Purple1:
            return {0.25f, 0.1f, 0.35f, 1};
        case ColorEnum::Green0:
            return {0.4f, 0.9f, 0.05f, 1};
        case ColorEnum::Orange0:
            return {1, 0.7f, 0.53f, 1};
        default:
            return {1, 1, 1, 1};
    }
}

}  // namespace Custom
