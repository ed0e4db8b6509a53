/*
 * Creates the shared controller on first use and never deletes it, so references stay valid
 * through static destruction.
 */
#include "net/EventDispatcher.h"

namespace net {

EventController& EventDispatcher::Controller() {
    static EventController* m_eventController = new EventController();
    return *m_eventController;
}

}  // namespace net
