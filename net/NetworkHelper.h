#pragma once
// The heartbeat of one connection: a node component that pings the server
// every 3 seconds, counts local seconds against the server's (TimeManager),
// reports a heartbeat time-out to the scripts, checks the device's
// reachability each second and stops or restarts the timers when the app goes
// to and comes back from the background.
//
// The two timers run on the timer thread (SystemTimer). Their callbacks touch
// only the shared state below, the worker's send queue and TimeManager's
// locked counters, and reach the main thread only by posting to the thread
// bridge; they never call the scripts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/DateTime.h"
#include "engine/Variant.h"
#include "net/NetManager.h"
#include "shell/Singleton.h"

namespace net {

class SystemTimer;

class NetworkHelper : public Custom::SingletonComponent<NetworkHelper> {
public:
    // The periods and the clock (C++ only, so that tests need not wait minutes).
    struct Timing {
        std::chrono::milliseconds pingDue{1000};
        std::chrono::milliseconds pingPeriod{3000};
        std::chrono::milliseconds tickDue{1000};
        std::chrono::milliseconds tickPeriod{1000};
        // The local wall clock of the pause rule; unset: engine::DateTime::Now.
        std::function<engine::DateTime()> now;
    };
    static void SetTiming(Timing timing);
    static const Timing& GetTiming();

    NetworkHelper();
    ~NetworkHelper() override;

    float m_CurTime = 0;     // seconds since the last reachability check
    int32_t m_Interval = 1;  // seconds between reachability checks
    engine::DateTime m_DateTimeLastInBackground;

    // Watches `netManager` and starts both timers unless they run already.
    void StartSendPingTimer(std::shared_ptr<NetManager> netManager);
    void CloseTimer();
    bool HasTimers() const { return m_TimerPing != nullptr; }
    std::shared_ptr<NetManager> GetNetManager() const;
    bool InBackground() const;

    // The timer callbacks (the timer thread; scripts may call them too).
    void SendPing(const engine::Variant& state);
    void UpdateLocalServerTime(const engine::Variant& state);

    // The reachability check.
    void Update() override;
    void OnApplicationPause(bool pauseStatus) override;
    void OnDestroy() override;

    // What the timer callbacks share with the component; it outlives both.
    struct Shared;

private:
    std::shared_ptr<Shared> m_Shared;
    std::unique_ptr<SystemTimer> m_TimerPing;
    std::unique_ptr<SystemTimer> m_TimerUpdateLocalServerTime;
};

}  // namespace net
