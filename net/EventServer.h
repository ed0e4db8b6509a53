#pragma once
// Maps text event ids to multicast callbacks and fires them on the calling
// thread. Not thread-safe: one thread, or under a lock.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Variant.h"
#include "net/Callback.h"

namespace net {

using EventCallback = Callback<const engine::Variant&>;

// Event ids are plain strings chosen by whoever registers and fires them.
class EventID {};

class EventServer {
public:
    // Appends `cb` under `id` (the same callback twice runs twice). Empty callbacks
    // are ignored.
    void Register(const std::string& id, EventCallback cb);
    // Removes the last added occurrence of `cb` under `id`.
    void UnRegister(const std::string& id, const EventCallback& cb);
    // Runs the callbacks of `id` in order with `obj`. An error in one stops the rest
    // of that id and is logged; nothing escapes.
    void Fire(const std::string& id, const engine::Variant& obj);
    void Clear();

    bool HasCallbacks(const std::string& id) const;

    // The callbacks of one id, shared and never changed: registering makes a new
    // list, so firing (and the thread bridge's drain) runs a snapshot for free.
    using Callbacks = std::shared_ptr<const std::vector<EventCallback>>;
    // The callbacks of `id` as they stand (null when none), to run later
    // without the server: what the thread bridge does outside its lock.
    Callbacks Snapshot(const std::string& id) const;
    // Runs `callbacks` as Fire runs those of `id`: in order, an error stops the
    // rest and is logged; none at all logs the "Fire But No Register" warning.
    static void Run(const std::string& id, const Callbacks& callbacks, const engine::Variant& obj);

private:
    std::map<std::string, Callbacks, std::less<>> m_DictEvent;
};

}  // namespace net
