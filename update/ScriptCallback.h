#pragma once
// For the update layer's Lua exposure: a script function (or nil) as the
// callback the C++ side takes. A nil function gives an empty callback, which the
// operations treat as "no callback"; a released one is not called.
#include <functional>
#include <span>
#include <utility>

#include "engine/TypeRegistry.h"
#include "engine/Variant.h"

namespace Custom {

template <typename... A>
std::function<void(A...)> ScriptCallback(engine::FunctionPtr f) {
    if (!f) return {};
    return [f = std::move(f)](A... args) {
        if (f->IsDisposed()) return;
        engine::Variant argv[] = {engine::Variant(), engine::reflect::ToVariant(args)...};
        f->Invoke(std::span<const engine::Variant>(argv + 1, sizeof...(A)));
    };
}

}  // namespace Custom
