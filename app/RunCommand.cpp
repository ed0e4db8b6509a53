// brio run [PACKAGE]: boots a game package's first scene and runs the frame loop.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/Commands.h"
#include "app/DebugSession.h"
#include "app/HostSetup.h"
#include "app/window/Display.h"
#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Resources.h"
#include "engine/Scene.h"
#include "engine/Settings.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "net/ThreadCommunicationEventServer.h"
#include "resources/ResourcesManager.h"
#include "script/LiveReload.h"
#include "script/LuaManager.h"
#include "script/LuaState.h"
#include "script/MyLuaResLoader.h"
#include "script/debug/LuaDebugger.h"
#include "update/VersionManager2.h"

namespace fs = std::filesystem;

namespace {

// Stops the scripts when --seconds has passed and a frame is still running.
class Deadline {
public:
    explicit Deadline(std::optional<double> seconds) {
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
    ~Deadline() {
        {
            std::lock_guard lock(m_Mutex);
            m_Finished = true;
        }
        m_Done.notify_all();
        if (m_Thread.joinable()) m_Thread.join();
    }
    bool Passed() const { return m_Passed; }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Done;
    bool m_Finished = false;
    std::atomic<bool> m_Passed{false};
    std::thread m_Thread;
};

const char* kRunHelp =
    "usage: brio run [PACKAGE] [options]\n\n"
    "Boots PACKAGE (default: the current directory) from its first scene and runs frames\n"
    "until the app quits, Ctrl-C, or a --frames/--seconds limit.\n\n"
    "  --data DIR          persistent data directory (default $XDG_DATA_HOME/brio/<package>)\n"
    "  --platform NAME     platform kind: LinuxPlayer (default), WindowsPlayer, OSXPlayer,\n"
    "                      Android, IPhonePlayer, WindowsEditor, OSXEditor\n"
    "  --language NAME     device language (English, ChineseSimplified, ...)\n"
    "  --offline           no network reachable\n"
    "  --carrier           reachable through carrier data (default: local network)\n"
    "  --mute              no sound (default: the system's output through OpenAL, or\n"
    "                      silence when there is none; BRIO_AUDIO=silent does the same)\n"
    "  --fps N             target frame rate (default 60)\n"
    "  --frames N          stop after N frames\n"
    "  --seconds S         stop after S seconds of frames\n"
    "  --no-sleep          do not wait between frames (fixed steps of 1/fps)\n"
    "  --fail-on-error     exit status 1 when a Lua error or exception record was logged\n"
    "                      (but a network event the game was told of through its callback)\n"
    "  --log FILE          copy the log to FILE\n"
    "  --watch             reload what changes in PACKAGE while the game runs: Lua modules\n"
    "                      in place, window templates, language files and images\n"
    "  --dump-tree         print the node tree at exit\n"
    "  --resources-report  print at exit every asset bundle still loaded, with its count\n"
    "                      and the script lines that loaded it\n"
    "  --settings FILE     settings file (default PACKAGE/brio.json when present)\n"
    "  --set NAME=VALUE    override one setting\n";

const char* kRunHelpEnd =
    "\nCtrl-C, SIGTERM and the end of --seconds stop running scripts; the quit events\n"
    "still run. os.exit(n) quits after the quit events with status n. A script call that\n"
    "runs longer than lua.CallTimeLimitSeconds (10) is stopped with an error.\n"
    "Exit status: 0, n after os.exit(n), 1 when the package has no entry script\n"
    "Lua/Framework/Main.lua (in the code archive with IsLuaUseZip) or it defines no\n"
    "global function Main, when the update was refused (a cancel in its boxes), when a\n"
    "screenshot could not be written or (--fail-on-error) an error was logged, 2 on a\n"
    "usage error.\n";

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

void DumpNode(const engine::Node* n, int depth) {
    std::string comps;
    for (auto& c : n->Components()) {
        const engine::TypeInfo* t = engine::TypeRegistry::Instance().FindByObject(*c);
        if (!comps.empty()) comps += ", ";
        comps += t ? t->fullName : c->TypeName();
        if (!c->GetEnabled()) comps += " (disabled)";
    }
    std::printf("%*s%s [%s%s]%s%s%s\n", depth * 2, "", n->GetName().c_str(),
                n->GetActiveSelf() ? "active" : "inactive",
                n->GetActiveSelf() && !n->GetActiveInHierarchy() ? ", hidden by parent" : "",
                comps.empty() ? "" : " {", comps.c_str(), comps.empty() ? "" : "}");
    for (auto& ch : n->Children()) DumpNode(ch.get(), depth + 1);
}

void DumpTree() {
    auto& w = engine::World::Instance();
    for (engine::Scene* s : w.LoadedScenes()) {
        std::printf("scene \"%s\" (build index %d)\n", s->name.c_str(), s->buildIndex);
        for (auto* r : s->GetRootNodes()) DumpNode(r, 1);
    }
    engine::Scene* dd = w.DontDestroyScene();
    std::printf("scene \"%s\"\n", dd->name.c_str());
    for (auto* r : dd->GetRootNodes()) DumpNode(r, 1);
}

bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

int RunGame(int argc, char** argv) {
    // Ctrl-C and SIGTERM from here on end the frame loop and stop the scripts that
    // run: the quit events still run.
    brio::app::InstallStopSignals("brio: stopped again, exiting\n");
    brio::app::HostOptions opt;
    brio::app::DisplayOptions display;
    std::optional<long> frames;
    std::optional<double> seconds;
    double fps = 60;
    bool sleep = true, dumpTree = false, fpsGiven = false, resourcesReport = false,
         failOnError = false, watch = false;
    std::string logFile;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* flag) -> const char* {
            if (i + 1 >= argc) return nullptr;
            (void)flag;
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(kRunHelp, stdout);
            std::fputs(brio::app::kDisplayHelp, stdout);
            std::fputs(brio::app::kLogHelp, stdout);
            std::fputs(brio::app::kDebugHelp, stdout);
            std::fputs(kRunHelpEnd, stdout);
            return 0;
        }
        int r = brio::app::ParseHostFlag(opt, a, value);
        if (r == 0) r = brio::app::ParseDisplayFlag(display, a, value);
        if (r == 1) continue;
        if (r == 2) return 2;
        if (a == "--frames" || a == "--seconds" || a == "--fps") {
            const char* v = value(a.c_str());
            double d = 0;
            if (!v || !ParseNumber(v, d) || d <= 0)
                return brio::app::UsageError(a + " needs a positive number");
            if (a == "--frames")
                frames = static_cast<long>(d);
            else if (a == "--seconds")
                seconds = d;
            else
                fps = d, fpsGiven = true;
        } else if (a == "--no-sleep") {
            sleep = false;
        } else if (a == "--fail-on-error") {
            failOnError = true;
        } else if (a == "--watch") {
            watch = true;
        } else if (a == "--dump-tree") {
            dumpTree = true;
        } else if (a == "--resources-report") {
            resourcesReport = true;
        } else if (a == "--log") {
            const char* v = value("--log");
            if (!v) return brio::app::UsageError("--log needs a file");
            logFile = v;
        } else if (!a.empty() && a[0] == '-') {
            return brio::app::UsageError("unknown option '" + a + "'");
        } else if (opt.package.empty()) {
            opt.package = a;
        } else {
            return brio::app::UsageError("more than one package given ('" + a + "')");
        }
    }
    if (opt.package.empty()) opt.package = ".";
    if (std::string e; !brio::app::CheckDisplayOptions(display, e)) return brio::app::UsageError(e);

