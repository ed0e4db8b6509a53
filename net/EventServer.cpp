/*
 * Keeps one immutable callback list per id in a map, and replaces the whole list on each change.
 * Fire looks up the list and hands a shared pointer to Run, which does the calling and the
 * logging. Snapshot returns the same pointer, so a caller can pass it to Run later without
 * touching the map.
 */
#include "net/EventServer.h"

#include <exception>

#include "engine/Debug.h"

namespace net {

using engine::Debug;

void EventServer::Register(const std::string& id, EventCallback cb) {
    try {
        // Tested before the map is indexed, so an empty callback creates no entry.
        if (!cb) return;
        Callbacks& list = m_DictEvent[id];
        // The new list is a copy because a running Fire or a held snapshot may still share the old
        // one. A callback registered during a Fire of its own id therefore first runs at the next
        // Fire.
        auto next = list ? std::make_shared<std::vector<EventCallback>>(*list)
                         : std::make_shared<std::vector<EventCallback>>();
        next->push_back(std::move(cb));
        list = std::move(next);
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("EventServer.Register: EventID {0} {1:s}", id, e.what());
        Debug::LogException(e);
    }
}

void EventServer::UnRegister(const std::string& id, const EventCallback& cb) {
    try {
        auto it = m_DictEvent.find(id);
        // The pointer can be null: indexing in Register creates the entry before the list is
        // allocated, and that allocation may throw.
        if (it == m_DictEvent.end() || !it->second) return;
        const auto& list = *it->second;
        // Searches from the back, so with A, B, A registered, removing A erases index 2 and leaves
        // A, B. The loop tests i before decrementing it, which lets the unsigned index stop at 0.
        for (size_t i = list.size(); i-- > 0;) {
            if (!(list[i] == cb)) continue;
            auto next = std::make_shared<std::vector<EventCallback>>(list);
            next->erase(next->begin() + static_cast<std::ptrdiff_t>(i));
            // An id that loses its last callback leaves the map, so emptied lists don't pile up.
            if (next->empty())
                m_DictEvent.erase(it);
            else
                it->second = std::move(next);
            return;
        }
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("EventServer.UnRegister: EventID {0} {1:s}", id, e.what());
        Debug::LogException(e);
    }
}

void EventServer::Fire(const std::string& id, const engine::Variant& obj) {
    auto it = m_DictEvent.find(id);
    // The list stays alive (and unchanged) while its callbacks run.
    Run(id, it == m_DictEvent.end() ? Callbacks() : it->second, obj);
}

EventServer::Callbacks EventServer::Snapshot(const std::string& id) const {
    auto it = m_DictEvent.find(id);
    return it == m_DictEvent.end() ? Callbacks() : it->second;
}

void EventServer::Run(const std::string& id, const Callbacks& callbacks,
                      const engine::Variant& obj) {
    if (!callbacks || callbacks->empty()) {
        Debug::LogWarningFormat("EventServer.Fire: Fire But No Register, EventID {0}", id);
        return;
    }
    try {
        for (const EventCallback& cb : *callbacks) cb(obj);
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("EventServer.Fire: EventID {0} {1:s}", id, e.what());
        Debug::LogException(e);
    } catch (...) {
        // A thrown value that isn't a std::exception has no what(), so fixed text is logged for
        // it.
        Debug::LogErrorFormat("EventServer.Fire: EventID {0} {1:s}", id, "unknown error");
        Debug::LogException("unknown", "a callback raised a value that is not an exception");
    }
}

void EventServer::Clear() {
    m_DictEvent.clear();
}

bool EventServer::HasCallbacks(const std::string& id) const {
    auto it = m_DictEvent.find(id);
    return it != m_DictEvent.end() && it->second && !it->second->empty();
}

}  // namespace net
