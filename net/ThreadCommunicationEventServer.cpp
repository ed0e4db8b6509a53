#include "net/ThreadCommunicationEventServer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>

#include "engine/DateTime.h"
#include "engine/Debug.h"
#include "engine/Format.h"

namespace net {

namespace {

struct Bridge {
    std::recursive_mutex mLock;
    std::deque<EventParam> mQueueEventParam;
    EventServer mEventServer;
    // Wake and WaitUntil; apart from mLock, which a drain's callbacks may hold.
    std::mutex mWakeLock;
    std::condition_variable mWoken;
    bool mWake = false;
};

Bridge& State() {
    // Never deleted, so a thread still posting while the process exits does not touch a destroyed
    // lock or queue.
    static Bridge* bridge = new Bridge();  // lives as long as the threads that post
    return *bridge;
}

// Marks the boxed EventParam of a posted action, so that a runner can tell it
// from any other value fired under its id.
struct PostedParamDeleter {
    void operator()(EventParam* p) const { delete p; }
};

// The deleter type serves as the tag that UnboxParam looks for; a pointer boxed with another
// deleter is rejected there.
engine::Variant BoxParam(EventParam param) {
    std::shared_ptr<void> ptr(new EventParam(std::move(param)), PostedParamDeleter{});
    return engine::Variant(engine::Boxed{std::move(ptr), nullptr});
}

// The cast from void is valid only after the deleter check. The reference points into the box, so
// it holds as long as the caller keeps obj.
const EventParam& UnboxParam(const engine::Variant& obj) {
    const engine::Boxed& boxed = obj.AsBoxed();
    if (!boxed.ptr || !std::get_deleter<PostedParamDeleter>(boxed.ptr))
        throw engine::VariantError("expected a posted action's parameters");
    return *static_cast<const EventParam*>(boxed.ptr.get());
}

}  // namespace

void ThreadCommunicationEventServer::Awake() {
    // A second component leaves the recorded instance alone and is merely logged.
    if (!m_Instance) {
        m_Instance = this;
    } else if (m_Instance.Get() != this) {
        engine::Debug::LogError(
            "ThreadCommunicationServer.Awake:当前场景存在多个ThreadCommunicationServer脚本");
    }
}

void ThreadCommunicationEventServer::Register(const std::string& id, EventCallback cb) {
    std::lock_guard lock(State().mLock);
    State().mEventServer.Register(id, std::move(cb));
}

void ThreadCommunicationEventServer::UnRegister(const std::string& id, const EventCallback& cb) {
    std::lock_guard lock(State().mLock);
    State().mEventServer.UnRegister(id, cb);
}

void ThreadCommunicationEventServer::Fire(const std::string& id, const engine::Variant& obj) {
    std::lock_guard lock(State().mLock);
    State().mQueueEventParam.push_back(EventParam{id, {}, obj});
}

// A posted action depends on its registration too, so one still queued when this runs finds no
// runner and is not carried out.
void ThreadCommunicationEventServer::Clear() {
    std::lock_guard lock(State().mLock);
    State().mEventServer.Clear();
}

// The runner is registered before the event is queued; the other way round, a drain in between
// could take the event and find no callback. The two steps lock separately.
void ThreadCommunicationEventServer::Post(const char* typeName, EventCallback runner,
                                          EventParam param) {
    std::string id = engine::Format("{0}_{1}", typeName, GetEventID());
    // The id travels inside the parameters because a runner receives just the value and needs the
    // id to unregister itself.
    param.id = id;
    Register(id, std::move(runner));
    Fire(id, BoxParam(std::move(param)));
}

void ThreadCommunicationEventServer::DoAction(std::function<void()> action) {
    Post("Action", &DoActionImp0, EventParam{{}, std::move(action), {}});
}

void ThreadCommunicationEventServer::DoAction(std::function<void(const engine::Variant&)> action,
                                              engine::Variant obj) {
    Post("ActionObject", &DoActionImp1, EventParam{{}, std::move(action), std::move(obj)});
}

void ThreadCommunicationEventServer::DoAction(std::function<void(bool)> action, bool flag) {
    Post("ActionBool", &DoActionImp2, EventParam{{}, std::move(action), engine::Variant(flag)});
}

void ThreadCommunicationEventServer::DoActionImp0(const engine::Variant& obj) {
    const EventParam& p = UnboxParam(obj);
    // Unregistering comes first, so the one-time entry is gone even if the action throws. The
    // parameters stay valid, because the drain still holds the boxed value.
    UnRegister(p.id, &DoActionImp0);
    if (auto* fn = std::get_if<std::function<void()>>(&p.actionCB); fn && *fn) (*fn)();
}

void ThreadCommunicationEventServer::DoActionImp1(const engine::Variant& obj) {
    const EventParam& p = UnboxParam(obj);
    UnRegister(p.id, &DoActionImp1);
    if (auto* fn = std::get_if<std::function<void(const engine::Variant&)>>(&p.actionCB); fn && *fn)
        (*fn)(p.paramObj);
}

void ThreadCommunicationEventServer::DoActionImp2(const engine::Variant& obj) {
    const EventParam& p = UnboxParam(obj);
    UnRegister(p.id, &DoActionImp2);
    if (auto* fn = std::get_if<std::function<void(bool)>>(&p.actionCB); fn && *fn)
        (*fn)(p.paramObj.AsBool());
}

std::string ThreadCommunicationEventServer::GetEventID() {
    // Ticks of the local clock, made strictly increasing so that two calls within
    // one tick still differ.
    static std::atomic<int64_t> last{0};
    int64_t t = engine::DateTime::Now().Ticks();
    int64_t prev = last.load(std::memory_order_relaxed);
    // If last is 100 and the clock also gives 100, t becomes 101. If another thread stores 105
    // first, the exchange fails, reloads prev as 105, and the next turn tries 106.
    do {
        if (t <= prev) t = prev + 1;
    } while (!last.compare_exchange_weak(prev, t, std::memory_order_relaxed));
    // Seeded from t, so the suffix follows from the ticks and adds no uniqueness; that rests on t
    // alone.
    std::minstd_rand random(static_cast<uint32_t>(t & 0xFFFFFFFF));
    int r = static_cast<int>(std::uniform_int_distribution<int>(0, 9999)(random));
    return engine::Format("{0}_{1}", t, r);
}

void ThreadCommunicationEventServer::Wake() {
    Bridge& s = State();
    {
        std::lock_guard lock(s.mWakeLock);
        s.mWake = true;
    }
    s.mWoken.notify_all();
}

bool ThreadCommunicationEventServer::WaitUntil(std::chrono::steady_clock::time_point deadline) {
    Bridge& s = State();
    std::unique_lock lock(s.mWakeLock);
    const bool woken = s.mWoken.wait_until(lock, deadline, [&] { return s.mWake; });
    s.mWake = false;
    return woken;
}

void ThreadCommunicationEventServer::DrainQueue() {
    Bridge& s = State();
    {
        // What was posted before the wake runs now: the wait after this frame is whole.
        std::lock_guard lock(s.mWakeLock);
        s.mWake = false;
    }
    // One item at a time, taken with its callbacks under the lock and run
    // outside it: a worker posting meanwhile never waits for a callback, and
    // items queued by the callbacks run in this drain too.
    for (;;) {
        EventParam e;
        EventServer::Callbacks callbacks;
        {
            std::lock_guard lock(s.mLock);
            if (s.mQueueEventParam.empty()) return;
            e = std::move(s.mQueueEventParam.front());
            s.mQueueEventParam.pop_front();
            callbacks = s.mEventServer.Snapshot(e.id);
        }
        EventServer::Run(e.id, callbacks, e.paramObj);
    }
}

size_t ThreadCommunicationEventServer::QueuedCount() {
    std::lock_guard lock(State().mLock);
    return State().mQueueEventParam.size();
}

}  // namespace net
