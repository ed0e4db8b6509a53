/*
 * Removes events not marked permanent, collecting their names first because erasing the current
 * entry would invalidate the loop's iterator.
 */
#include "net/EventController.h"

#include <algorithm>

namespace net {

void EventController::Cleanup() {
    std::vector<std::string> remove;
    for (const auto& [eventType, entry] : m_theRouter) {
        if (std::find(m_permanentEvents.begin(), m_permanentEvents.end(), eventType) ==
            m_permanentEvents.end())
            remove.push_back(eventType);
    }
    for (const auto& eventType : remove) m_theRouter.erase(eventType);
}

}  // namespace net
