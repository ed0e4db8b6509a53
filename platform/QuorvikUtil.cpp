#include "platform/QuorvikUtil.h"

#include <exception>

#include "engine/Debug.h"
#include "platform/HostActivity.h"

namespace Custom {

void QuorvikUtil::Share(const std::string& content) {
    try {
        HostActivity::Current()->Share(content);
    } catch (const std::exception& e) {
        engine::Debug::LogError(std::string("QuorvikUtil.Share: ") + e.what());
    }
}

}  // namespace Custom
