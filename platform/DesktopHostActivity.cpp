#include "platform/DesktopHostActivity.h"

#include "engine/Debug.h"
#include "platform/ClipText.h"

namespace Custom {

DesktopHostActivity* DesktopHostActivity::Current() {
    return dynamic_cast<DesktopHostActivity*>(HostActivity::Current().get());
}

void DesktopHostActivity::Share(const std::string& content) {
    engine::Debug::Log("DesktopHostActivity.share: " + ClipText(content, 4096));
    m_Shared.push_back(ClipText(content, kMaxSharedBytes));
    if (m_Shared.size() > kMaxRecords) m_Shared.pop_front();
}

}  // namespace Custom
