#pragma once
// Delivering one event kind (a handler interface I) to nodes: to every
// enabled handler on one node, or to the nearest node from a start node
// upwards that has one ("bubbling"). A handler that throws is logged; the
// others still run.
#include <exception>
#include <vector>

#include "engine/Component.h"
#include "engine/Node.h"

namespace engine::ui {

void LogHandlerFailure(const char* what, const std::exception* e);

template <typename I>
bool HasHandler(const Node* n) {
    for (auto& c : n->Components())
        if (dynamic_cast<I*>(c.get()) && c->IsActiveAndEnabled()) return true;
    return false;
}

// Calls fn(handler) on every handler of I on the node; true when there was one.
template <typename I, typename F>
bool Execute(Node* n, F&& fn) {
    if (!n || !n->GetActiveInHierarchy()) return false;
    std::vector<Ref<Component>> targets;
    for (auto& c : n->Components())
        if (dynamic_cast<I*>(c.get()) && c->IsActiveAndEnabled()) targets.emplace_back(c.get());
    for (auto& r : targets) {
        Component* c = r.Get();
        if (!c || !c->IsActiveAndEnabled()) continue;
        try {
            fn(*dynamic_cast<I*>(c));
        } catch (const std::exception& e) {
            LogHandlerFailure(typeid(I).name(), &e);
        } catch (...) {
            LogHandlerFailure(typeid(I).name(), nullptr);
        }
    }
    return !targets.empty();
}

// The node itself or its nearest ancestor with a handler of I, or null.
template <typename I>
Node* GetEventHandler(Node* n) {
    for (; n; n = n->GetParent())
        if (HasHandler<I>(n)) return n;
    return nullptr;
}

// Delivers to the nearest handler from `n` up; returns its node, or null.
template <typename I, typename F>
Node* ExecuteHierarchy(Node* n, F&& fn) {
    Node* target = GetEventHandler<I>(n);
    if (target) Execute<I>(target, fn);
    return target;
}

}  // namespace engine::ui
