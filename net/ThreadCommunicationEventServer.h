#pragma once
// The thread bridge: any thread posts events and actions; the main thread runs
// them, in posting order, in its per-frame drain. All state is process-wide and
// guarded by one re-entrant lock. The drain takes each item with its callbacks
// under the lock and runs them outside it, so a worker posting meanwhile never
// waits for a callback, and a callback may wait for a worker or post again (its
// item runs in the same drain).
//
// The component drains the queue once per frame while it is active; events may be
// posted before it exists and run at the first drain after it does. The script
// host puts one on its own node when it starts, so posts run from boot on.
//
// A worker whose post the main thread waits on (the end of a download the
// game's start hangs on) calls Wake after posting: the frame loop, waiting for
// its next frame in WaitUntil, starts that frame at once, and the post runs in
// its drain instead of up to a frame later.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "engine/Variant.h"
#include "net/EventParam.h"
#include "net/EventServer.h"
#include "shell/Singleton.h"

namespace net {

class ThreadCommunicationEventServer
    : public Custom::SingletonComponent<ThreadCommunicationEventServer> {
public:
    // Records the first component as the instance; a second one logs and stays
    // as an extra (it drains too).
    void Awake() override;
    void Update() override { DrainQueue(); }

    static void Register(const std::string& id, EventCallback cb);
    static void UnRegister(const std::string& id, const EventCallback& cb);
    // Queues `obj` for the callbacks of `id`; they run in the next drain.
    static void Fire(const std::string& id, const engine::Variant& obj);
    // Forgets the registrations; queued events stay queued.
    static void Clear();

    // Runs `action` once on the main thread, in the next drain.
    static void DoAction(std::function<void()> action);
    static void DoAction(std::function<void(const engine::Variant&)> action, engine::Variant obj);
    static void DoAction(std::function<void(bool)> action, bool flag);

    // A fresh text, unique within the process: "<ticks>_<0..9999>".
    static std::string GetEventID();

    // The per-frame drain: fires every queued event, oldest first, including those
    // queued by the callbacks themselves.
    static void DrainQueue();
    static size_t QueuedCount();

    // Ends the frame loop's wait in WaitUntil now, or its next wait at once when
    // it is not waiting (any thread). A drain that starts later takes the wake
    // as served.
    static void Wake();
    // The frame loop's wait for its next frame: until `deadline` (false), or
    // until Wake (true).
    static bool WaitUntil(std::chrono::steady_clock::time_point deadline);

private:
    static void DoActionImp0(const engine::Variant& obj);
    static void DoActionImp1(const engine::Variant& obj);
    static void DoActionImp2(const engine::Variant& obj);
    static void Post(const char* typeName, EventCallback runner, EventParam param);
};

}  // namespace net
