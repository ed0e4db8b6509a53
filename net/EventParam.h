#pragma once
// The queued unit of the thread bridge.
#include <functional>
#include <string>
#include <variant>

#include "engine/Variant.h"

namespace net {

// A posted action in one of its three forms.
using EventAction =
    std::variant<std::monostate, std::function<void()>, std::function<void(const engine::Variant&)>,
                 std::function<void(bool)>>;

struct EventParam {
    std::string id;
    EventAction actionCB;      // for a posted action: the action to run
    engine::Variant paramObj;  // the callbacks' argument; for an action, its argument
};

}  // namespace net
