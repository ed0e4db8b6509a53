// Running `brio run`'s frames.
#include "app/RunLoop.h"

#include <chrono>

#include "app/StopSignals.h"
#include "data/SystemConfig.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "net/ThreadCommunicationEventServer.h"
#include "script/LuaManager.h"
#include "script/LuaState.h"

namespace brio::app {

Deadline::Deadline(std::optional<double> seconds) {
    if (!seconds) return;
    m_Thread = std::thread([this, s = *seconds] {
        std::unique_lock lock(m_Mutex);
        // A little grace: a frame that ends in time is ended by the loop.
        if (m_Done.wait_for(lock, std::chrono::duration<double>(s + 0.25),
                            [this] { return m_Finished; }))
            return;
        m_Passed = true;
        brio::lua::LuaState::InterruptAll();
    });
}

Deadline::~Deadline() {
    {
        std::lock_guard lock(m_Mutex);
        m_Finished = true;
    }
    m_Done.notify_all();
    if (m_Thread.joinable()) m_Thread.join();
}

namespace {

// Why the scripts did not start once the boot has reached them.
std::optional<std::string> ScriptStartFailure() {
    if (!Custom::LuaManager::HasInstance()) return std::nullopt;
    const Custom::LuaManager* host = Custom::LuaManager::Instance();
    if (host->EntryScriptMissing())
        return std::string(Custom::SystemConfig::Instance()->IsLuaUseZip
                               ? "the code archive gives no entry script Lua/"
                               : "the script loader could not read the entry script Lua/") +
               Custom::LuaManager::EntryScriptName + " (the lines above say why)";
    if (host->MainMissing())
        return std::string("the entry script Lua/") + Custom::LuaManager::EntryScriptName +
               " defines no global function Main (the boot calls Main() after running it)";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> RunFrames(const RunOptions& opt, Display& screen,
                                     const Deadline& deadline) {
    auto& world = engine::World::Instance();
    const double dt = 1.0 / opt.fps;
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    long count = 0;
    std::optional<std::string> startFailure;
    while (!brio::app::StopRequested() && !deadline.Passed() &&
           !engine::Platform::Instance().QuitRequested()) {
        if (opt.frames && count >= *opt.frames) break;
        if (opt.seconds && world.time.realtimeSinceStartup >= *opt.seconds) break;
        double delta = dt;
        if (opt.sleep) {
            auto now = std::chrono::steady_clock::now();
            delta = std::chrono::duration<double>(now - last).count();
            if (count == 0) delta = dt;
            last = now;
        }
        screen.BeginFrame();
        world.RunFrame(delta);
        ++count;
        screen.EndFrame(count);
        if ((startFailure = ScriptStartFailure())) break;
        if (opt.sleep && (opt.fpsGiven || !screen.PacesFrames())) {
            using Ticks = std::chrono::steady_clock::duration;
            const auto done = std::chrono::duration_cast<Ticks>(
                std::chrono::duration<double>(dt * static_cast<double>(count)));
            // A worker's wake (a post the game waits on) starts the next frame now; the
            // frames after it keep the pace from there.
            if (net::ThreadCommunicationEventServer::WaitUntil(start + done))
                start = std::chrono::steady_clock::now() - done;
        }
    }
    return startFailure;
}

}  // namespace brio::app
