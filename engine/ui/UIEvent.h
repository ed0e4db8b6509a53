#pragma once
// Widget value events (a button's click, a toggle's new state, a slider's new
// value). Two kinds of listener are kept apart:
//   - persistent calls, set in templates: a target object in the tree and one
//     of its registry methods by name, with an optional fixed argument;
//   - listeners added by code (C++ or Lua), removable by id or all at once,
//     which never touches the persistent calls.
// Invoke runs the persistent calls, then the code listeners, in the order they
// were added; a listener that throws is logged and the others still run.
//
// Copying an event copies its persistent calls only: a copied widget (a
// template instance, a clone) starts without the code listeners of the
// original. Assigning one event to another replaces the persistent calls and
// keeps the target's own code listeners. Scripts hold a shared handle
// (Share), so `button.onClick:AddListener(f)` reaches the widget's event.
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Debug.h"
#include "engine/Event.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"

namespace engine::ui {

struct PersistentCall {
    Ref<Object> target;  // a node or a component
    std::string method;  // a registry method of the target's type
    Variant argument;    // nil: the event's own value, when the method takes one

    static void Reflect(TypeBuilder<PersistentCall>& t);
};

// Runs one persistent call with the event's arguments; a missing target or
// method is logged as a warning naming `eventName`.
void InvokePersistent(const PersistentCall& call, std::span<const Variant> args,
                      std::string_view eventName);
// Logs a listener's exception (the event goes on with the next listener).
void LogListenerFailure(std::string_view eventName, const std::exception* e);

template <typename... Args>
class UIEvent {
public:
    using Listener = std::function<void(Args...)>;

    UIEvent() : m_State(std::make_shared<State>()) {}
    UIEvent(const UIEvent& other) : m_State(std::make_shared<State>()) {
        m_State->persistent = other.m_State->persistent;
        m_State->name = other.m_State->name;
    }
    // A move takes the code listeners along. It is noexcept so that containers (a trigger's
    // entry list) move events rather than copy them, which would drop those listeners; the
    // fresh state of the moved-from event is its one allocation, fatal when it fails.
    UIEvent(UIEvent&& other) noexcept : m_State(std::move(other.m_State)) {
        other.m_State = std::make_shared<State>();
    }
    // Assignment takes the persistent calls only; the code listeners stay with their event.
    UIEvent& operator=(const UIEvent& other) {
        if (this != &other) m_State->persistent = other.m_State->persistent;
        return *this;
    }
    UIEvent& operator=(UIEvent&& other) noexcept {
        if (this != &other) m_State->persistent = std::move(other.m_State->persistent);
        return *this;
    }

    // The name used in messages ("Button.onClick").
    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved below, into a dependent type
    void SetName(std::string name) { m_State->name = std::move(name); }
    const std::string& Name() const { return m_State->name; }

    // Code listeners.
    int AddListener(Listener fn) {
        if (!fn) return 0;
        State* s = m_State.get();  // the wrapper lives inside the state
        return m_State->listeners.Add([s, fn = std::move(fn)](Args... a) {
            try {
                fn(a...);
            } catch (const std::exception& e) {
                LogListenerFailure(s->name, &e);
            } catch (...) {
                LogListenerFailure(s->name, nullptr);
            }
        });
    }
    void RemoveListener(int id) { m_State->listeners.Remove(id); }
    void RemoveAllListeners() { m_State->listeners.Clear(); }
    int GetListenerCount() const { return static_cast<int>(m_State->listeners.Count()); }

    // Persistent calls.
    int GetPersistentEventCount() const { return static_cast<int>(m_State->persistent.size()); }
    const std::vector<PersistentCall>& PersistentCalls() const { return m_State->persistent; }
    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved below, into a dependent type
    void SetPersistentCalls(std::vector<PersistentCall> calls) {
        m_State->persistent = std::move(calls);
    }
    void AddPersistentCall(PersistentCall call) { m_State->persistent.push_back(std::move(call)); }

    void Invoke(Args... args) {
        auto state = m_State;  // a listener may drop the widget
        if (!state->persistent.empty()) {
            Variant argv[] = {Variant(), reflect::ToVariant(args)...};
            std::span<const Variant> span(argv + 1, sizeof...(Args));
            auto calls = state->persistent;
            for (auto& c : calls) InvokePersistent(c, span, state->name);
        }
        state->listeners.Raise(args...);
    }