    std::shared_ptr<engine::FileSink> sink;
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
    auto errors = std::make_shared<brio::app::ErrorCounter>();
    engine::Debug::AddSink(errors);
    struct RemoveSinks {
        std::shared_ptr<brio::app::ErrorCounter> errors;
        ~RemoveSinks() { engine::Debug::RemoveSink(errors); }
    } removeSinks{errors};

    brio::app::Display screen(display);
    screen.Open(fs::path(opt.package).filename().string());
    // While the debugger holds a script, the window stays alive.
    struct KeepAlive {
        explicit KeepAlive(brio::app::Display& s) {
            if (auto* d = brio::lua::LuaDebugger::Current()) d->SetIdle([&s] { s.KeepAlive(); });
        }
        ~KeepAlive() {
            if (auto* d = brio::lua::LuaDebugger::Current()) d->SetIdle(nullptr);
        }
    } keepAlive(screen);
    auto& world = engine::World::Instance();
    engine::Platform::Instance().targetFrameRate = static_cast<int>(fps);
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

    if (watch) {
        if (std::string e; !brio::lua::LiveReload::Start({opt.package}, e))
            return brio::app::UsageError("--watch: " + e);
        engine::Debug::LogFormat("brio: watching {0} for changes (--watch)", opt.package);
    }
    struct StopWatching {
        ~StopWatching() { brio::lua::LiveReload::Stop(); }
    } stopWatching;

