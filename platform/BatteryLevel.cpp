/*
 * Asks the Android battery plug-in for a charge fraction and turns it into a whole percentage.
 * Every failure inside the attempt is thrown as an exception and ends in one handler, which logs
 * the reason and answers 100.
 */
#include "platform/BatteryLevel.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "platform/HostActivity.h"

namespace Custom {

int32_t BatteryLevel::GetBatteryLevel() {
    // Other platforms answer before any activity or plug-in is touched, and without a log entry.
    if (engine::Platform::Instance().platform != engine::RuntimePlatform::Android) return 100;
    try {
        // The handles release themselves on every path.
        const std::shared_ptr<IHostActivity> activity = HostActivity::Current();
        if (!activity) throw std::runtime_error("there is no current activity");
        const std::unique_ptr<IBatteryPlugin> plugin = HostActivity::MakeBatteryPlugin(*activity);
        if (!plugin) throw std::runtime_error("the battery plug-in could not be made");
        const double fraction = plugin->GetBatteryPct();
        // NaN would pass through std::clamp, and converting it to an integer is undefined, so it
        // is refused first. For finite values, 0.756 gives 75 and 1.2 gives 100.
        if (!std::isfinite(fraction))
            throw std::runtime_error(engine::Format("the plug-in gave {0}", fraction));
        // Cut toward zero; a fraction outside 0..1 is held to it.
        return static_cast<int32_t>(std::clamp(fraction, 0.0, 1.0) * 100);
    } catch (const std::exception& e) {
        engine::Debug::Log(std::string("Failed to read battery power; ") + e.what());
        return 100;
    }
}

}  // namespace Custom
