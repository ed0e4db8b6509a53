/*
 * Static calls reach the controller through Controller(), so whichever runs first creates it.
 * Callback<> listeners and argument-free triggers go through plain overloads; those with arguments
 * go through templates that pass their types on explicitly. A handler being added is moved into
 * the controller's call, while removal only needs a reference to compare with.
 */
#pragma once
// The process-wide event router of the scripts: every operation forwards to one
// EventController. Main thread only.
#include <string>

#include "net/EventController.h"

namespace net {

class EventDispatcher {
public:
    static EventController& Controller();

    static const EventController::Router& TheRouter() { return Controller().TheRouter(); }
    static void MarkAsPermanent(const std::string& eventType) {
        Controller().MarkAsPermanent(eventType);
    }
    static void Cleanup() { Controller().Cleanup(); }

    static void AddEventListener(const std::string& eventType, Callback<> handler) {
        Controller().AddEventListener(eventType, std::move(handler));
    }
    static void RemoveEventListener(const std::string& eventType, const Callback<>& handler) {
        Controller().RemoveEventListener(eventType, handler);
    }
    static void TriggerEvent(const std::string& eventType) { Controller().TriggerEvent(eventType); }

    template <typename... Args>
    static void AddEventListener(const std::string& eventType, Callback<Args...> handler) {
        Controller().AddEventListener<Args...>(eventType, std::move(handler));
    }
    template <typename... Args>
    static void RemoveEventListener(const std::string& eventType,
                                    const Callback<Args...>& handler) {
        Controller().RemoveEventListener<Args...>(eventType, handler);
    }
    // Deduced types carry no reference: a trigger with the int 5 forwards as TriggerEvent<int>.
    // For a signature such as const Variant&, the caller spells the type out.
    template <typename... Args>
    static void TriggerEvent(const std::string& eventType, const Args&... args) {
        Controller().TriggerEvent<Args...>(eventType, args...);
    }
};

}  // namespace net
