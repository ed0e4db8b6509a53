#pragma once
// The battery plug-in of desktop builds: the machine's battery charge, read
// from the kernel's power-supply folder (each "*/capacity" of a supply whose
// "type" is "Battery", averaged), and 1 on a machine without a battery.
// PercentSetting, when set, stands for the battery (a number from 0 to 100);
// any other value makes GetBatteryPct throw.
#include <string>
#include <string_view>
#include <utility>

#include "platform/HostActivity.h"

namespace Custom {

class DesktopBatteryPlugin : public IBatteryPlugin {
public:
    static constexpr std::string_view PercentSetting = "DesktopBatteryPlugin.Percent";
    static constexpr std::string_view kPowerSupplyDir = "/sys/class/power_supply";

    explicit DesktopBatteryPlugin(std::string powerSupplyDir = std::string(kPowerSupplyDir))
        : m_Dir(std::move(powerSupplyDir)) {}

    double GetBatteryPct() override;

private:
    std::string m_Dir;
};

}  // namespace Custom
