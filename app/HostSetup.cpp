#include "app/HostSetup.h"

#include <cstdlib>
#include <filesystem>

#include "engine/Debug.h"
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
