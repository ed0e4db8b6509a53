#include "net/EventServer.h"

#include <exception>

#include "engine/Debug.h"

namespace net {

using engine::Debug;

void EventServer::Register(const std::string& id, EventCallback cb) {
    try {
        if (!cb) return;
        m_DictEvent[id].Add(std::move(cb));
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("EventServer.Register: EventID {0} {1:s}", id, e.what());
        Debug::LogException(e);
    }
}

void EventServer::UnRegister(const std::string& id, const EventCallback& cb) {
    try {
        auto it = m_DictEvent.find(id);
        if (it == m_DictEvent.end()) return;
        it->second.RemoveLast(cb);
        if (it->second.Empty()) m_DictEvent.erase(it);
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("EventServer.UnRegister: EventID {0} {1:s}", id, e.what());
        Debug::LogException(e);
    }
}

void EventServer::Fire(const std::string& id, const engine::Variant& obj) {
    auto it = m_DictEvent.find(id);
    if (it == m_DictEvent.end() || it->second.Empty()) {
        Run(id, Callbacks(), obj);
        return;
    }
    Run(id, it->second, obj);
}

EventServer::Callbacks EventServer::Snapshot(const std::string& id) const {
    auto it = m_DictEvent.find(id);
    return it == m_DictEvent.end() ? Callbacks() : it->second;
}

void EventServer::Run(const std::string& id, const Callbacks& callbacks,
                      const engine::Variant& obj) {
    if (callbacks.Empty()) {
        Debug::LogWarningFormat("EventServer.Fire: Fire But No Register, EventID {0}", id);
        return;
    }
    try {
        callbacks.Invoke(obj);
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("EventServer.Fire: EventID {0} {1:s}", id, e.what());
        Debug::LogException(e);
    } catch (...) {
        Debug::LogErrorFormat("EventServer.Fire: EventID {0} {1:s}", id, "unknown error");
        Debug::LogException("unknown", "a callback raised a value that is not an exception");
    }
}

void EventServer::Clear() {
    m_DictEvent.clear();
}

bool EventServer::HasCallbacks(const std::string& id) const {
    auto it = m_DictEvent.find(id);
    return it != m_DictEvent.end() && !it->second.Empty();
}

}  // namespace net
