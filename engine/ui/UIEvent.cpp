#include "engine/ui/UIEvent.h"

#include "engine/TypeName.h"

namespace engine::ui {

void LogListenerFailure(std::string_view eventName, const std::exception* e) {
    if (e)
        Debug::LogException(std::string(eventName), e->what());
    else
        Debug::LogException(std::string(eventName), "non-standard exception");
}

void InvokePersistent(const PersistentCall& call, std::span<const Variant> args,
                      std::string_view eventName) {
    Object* target = call.target.Get();
    if (!target) {
        Debug::LogWarningFormat("{0}: the target of the call to {1} is gone", eventName,
                                call.method);
        return;
    }
    const TypeInfo* type = TypeRegistry::Instance().FindByObject(*target);
    if (!type) {
        Debug::LogWarningFormat("{0}: {1} is not a registered type", eventName, target->TypeName());
        return;
    }
    // A fixed argument, else the event's own arguments, else none.
    std::vector<Variant> given;
    if (!call.argument.IsNil()) given.push_back(call.argument);
    const MethodInfo* chosen = nullptr;
    std::span<const Variant> use;
    for (const MethodInfo* m : type->FindOverloads(call.method)) {
        if (m->isStatic) continue;
        if (!given.empty() && m->params.size() == 1) {
            chosen = m;
            use = given;
            break;
        }
        if (given.empty() && m->params.size() == args.size()) {
            chosen = m;
            use = args;
            break;
        }
    }
    if (!chosen && given.empty())
        for (const MethodInfo* m : type->FindOverloads(call.method))
            if (!m->isStatic && m->params.empty()) {
                chosen = m;
                use = {};
                break;
            }
    if (!chosen) {
        Debug::LogWarningFormat("{0}: {1} has no method {2} for this call", eventName,
                                type->fullName, call.method);
        return;
    }
    try {
        chosen->invoke(static_cast<void*>(target), use);
    } catch (const std::exception& e) {
        LogListenerFailure(eventName, &e);
    }
}

}  // namespace engine::ui