    const double dt = 1.0 / fps;
    Deadline deadline(seconds);
    auto start = std::chrono::steady_clock::now();
    auto last = start;
    long count = 0;
    std::optional<std::string> startFailure;
    while (!brio::app::StopRequested() && !deadline.Passed() &&
           !engine::Platform::Instance().QuitRequested()) {
        if (frames && count >= *frames) break;
        if (seconds && world.time.realtimeSinceStartup >= *seconds) break;
        double delta = dt;
        if (sleep) {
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
        if (sleep && (fpsGiven || !screen.PacesFrames())) {
            using Ticks = std::chrono::steady_clock::duration;
            const auto done = std::chrono::duration_cast<Ticks>(
                std::chrono::duration<double>(dt * static_cast<double>(count)));
            // A worker's wake (a post the game waits on) starts the next frame now; the
            // frames after it keep the pace from there.
            if (net::ThreadCommunicationEventServer::WaitUntil(start + done))
                start = std::chrono::steady_clock::now() - done;
        }
    }
    if (brio::app::StopRequested()) engine::Debug::Log("brio: interrupted, quitting");
    bool shot = screen.Finish();
    if (deadline.Passed()) engine::Debug::Log("brio: --seconds passed inside a frame, quitting");
    // The quit events run scripts again (a second Ctrl-C stops those too).
    brio::lua::LuaState::CancelInterrupts();
    world.Quit();
    if (dumpTree) DumpTree();
    if (resourcesReport) {
        std::string report = Custom::ResourcesManager::HasInstance()
                                 ? Custom::ResourcesManager::Instance()->ResourcesReport()
                                 : std::string("Asset bundles still loaded: 0\n");
        std::fputs(report.c_str(), stdout);
    }
    // The repeats still counted go to the console and the log file before the verdict.
    engine::Debug::SummariseRepeats();
    if (sink) engine::Debug::RemoveSink(sink);
    if (startFailure) {
        std::fprintf(stderr, "brio: %s\n", startFailure->c_str());
        return 1;
    }
    if (Custom::VersionManager2::UpdateRefused()) {
        std::fprintf(stderr, "brio: the update was refused, so the game did not start\n");
        return 1;
    }
    if (!shot) return 1;
    if (auto code = brio::lua::LuaState::RequestedExit()) return *code;
    if (failOnError && errors->count > 0) {
        std::fprintf(stderr, "brio: %d error record(s) logged (--fail-on-error)\n",
                     errors->count.load());
        return 1;
    }
    return 0;
}

int RunCommand(int argc, char** argv) {
    return brio::app::WithDebugger(argc, argv, RunGame);
}

brio::app::CommandRegistrar reg{"run", "boot a game package and run it", RunCommand};

}  // namespace
