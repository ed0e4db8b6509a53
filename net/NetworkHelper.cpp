/*
 * Runs two periodic timers for one connection, one sending pings and one counting seconds and
 * posting time-out reports, and stops or restarts them as the app pauses and resumes. The
 * callbacks hold a shared state block instead of the component, so they stay valid after it is
 * gone. StartSendPingTimer sets the manager they use; CloseTimer bumps a generation so that
 * reports already posted are dropped. Update separately watches reachability on the frame clock.
 */
#include "net/NetworkHelper.h"

#include <atomic>
#include <mutex>

#include "engine/Platform.h"
#include "engine/World.h"
#include "net/SystemTimer.h"
#include "net/ThreadCommunicationEventServer.h"
#include "net/TimeManager.h"

namespace net {

using Bridge = ThreadCommunicationEventServer;

struct NetworkHelper::Shared {
    mutable std::mutex lock;
    std::shared_ptr<NetManager> netManager;  // under lock: the timer thread reads it
    std::atomic<bool> inBackground{false};
    // One time-out report waits for the main thread at a time.
    std::atomic<bool> timeOutPosted{false};
    // Bumped whenever the timers stop: a report posted before is dropped.
    std::atomic<uint64_t> generation{0};

    std::shared_ptr<NetManager> Manager() const {
        std::lock_guard guard(lock);
        return netManager;
    }

    static void SendPing(const std::shared_ptr<Shared>& s) {
        if (std::shared_ptr<NetManager> manager = s->Manager()) manager->SendPingToServer();
    }

    static void Tick(const std::shared_ptr<Shared>& s, uint64_t generation) {
        TimeManager& time = TimeManager::Instance();
        time.IncreaseServerTimeBySecondInClient();
        // The exchange runs just when the limit is exceeded, so the tick that posts sets the flag;
        // later ticks see true and return until that report has run.
        if (!time.IsExceedTimeError() || s->timeOutPosted.exchange(true)) return;
        Bridge::DoAction([s, generation] {
            // Cleared before the test, so a dropped report does not block the next one. A report
            // posted at generation 2 is dropped once CloseTimer has made it 3.
            s->timeOutPosted = false;
            if (s->generation != generation || s->inBackground) return;
            TimeManager::Instance().ResetLocalCounter();
            if (std::shared_ptr<NetManager> manager = s->Manager())
                manager->NoticeHeartBeatTimeOut(true);
        });
    }
};

namespace {
NetworkHelper::Timing& TimingStore() {
    static NetworkHelper::Timing timing;
    return timing;
}
engine::DateTime LocalNow() {
    const auto& now = NetworkHelper::GetTiming().now;
    return now ? now() : engine::DateTime::Now();
}
}  // namespace

void NetworkHelper::SetTiming(Timing timing) {
    TimingStore() = std::move(timing);
}

const NetworkHelper::Timing& NetworkHelper::GetTiming() {
    return TimingStore();
}

NetworkHelper::NetworkHelper() : m_Shared(std::make_shared<Shared>()) {}

NetworkHelper::~NetworkHelper() {
    CloseTimer();
}

std::shared_ptr<NetManager> NetworkHelper::GetNetManager() const {
    return m_Shared->Manager();
}

bool NetworkHelper::InBackground() const {
    return m_Shared->inBackground;
}

void NetworkHelper::StartSendPingTimer(std::shared_ptr<NetManager> netManager) {
    {
        std::lock_guard guard(m_Shared->lock);
        // Replaced even when the timers already run: the callbacks fetch the manager on each call,
        // so the next ping goes to the new one.
        m_Shared->netManager = std::move(netManager);
    }
    if (m_TimerPing) return;
    m_Shared->timeOutPosted = false;  // a report dropped unrun (a cleared bridge) frees the way
    // The timers post; the bridge must be there to run what they post.
    if (!Bridge::HasInstance()) Bridge::Instance();
    const Timing& t = GetTiming();
    const uint64_t generation = m_Shared->generation;
    std::shared_ptr<Shared> s = m_Shared;
    m_TimerPing =
        std::make_unique<SystemTimer>([s] { Shared::SendPing(s); }, t.pingDue, t.pingPeriod);
    m_TimerUpdateLocalServerTime = std::make_unique<SystemTimer>(
        [s, generation] { Shared::Tick(s, generation); }, t.tickDue, t.tickPeriod);
}

void NetworkHelper::CloseTimer() {
    // Bumped before the timers stop, so a tick still in progress carries an old generation.
    // Repeated calls find null timers, so OnDestroy and the destructor can both close.
    ++m_Shared->generation;
    if (m_TimerPing) m_TimerPing->Dispose();
    if (m_TimerUpdateLocalServerTime) m_TimerUpdateLocalServerTime->Dispose();
    m_TimerPing.reset();
    m_TimerUpdateLocalServerTime.reset();
}

void NetworkHelper::SendPing(const engine::Variant&) {
    Shared::SendPing(m_Shared);
}

void NetworkHelper::UpdateLocalServerTime(const engine::Variant&) {
    Shared::Tick(m_Shared, m_Shared->generation);
}

void NetworkHelper::Update() {
    m_CurTime += static_cast<float>(engine::World::Instance().time.deltaTime);
    if (m_CurTime <= static_cast<float>(m_Interval)) return;
    // With an interval of 1 and frames of 0.4 s, the sums 0.4, 0.8 and 1.2 make the third frame
    // check; the excess 0.2 is discarded.
    m_CurTime = 0;
    if (engine::Platform::Instance().internetReachability !=
        engine::NetworkReachability::NotReachable)
        return;
    if (std::shared_ptr<NetManager> manager = GetNetManager()) manager->NoticeNetworkDisconnected();
}

void NetworkHelper::OnApplicationPause(bool pauseStatus) {
    m_Shared->inBackground = pauseStatus;
    std::shared_ptr<NetManager> manager = GetNetManager();
    if (!manager) return;
    if (pauseStatus) {
        m_DateTimeLastInBackground = LocalNow();
        CloseTimer();
        return;
    }
    const double away = LocalNow() - m_DateTimeLastInBackground;
    // The comparison is strict: with a limit of 30, exactly 30 s away restarts the timers, while
    // 30.5 s reports the time-out and leaves them stopped until StartSendPingTimer is called.
    if (away > static_cast<double>(TimeManager::Instance().HeartBeatOutTime.load())) {
        TimeManager::Instance().ResetLocalCounter();
        manager->NoticeHeartBeatTimeOut(false);
    } else {
        StartSendPingTimer(manager);
    }
}

void NetworkHelper::OnDestroy() {
    CloseTimer();
    SingletonComponent<NetworkHelper>::OnDestroy();
}

}  // namespace net
