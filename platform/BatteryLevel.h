#pragma once
// The battery charge in percent: from the battery plug-in on Android, 100 on
// every other platform and whenever the plug-in fails (the reason is logged).
#include <cstdint>

namespace Custom {

class BatteryLevel {
public:
    BatteryLevel() = delete;
    static int32_t GetBatteryLevel();
};

}  // namespace Custom
