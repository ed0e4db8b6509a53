/*
 * Keeps a map from event name to a type-erased list of callbacks and calls them when the event is
 * triggered. The first handler added fixes the signature; adding, removing or triggering with
 * another one throws while handlers remain. That check also guards the casts from void back to the
 * typed list. Removing the last handler erases the entry, so the name can then take a new
 * signature.
 */
#pragma once
// Routes event-type texts to handlers of one fixed signature per event type.
// Main thread only; takes no lock. Errors are raised to the caller.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/Format.h"
#include "net/Callback.h"

namespace net {

class EventListenerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EventController {
public:
    // The handlers of one event type: a multicast of one signature, or none yet.
    class Entry {
    public:
        // The null test comes first because m_Count is unset until a list exists, and calling it
        // would throw.
        bool Empty() const { return !m_Handlers || m_Count() == 0; }
        size_t HandlerCount() const { return m_Handlers ? m_Count() : 0; }
        // Names the handlers' signature, "Callback<int>"; empty while there are none.
        const std::string& TypeName() const { return m_TypeName; }

    private:
        friend class EventController;
        // Made from a typed shared_ptr, so the list is still destroyed as its real type.
        std::shared_ptr<void> m_Handlers;  // MulticastCallback<Args...>
        std::type_index m_Signature = typeid(void);
        std::string m_TypeName;
        std::function<size_t()> m_Count;
    };
    using Router = std::map<std::string, Entry, std::less<>>;

    const Router& TheRouter() const { return m_theRouter; }
    bool ContainsEvent(const std::string& eventType) const {
        return m_theRouter.find(eventType) != m_theRouter.end();
    }

    // Protects only against Cleanup; removing the last handler still erases the entry. The event
    // need not exist yet.
    void MarkAsPermanent(const std::string& eventType) { m_permanentEvents.push_back(eventType); }
    // Removes every event type not marked permanent, with its handlers.
    void Cleanup();

    // Handlers without arguments: the forms the scripts reach.
    void AddEventListener(const std::string& eventType, Callback<> handler) {
        // The empty <> selects the template; a plain call would choose this overload again and
        // recurse without end.
        AddEventListener<>(eventType, std::move(handler));
    }
    void RemoveEventListener(const std::string& eventType, const Callback<>& handler) {
        RemoveEventListener<>(eventType, handler);
    }
    void TriggerEvent(const std::string& eventType) { TriggerEvent<>(eventType); }

    template <typename... Args>
    void AddEventListener(const std::string& eventType, Callback<Args...> handler) {
        Entry& entry = m_theRouter[eventType];
        // A name just created by the lookup above has no handlers and passes, so a throw leaves no
        // new entry behind.
        if (!entry.Empty() && entry.m_Signature != typeid(Callback<Args...>))
            throw EventListenerError(engine::Format(
                "Try to add not correct event {0}. Current type is {1}, adding type is {2}.",
                eventType, entry.m_TypeName, Callback<Args...>::TypeName()));
        Handlers<Args...>(entry).Add(std::move(handler));
    }

    template <typename... Args>
    void RemoveEventListener(const std::string& eventType, const Callback<Args...>& handler) {
        auto it = m_theRouter.find(eventType);
        // Removing from an unknown event does nothing; a wrong signature on a known one throws.
        if (it == m_theRouter.end()) return;
        Entry& entry = it->second;
        if (!entry.Empty() && entry.m_Signature != typeid(Callback<Args...>))
            throw EventListenerError(engine::Format(
                "Remove listener {0}\" failed, Current type is {1}, adding type is {2}.", eventType,
                entry.m_TypeName, Callback<Args...>::TypeName()));
        if (!entry.Empty()) Handlers<Args...>(entry).RemoveLast(handler);
        if (entry.Empty()) m_theRouter.erase(it);
    }

    // The signature is deduced from the arguments and must match exactly: passing the int 5 to
    // handlers of int64_t throws rather than converts.
    template <typename... Args>
    void TriggerEvent(const std::string& eventType, const Args&... args) {
        auto it = m_theRouter.find(eventType);
        if (it == m_theRouter.end() || it->second.Empty()) return;
        if (it->second.m_Signature != typeid(Callback<Args...>))
            throw EventListenerError(engine::Format(
                "TriggerEvent {0} error: types of parameters are not match.", eventType));
        // A snapshot: handlers may add or remove handlers while they run.
        auto snapshot =
            static_cast<MulticastCallback<Args...>*>(it->second.m_Handlers.get())->List();
        // A handler removed during this loop still runs this time, and one added waits for the
        // next trigger. The iterator is not used again, since a handler may erase the entry.
        for (auto& h : snapshot) h(args...);
    }

private:
    // Returns the entry's typed list, creating it on first use. Callers check the signature first,
    // so a list that still has handlers is not replaced.
    template <typename... Args>
    MulticastCallback<Args...>& Handlers(Entry& entry) {
        if (!entry.m_Handlers || entry.m_Signature != typeid(Callback<Args...>)) {
            auto list = std::make_shared<MulticastCallback<Args...>>();
            MulticastCallback<Args...>* raw = list.get();
            entry.m_Handlers = std::move(list);
            entry.m_Signature = typeid(Callback<Args...>);
            entry.m_TypeName = Callback<Args...>::TypeName();
            // Lets Entry count handlers without knowing their type. The raw pointer stays valid
            // because m_Handlers owns the list and both are replaced together.
            entry.m_Count = [raw] { return raw->Count(); };
        }
        return *static_cast<MulticastCallback<Args...>*>(entry.m_Handlers.get());
    }

    Router m_theRouter;
    std::vector<std::string> m_permanentEvents;
};

}  // namespace net