    // A handle sharing this event's listeners.
    std::shared_ptr<UIEvent> Share() const {
        return std::shared_ptr<UIEvent>(new UIEvent(m_State, SharedTag{}));
    }

private:
    struct SharedTag {};
    struct State {
        std::vector<PersistentCall> persistent;
        Event<Args...> listeners;
        std::string name = "UIEvent";
    };
    UIEvent(std::shared_ptr<State> state, SharedTag) : m_State(std::move(state)) {}

    std::shared_ptr<State> m_State;
};

// Registry names of the event types.
template <typename... Args>
struct UIEventName;
template <>
struct UIEventName<> {
    static constexpr const char* value = "UIEvent";
};
template <>
struct UIEventName<bool> {
    static constexpr const char* value = "UIEventBool";
};
template <>
struct UIEventName<float> {
    static constexpr const char* value = "UIEventFloat";
};
template <>
struct UIEventName<int> {
    static constexpr const char* value = "UIEventInt";
};
template <>
struct UIEventName<std::string> {
    static constexpr const char* value = "UIEventString";
};
template <>
struct UIEventName<Vector2> {
    static constexpr const char* value = "UIEventVector2";
};
template <>
struct UIEventName<Variant> {
    static constexpr const char* value = "UIEventData";
};

// Describes UIEvent<Args...>: its persistent calls as the field "calls"
// (templates: {"calls": [{"target": {"node": ...}, "method": ..., "argument": ...}]})
// and the listener methods.
template <typename... Args>
void DescribeUIEvent(TypeBuilder<UIEvent<Args...>>& t, const char* name) {
    using E = UIEvent<Args...>;
    t.Name(name);
    FieldInfo calls;
    calls.name = "calls";
    calls.type = &TypeRegistry::Get<std::vector<PersistentCall>>();
    calls.get = [](void* self) {
        return reflect::ToVariant(static_cast<E*>(self)->PersistentCalls());
    };
    calls.set = [](void* self, const Variant& v) {
        static_cast<E*>(self)->SetPersistentCalls(
            reflect::FromVariant<std::vector<PersistentCall>>(v));
    };
    t.Info().fields.push_back(std::move(calls));
    t.MethodOf("AddListener",
               [](E& e, std::function<void(Args...)> fn) { return e.AddListener(std::move(fn)); })
        .MethodOf("RemoveListener", [](E& e, int id) { e.RemoveListener(id); })
        .MethodOf("RemoveAllListeners", [](E& e) { e.RemoveAllListeners(); })
        .MethodOf("GetListenerCount", [](E& e) { return e.GetListenerCount(); })
        .MethodOf("GetPersistentEventCount", [](E& e) { return e.GetPersistentEventCount(); })
        .MethodOf("Invoke", [](E& e, Args... a) { e.Invoke(a...); });
}

// A widget's event as a registry field: reading it gives a handle on the
// widget's own event; writing it (templates, copies) sets the persistent calls.
template <typename T, typename E>
void EventField(TypeBuilder<T>& t, std::string name, E T::*member) {
    FieldInfo fi;
    fi.name = std::move(name);
    fi.type = &TypeRegistry::Get<E>();
    fi.get = [member](void* self) {
        auto handle = (reflect::SelfAs<T>(self)->*member).Share();
        return Variant(Boxed{handle, &TypeRegistry::Get<E>()});
    };
    fi.set = [member](void* self, const Variant& v) {
        reflect::SelfAs<T>(self)->*member = reflect::FromVariant<E>(v);
    };
    t.Info().fields.push_back(std::move(fi));
}

// A field whose setter passes the value through `check` (clamping, limits).
template <typename T, typename M, typename F>
void CheckedField(TypeBuilder<T>& t, std::string name, M T::*member, F check) {
    t.Field(std::move(name), member);
    t.Info().fields.back().set = [member, check](void* self, const Variant& v) {
        T* obj = reflect::SelfAs<T>(self);
        obj->*member = check(*obj, reflect::FromVariant<M>(v));
    };
}

// A field whose writes go through a setter (which stores the value and reacts:
// a toggle's state, a slider's value). Still a field: templates set it and
// copies copy it.
template <typename T, typename M, typename F>
void SetterField(TypeBuilder<T>& t, std::string name, M T::*member, F setter) {
    t.Field(std::move(name), member);
    t.Info().fields.back().set = [setter](void* self, const Variant& v) {
        setter(*reflect::SelfAs<T>(self), reflect::FromVariant<M>(v));
    };
}

}  // namespace engine::ui

namespace engine {
template <typename... Args>
struct Reflect<ui::UIEvent<Args...>> {
    static void Describe(TypeBuilder<ui::UIEvent<Args...>>& t) {
        ui::DescribeUIEvent<Args...>(t, ui::UIEventName<Args...>::value);
    }
};
}  // namespace engine
