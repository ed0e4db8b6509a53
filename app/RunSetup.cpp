// Setting the host up for `brio run`, up to its first scene.
#include "app/RunSetup.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Commands.h"
#include "app/HostSetup.h"
#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "script/LiveReload.h"
#include "script/LuaManager.h"
#include "script/MyLuaResLoader.h"
#include "script/debug/LuaDebugger.h"

namespace fs = std::filesystem;

namespace brio::app {

namespace {

// Why the package cannot start its scripts, before anything runs: no entry
// script among the loose files the script loader reads (with IsLuaUseZip the
// code archive is opened by the boot, which tells).
std::optional<std::string> MissingEntryScript(const std::string& package) {
    if (Custom::SystemConfig::Instance()->IsLuaUseZip) return std::nullopt;
    const std::string name =
        Custom::MyLuaResLoader::ResolveName(Custom::LuaManager::EntryScriptName);
    std::error_code ec;
    for (const auto& dir : Custom::MyLuaResLoader().m_ListLuaSearchDir)
        if (fs::exists(fs::path(package) / (dir + name), ec)) return std::nullopt;
    return package + " has no entry script Lua/" + name +
           " (the boot runs it, then calls its global function Main)";
}

}  // namespace

int RunSetup::Start(RunOptions& run) {
    HostOptions& opt = run.host;
    const std::string& logFile = run.logFile;
    std::shared_ptr<engine::FileSink>& sink = m_LogFile;
    if (!logFile.empty()) {
        sink = std::make_shared<engine::FileSink>(logFile);
        if (!sink->IsOpen())
            return brio::app::UsageError("cannot write the log file " + logFile + ": " +
                                         sink->Error());
        engine::Debug::AddSink(sink);
    }
    std::string error;
    if (!brio::app::SetUpHost(opt, error)) return brio::app::UsageError(error);
    // Exception records counted for --fail-on-error (those reported to the game aside).
    m_Errors = std::make_shared<brio::app::ErrorCounter>();
    engine::Debug::AddSink(m_Errors);

    brio::app::Display& screen = m_Screen.emplace(run.display);
    screen.Open(fs::path(opt.package).filename().string());
    // While the debugger holds a script, the window stays alive.
    if (auto* d = brio::lua::LuaDebugger::Current()) d->SetIdle([&screen] { screen.KeepAlive(); });
    m_KeepAlive = true;
    auto& world = engine::World::Instance();
    engine::Platform::Instance().targetFrameRate = static_cast<int>(run.fps);
    if (!world.LoadBuildSettings(opt.package)) {
        std::fprintf(stderr, "brio: %s has no scene list (Scenes/BuildSettings.json)\n",
                     opt.package.c_str());
        return 1;
    }
    if (auto why = MissingEntryScript(opt.package)) {
        std::fprintf(stderr, "brio: %s\n", why->c_str());
        return 1;
    }
    if (world.BuildScenes().empty() || !world.LoadScene(0)) {
        std::fprintf(stderr, "brio: the first scene of %s could not be loaded\n",
                     opt.package.c_str());
        return 1;
    }

    if (run.watch) {
        if (std::string e; !brio::lua::LiveReload::Start({opt.package}, e))
            return brio::app::UsageError("--watch: " + e);
        engine::Debug::LogFormat("brio: watching {0} for changes (--watch)", opt.package);
    }
    m_Started = true;
    return -1;
}

void RunSetup::CloseLogFile() {
    if (m_LogFile) engine::Debug::RemoveSink(m_LogFile);
}

// Undone in the reverse order of the set-up.
RunSetup::~RunSetup() {
    if (m_Started) brio::lua::LiveReload::Stop();
    if (auto* d = brio::lua::LuaDebugger::Current(); d && m_KeepAlive) d->SetIdle(nullptr);
    m_Screen.reset();
    if (m_Errors) engine::Debug::RemoveSink(m_Errors);
}

}  // namespace brio::app
