#pragma once
// The host application's current activity and the battery plug-in made from
// it, as the shell sees them. Either may throw std::exception on failure.
//
// The current activity is process-wide. The first use makes the desktop
// backend (DesktopHostActivity, DesktopBatteryPlugin) unless a store build
// installed its own.
#include <functional>
#include <memory>
#include <string>

namespace Custom {

class IHostActivity {
public:
    virtual ~IHostActivity() = default;
    // The activity's "share" method.
    virtual void Share(const std::string& content) = 0;
};

class IBatteryPlugin {
public:
    virtual ~IBatteryPlugin() = default;
    // The charge as a fraction from 0 to 1.
    virtual double GetBatteryPct() = 0;
};

class HostActivity {
public:
    HostActivity() = delete;
    using BatteryPluginFactory = std::function<std::unique_ptr<IBatteryPlugin>(IHostActivity&)>;

    // A handle to the current activity.
    static std::shared_ptr<IHostActivity> Current();
    static void Install(std::shared_ptr<IHostActivity> activity);
    // An instance of the battery plug-in, made with the activity.
    static std::unique_ptr<IBatteryPlugin> MakeBatteryPlugin(IHostActivity& activity);
    // Null goes back to the desktop plug-in.
    static void InstallBatteryPlugin(BatteryPluginFactory factory);
};

}  // namespace Custom
