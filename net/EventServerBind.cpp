// Lua exposure of the event servers, the thread bridge and the scripts' event
// dispatcher. A script function registered twice under one id is the same
// callback: unregistering it with the same function removes it.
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

net::EventCallback ToCallback(const FunctionPtr& f) {
    if (!f) return nullptr;
    return net::EventCallback([f](const Variant& v) { f->Invoke(std::span<const Variant>(&v, 1)); },
                              LuaFunction::IdentityOf(f), 1);
}

net::Callback<> ToCallback0(const FunctionPtr& f) {
    return net::Callback<>(std::function<void()>([f] { f->Invoke({}); }),
                           LuaFunction::IdentityOf(f), 2);
}

// The scripts' events carry one value (nil when none); events that C++ code
// declared without arguments are joined as such.
bool TakesNoArguments(S eventType) {
    const auto& router = net::EventDispatcher::TheRouter();
    auto it = router.find(eventType);
    return it != router.end() && !it->second.Empty() &&
           it->second.TypeName() == net::Callback<>::TypeName();
}

}  // namespace

void BindEventServers() {
    using net::EventServer;
    Binder<EventServer> e;
    e.Name("EventServer")
        .Constructor<>()
        .MethodOf("Register",
                  [](EventServer& s, S id, FunctionPtr f) { s.Register(id, ToCallback(f)); })
        .MethodOf("UnRegister",
                  [](EventServer& s, S id, FunctionPtr f) { s.UnRegister(id, ToCallback(f)); })
        .MethodOf("Fire", [](EventServer& s, S id, Variant obj) { s.Fire(id, obj); })
        .MethodOf("Fire", [](EventServer& s, S id) { s.Fire(id, Variant()); })
        .Method("Clear", &EventServer::Clear)
        .Method("HasCallbacks", &EventServer::HasCallbacks);

    Binder<net::GlobalEventServer> g;
    g.Name("GlobalEventServer")
        .StaticProperty("Instance", [] { return Unowned(net::GlobalEventServer::Instance()); })
        .Property("mEventServer", [](const net::GlobalEventServer& s) {
            return Unowned(const_cast<EventServer&>(s.mEventServer));
        });

    using net::ThreadCommunicationEventServer;
    using Bridge = ThreadCommunicationEventServer;
    Binder<Bridge> t;
    t.Name("ThreadCommunicationEventServer").Base<engine::Component>();
    BindSingletonComponent(t);
    t.Method("Register", [](S id, FunctionPtr f) { Bridge::Register(id, ToCallback(f)); })
        .Method("UnRegister", [](S id, FunctionPtr f) { Bridge::UnRegister(id, ToCallback(f)); })
        .Method("Fire", [](S id, Variant obj) { Bridge::Fire(id, obj); })
        .Method("Clear", [] { Bridge::Clear(); })
        .Method("DoAction",
                [](FunctionPtr f) {
                    if (f) Bridge::DoAction([f] { f->Invoke({}); });
                })
        .Method("DoAction",
                [](FunctionPtr f, Variant obj) {
                    if (f)
                        Bridge::DoAction(
                            [f](const Variant& v) { f->Invoke(std::span<const Variant>(&v, 1)); },
                            std::move(obj));
                })
        .Method("GetEventID", [] { return Bridge::GetEventID(); })
        .Method("DrainQueue", [] { Bridge::DrainQueue(); })
        .Method("QueuedCount", [] { return static_cast<int64_t>(Bridge::QueuedCount()); });

    using net::EventDispatcher;
    Binder<EventDispatcher> d;
    d.Name("EventDispatcher")
        .Method("MarkAsPermanent", [](S type) { EventDispatcher::MarkAsPermanent(type); })
        .Method("Cleanup", [] { EventDispatcher::Cleanup(); })
        .Method("AddEventListener",
                [](S type, FunctionPtr f) {
                    if (!f) return;
                    if (TakesNoArguments(type))
                        EventDispatcher::AddEventListener(type, ToCallback0(f));
                    else
                        EventDispatcher::AddEventListener<const Variant&>(type, ToCallback(f));
                })
        .Method("RemoveEventListener",
                [](S type, FunctionPtr f) {
                    if (!f) return;
                    if (TakesNoArguments(type))
                        EventDispatcher::RemoveEventListener(type, ToCallback0(f));
                    else
                        EventDispatcher::RemoveEventListener<const Variant&>(type, ToCallback(f));
                })
        .Method("TriggerEvent",
                [](S type) {
                    if (TakesNoArguments(type))
                        EventDispatcher::TriggerEvent(type);
                    else
                        EventDispatcher::TriggerEvent<const Variant&>(type, Variant());
                })
        .Method(
            "TriggerEvent",
            [](S type, Variant arg) { EventDispatcher::TriggerEvent<const Variant&>(type, arg); })
        .Method("ContainsEvent",
                [](S type) { return EventDispatcher::Controller().ContainsEvent(type); });
}

}  // namespace brio::lua
