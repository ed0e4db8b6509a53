#include "platform/HostActivity.h"

#include <utility>

#include "platform/DesktopBatteryPlugin.h"
#include "platform/DesktopHostActivity.h"

namespace Custom {

namespace {
std::shared_ptr<IHostActivity>& Activity() {
    static std::shared_ptr<IHostActivity> activity;
    return activity;
}
HostActivity::BatteryPluginFactory& Factory() {
    static HostActivity::BatteryPluginFactory factory;
    return factory;
}
}  // namespace

std::shared_ptr<IHostActivity> HostActivity::Current() {
    auto& activity = Activity();
    if (!activity) activity = std::make_shared<DesktopHostActivity>();
    return activity;
}

void HostActivity::Install(std::shared_ptr<IHostActivity> activity) {
    Activity() = std::move(activity);
}

std::unique_ptr<IBatteryPlugin> HostActivity::MakeBatteryPlugin(IHostActivity& activity) {
    if (auto& factory = Factory()) return factory(activity);
    return std::make_unique<DesktopBatteryPlugin>();
}

void HostActivity::InstallBatteryPlugin(BatteryPluginFactory factory) {
    Factory() = std::move(factory);
}

}  // namespace Custom
