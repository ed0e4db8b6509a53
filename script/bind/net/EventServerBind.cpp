// Lua exposure of the event servers, the thread bridge and the scripts' event
// dispatcher. A script function registered twice under one id is the same
// callback: unregistering it with the same function removes it. Payloads are
// the scripts' own values (a table fired is the table received). An error in a
// script callback is the callback's error wherever it runs: Fire logs it and
// skips the later callbacks of that id, in a direct Fire as in the bridge's drain.
#include "net/EventDispatcher.h"
#include "net/EventServer.h"
#include "net/GlobalEventServer.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/BindSupport.h"
#include "script/LuaFunction.h"

namespace brio::lua {

using S = const std::string&;
using engine::FunctionPtr;
using engine::Variant;

namespace {

// Calls a callback so that its error reaches the caller (as LuaError for a script's).
Variant CallRaising(const FunctionPtr& f, std::span<const Variant> args) {
    if (auto* lf = dynamic_cast<LuaFunction*>(f.get())) return lf->InvokeRaising(args);
    return f->Invoke(args);
}

net::EventCallback ToCallback(const FunctionPtr& f) {
    if (!f) return nullptr;
    return net::EventCallback(
        [f](const Variant& v) { CallRaising(f, std::span<const Variant>(&v, 1)); },
        LuaFunction::IdentityOf(f), 1);
}

net::Callback<> ToCallback0(const FunctionPtr& f) {
    return net::Callback<>(std::function<void()>([f] { CallRaising(f, {}); }),
                           LuaFunction::IdentityOf(f), 2);
}

// The scripts' events carry one value (nil when none); events that C++ code
// declared without arguments are joined as such.
bool TakesNoArguments(const net::EventController& c, S eventType) {
    const auto& router = c.TheRouter();
    auto it = router.find(eventType);
    return it != router.end() && !it->second.Empty() &&
           it->second.TypeName() == net::Callback<>::TypeName();
}

void AddListener(net::EventController& c, S type, const FunctionPtr& f) {
    if (!f) return;
    if (TakesNoArguments(c, type))
        c.AddEventListener(type, ToCallback0(f));
    else
        c.AddEventListener<const Variant&>(type, ToCallback(f));
}

void RemoveListener(net::EventController& c, S type, const FunctionPtr& f) {
    if (!f) return;
    if (TakesNoArguments(c, type))
        c.RemoveEventListener(type, ToCallback0(f));
    else
        c.RemoveEventListener<const Variant&>(type, ToCallback(f));
}

void Trigger(net::EventController& c, S type) {
    if (TakesNoArguments(c, type))
        c.TriggerEvent(type);
    else
        c.TriggerEvent<const Variant&>(type, Variant());
}

void Fire(net::EventServer& s, const std::string& id, const Variant& obj) {
    s.Fire(id, obj);
}

}  // namespace

void BindEventServers() {
    Binder<net::EventID> eventId;
    eventId.Name("EventID").Constructor<>();
    Binder<net::EventParam> param;
    param.Name("EventParam")
        .Constructor<>()
        .Field("id", &net::EventParam::id)
        // The posted action, as a function (nil for a plain event); read-only.
        .FieldOf("actionCB",
                 [](const net::EventParam& p) -> FunctionPtr {
                     return std::visit(
                         [](const auto& action) -> FunctionPtr {
                             if constexpr (std::is_same_v<std::decay_t<decltype(action)>,
                                                          std::monostate>)
                                 return nullptr;
                             else
                                 return action ? engine::reflect::ToVariant(action).AsFunction()
                                               : nullptr;
                         },
                         p.actionCB);
                 })
        .Field("paramObj", &net::EventParam::paramObj);

    using net::EventServer;
    Binder<EventServer> e;
    e.Name("EventServer")
        .Constructor<>()
        .MethodOf("Register",
                  [](EventServer& s, S id, const FunctionPtr& f) { s.Register(id, ToCallback(f)); })
        .MethodOf("UnRegister", [](EventServer& s, S id,
                                   const FunctionPtr& f) { s.UnRegister(id, ToCallback(f)); })
        // One method (reflection finds it by name); `obj` may be left out.
        .FastOf<&Fire>("Fire")
        .Method("Clear", &EventServer::Clear)
        .Method("HasCallbacks", &EventServer::HasCallbacks);

    Binder<net::GlobalEventServer> g;
    g.Name("GlobalEventServer")
        .StaticProperty("Instance", [] { return Unowned(net::GlobalEventServer::Instance()); })
        .Property("mEventServer", [](const net::GlobalEventServer& s) {
            return Unowned(const_cast<EventServer&>(s.mEventServer));
        });
    g.Builder().StaticFieldOf(
        "mInstance", [] { return Unowned(net::GlobalEventServer::Instance()); }, nullptr, false);

    using net::ThreadCommunicationEventServer;
    using Bridge = ThreadCommunicationEventServer;
    Binder<Bridge> t;
    t.Name("ThreadCommunicationEventServer").Base<engine::Component>();
    BindSingletonComponent(t);
    t.Method("Register", [](S id, const FunctionPtr& f) { Bridge::Register(id, ToCallback(f)); })
        .Method("UnRegister",
                [](S id, const FunctionPtr& f) { Bridge::UnRegister(id, ToCallback(f)); })
        .Method("Fire", &Bridge::Fire)
        .Method("Clear", &Bridge::Clear)
        .Method("DoAction",
                [](const FunctionPtr& f) {
                    if (f) Bridge::DoAction([f] { CallRaising(f, {}); });
                })
        .Method(
            "DoAction",
            [](const FunctionPtr& f, Variant obj) {
                if (f)
                    Bridge::DoAction(
                        [f](const Variant& v) { CallRaising(f, std::span<const Variant>(&v, 1)); },
                        std::move(obj));
            })
        .Method("GetEventID", &Bridge::GetEventID)
        .Method("DrainQueue", &Bridge::DrainQueue)
        .Method("QueuedCount", [] { return static_cast<int64_t>(Bridge::QueuedCount()); });

    using net::EventDispatcher;
    Binder<net::EventController::Entry> entry;
    entry.Name("EventEntry")
        .Property("TypeName", &net::EventController::Entry::TypeName)
        .Property("HandlerCount", [](const net::EventController::Entry& e) {
            return static_cast<int64_t>(e.HandlerCount());
        });
    // A router of the scripts' own; EventDispatcher forwards to one process-wide.
    using net::EventController;
    Binder<EventController> controller;
    controller.Name("EventController")
        .Constructor<>()
        .Property("TheRouter", &EventController::TheRouter)
        .Method("MarkAsPermanent", &EventController::MarkAsPermanent)
        .Method("Cleanup", &EventController::Cleanup)
        .MethodOf("AddEventListener", &AddListener)
        .MethodOf("RemoveEventListener", &RemoveListener)
        .MethodOf("TriggerEvent", &Trigger)
        .MethodOf("TriggerEvent",
                  [](EventController& c, S type, const Variant& arg) {
                      c.TriggerEvent<const Variant&>(type, arg);
                  })
        .Method("ContainsEvent", &EventController::ContainsEvent);

    Binder<EventDispatcher> d;
    d.Name("EventDispatcher")
        // The router as it stands: event type -> its handlers (a copy).
        .StaticProperty("TheRouter", &EventDispatcher::TheRouter)
        .Method("MarkAsPermanent", &EventDispatcher::MarkAsPermanent)
        .Method("Cleanup", &EventDispatcher::Cleanup)
        .Method("AddEventListener",
                [](S type, const FunctionPtr& f) {
                    AddListener(EventDispatcher::Controller(), type, f);
                })
        .Method("RemoveEventListener",
                [](S type, const FunctionPtr& f) {
                    RemoveListener(EventDispatcher::Controller(), type, f);
                })
        .Method("TriggerEvent", [](S type) { Trigger(EventDispatcher::Controller(), type); })
        .Method("TriggerEvent",
                [](S type, const Variant& arg) {
                    EventDispatcher::TriggerEvent<const Variant&>(type, arg);
                })
        .Method("ContainsEvent",
                [](S type) { return EventDispatcher::Controller().ContainsEvent(type); });
    d.Builder().StaticFieldOf(
        "m_eventController", [] { return Unowned(EventDispatcher::Controller()); }, nullptr, false);
}

}  // namespace brio::lua
