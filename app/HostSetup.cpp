#include "app/HostSetup.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "app/Commands.h"
#include "engine/Platform.h"
#include "engine/Resources.h"
#include "engine/Settings.h"
#include "engine/audio/AudioSystem.h"
#include "engine/render/SoftwareRenderer.h"
#include "engine/ui/Renderer.h"
#include "script/LuaState.h"
#include "script/ScriptTypes.h"

namespace fs = std::filesystem;

namespace brio {
// Installs every boot stage the linked layers provide.
void InstallBootStages();
}  // namespace brio

namespace brio::app {

namespace {

std::atomic<int64_t> g_FirstStopMs{-1};
std::atomic<bool> g_Stopped{false};
const char* g_AgainMessage = "";

void OnStopSignal(int) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    int64_t first = -1;
    const bool again = !g_FirstStopMs.compare_exchange_strong(first, ms) && ms - first >= 1000;
    if (again || brio::lua::LuaState::AnyClosing()) {
        [[maybe_unused]] auto n = ::write(2, g_AgainMessage, std::strlen(g_AgainMessage));
        ::_exit(130);
    }
    g_Stopped = true;
    brio::lua::LuaState::InterruptAll();
}

}  // namespace

void InstallStopSignals(const char* againMessage) {
    g_AgainMessage = againMessage;
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
}

void RemoveStopSignals() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool StopRequested() {
    return g_Stopped;
}

const char* const kLogHelp =
    "  -q, --quiet         show only warnings and errors of the log (--log-level warning)\n"
    "  --log-level LEVEL   the lowest level the console shows: debug, info (both: every\n"
    "                      line, the default), warning or error\n"
    "  --log-filter TEXT   show only info and warning lines holding TEXT (any letter\n"
    "                      case; again for more texts); errors always show\n";

int ParseHostFlag(HostOptions& opt, const std::string& a,
                  const std::function<const char*(const char*)>& value) {
    auto need = [&](std::string& out, const char* what) {
        const char* v = value(a.c_str());
        if (!v) {
            UsageError(a + " needs " + what);
            return 2;
        }
        out = v;
        return 1;
    };
    if (a == "--data") return need(opt.dataDir, "a directory");
    if (a == "--platform") return need(opt.platform, "a platform name");
    if (a == "--language") return need(opt.language, "a language name");
    if (a == "--settings") return need(opt.settingsFile, "a file");
    if (a == "--package") return need(opt.package, "a directory");
    if (a == "--set") {
        std::string v;
        if (need(v, "NAME=VALUE") == 2) return 2;
        if (v.find('=') == std::string::npos || v.front() == '=') {
            UsageError("--set needs NAME=VALUE");
            return 2;
        }
        opt.assignments.push_back(v);
        return 1;
    }
    if (a == "--offline") {
        opt.reach = "offline";
        return 1;
    }
    if (a == "--carrier") {
        opt.reach = "carrier";
        return 1;
    }
    if (a == "--mute") {
        opt.mute = true;
        return 1;
    }
    if (a == "-q" || a == "--quiet") {
        opt.logLevel = engine::LogLevel::Warning;
        return 1;
    }
    if (a == "--log-level") {
        std::string v;
        if (need(v, "debug, info, warning or error") == 2) return 2;
        if (v == "debug" || v == "info")
            opt.logLevel = engine::LogLevel::Info;
        else if (v == "warning")
            opt.logLevel = engine::LogLevel::Warning;
        else if (v == "error")
            opt.logLevel = engine::LogLevel::Error;
        else
            return UsageError("--log-level needs debug, info, warning or error"), 2;
        return 1;
    }
    if (a == "--log-filter") {
        std::string v;
        if (need(v, "a text") == 2) return 2;
        if (v.empty()) return UsageError("--log-filter needs a text"), 2;
        opt.logFilters.push_back(v);
        return 1;
    }
    return 0;
}

bool SetUpHost(HostOptions& opt, std::string& error) {
    engine::Debug::SetConsoleLevel(opt.logLevel);
    engine::Debug::SetConsoleFilter(opt.logFilters);
    std::error_code ec;
    fs::path pkg = fs::absolute(opt.package, ec);
    if (ec || !fs::is_directory(pkg)) {
        error = "no game package at '" + opt.package + "'";
        return false;
    }
    pkg = fs::weakly_canonical(pkg, ec);
    opt.package = pkg.string();
    auto& p = engine::Platform::Instance();
    if (!opt.platform.empty()) {
        auto k = engine::ParseRuntimePlatform(opt.platform);
        if (!k) {
            error = "unknown platform '" + opt.platform + "'";
            return false;
        }
        p.platform = *k;
    }
    if (!opt.language.empty()) {
        auto l = engine::ParseSystemLanguage(opt.language);
        if (!l) {
            error = "unknown language '" + opt.language + "'";
            return false;
        }
        p.systemLanguage = *l;
    }
    if (opt.reach == "offline")
        p.internetReachability = engine::NetworkReachability::NotReachable;
    else if (opt.reach == "carrier")
        p.internetReachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
    std::string name = pkg.filename().string();
    if (opt.dataDir.empty()) {
        const char* xdg = std::getenv("XDG_DATA_HOME");
        const char* home = std::getenv("HOME");
        fs::path base =
            xdg && *xdg ? fs::path(xdg) : fs::path(home ? home : "/tmp") / ".local/share";
        opt.dataDir = (base / "brio" / name).string();
    }
    fs::create_directories(opt.dataDir, ec);
    if (ec) {
        error = "cannot create the data directory " + opt.dataDir + ": " + ec.message();
        return false;
    }
    p.persistentDataPath = fs::absolute(opt.dataDir).string();
    p.dataPath = pkg.string();
    p.streamingAssetsPath = pkg.string();
    p.temporaryCachePath = (fs::temp_directory_path() / ("brio-" + name)).string();
    p.externalStoragePath = (fs::path(p.persistentDataPath) / "external").string();
    p.productName = name;

    auto& s = engine::Settings::Instance();
    std::string settings = opt.settingsFile;
    if (settings.empty() && fs::exists(pkg / "brio.json")) settings = (pkg / "brio.json").string();
    if (!settings.empty()) {
        try {
            s.LoadJsonFile(settings);
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
    for (auto& a : opt.assignments) s.SetFromAssignment(a);

    engine::Resources::SetRoot((pkg / "Resources").string());
    brio::RegisterScriptTypes();
    // The UI on the screen; screenshots and read-backs draw it in software.
    engine::ui::Graphics::Show(std::make_shared<engine::SoftwareRenderer>());
    brio::InstallBootStages();
    engine::AudioSystem::Open(opt.mute);
    return true;
}

}  // namespace brio::app
