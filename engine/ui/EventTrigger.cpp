/*
 * Runs the trigger entries whose kind matches an incoming event. Run wraps the record as a script
 * value and passes it to the matching callbacks in list order. AddListener adds code listeners to
 * the same list, creating an entry when the kind has none.
 */
#include "engine/ui/EventTrigger.h"

namespace engine::ui {

Variant EventDataValue(BaseEventData& e) {
    // Uses the record's dynamic type, so a pointer record is not presented as its base; an
    // unregistered type falls back to BaseEventData.
    const TypeInfo* type = TypeRegistry::Instance().FindByCpp(typeid(e));
    if (!type) type = &TypeRegistry::Get<BaseEventData>();
    return Variant(Boxed{e.shared_from_this(), type});
}

void EventTrigger::Run(EventTriggerType id, BaseEventData& e) {
    Variant v;
    bool made = false;
    // Indexing against the current size stays valid when a callback adds entries.
    for (size_t i = 0; i < triggers.size(); ++i) {
        if (triggers[i].eventID != id) continue;
        if (!made) {
            v = EventDataValue(e);
            made = true;
        }
        auto handle = triggers[i].callback.Share();  // the entry list may change meanwhile
        handle->Invoke(v);
    }
}

int EventTrigger::AddListener(EventTriggerType id, std::function<void(Variant)> fn) {
    for (auto& t : triggers)
        if (t.eventID == id) return t.callback.AddListener(std::move(fn));
    Entry e;
    e.eventID = id;
    triggers.push_back(std::move(e));
    return triggers.back().callback.AddListener(std::move(fn));
}

void EventTrigger::RemoveAllListeners() {
    // The entries themselves stay in the list.
    for (auto& t : triggers) t.callback.RemoveAllListeners();
}

void EventTrigger::Entry::Reflect(TypeBuilder<Entry>& t) {
    t.Name("EventTriggerEntry").Constructor<>().Field("eventID", &Entry::eventID);
    EventField(t, "callback", &Entry::callback);
}

void EventTrigger::Reflect(TypeBuilder<EventTrigger>& t) {
    t.Name("EventTrigger")
        .Base<Component>()
        .Field("triggers", &EventTrigger::triggers)
        .MethodOf("AddListener",
                  [](EventTrigger& et, EventTriggerType id, std::function<void(Variant)> fn) {
                      return et.AddListener(id, std::move(fn));
                  })
        .Method("RemoveAllListeners", &EventTrigger::RemoveAllListeners);
}

}  // namespace engine::ui
