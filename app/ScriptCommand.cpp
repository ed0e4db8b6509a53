// brio script FILE.lua [options] [--] [args]: runs a Lua file headless in a
// full script host, for testing game scripts.

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "app/DebugSession.h"
#include "app/ErrorCounter.h"
#include "app/HostOptions.h"
#include "app/HostSetup.h"
#include "app/StopSignals.h"
#include "engine/Debug.h"
#include "script/LiveReload.h"
#include "script/LuaState.h"
#include "script/ScriptRunner.h"
#include "script/debug/LuaDebugger.h"

namespace {

const char* kScriptHelp =
    "usage: brio script FILE.lua [options] [--] [args...]\n\n"
    "Runs FILE.lua in a full script host: the whole Lua API, the package's script loader\n"
    "(require finds modules beside FILE.lua first, then in PACKAGE/Lua/), no boot chain\n"
    "unless the script asks for it. Arguments after FILE.lua that are not options below\n"
    "(or everything after --) reach the script in `arg` and `...`.\n\n"
    "From Lua: Host.RunFrames(n [, dt]), Host.Boot(), Host.StartMain(),\n"
    "Host.SetPlatform(name), Host.SetLanguage(name), Host.SetReachability(name);\n"
    "Host.WaitUntil(fn, seconds [, dt]) and Host.Sleep(seconds [, dt]) run frames while\n"
    "real time passes (a server's answer). Time.realtimeSinceStartup adds up the frames'\n"
    "steps: RunFrames' dt, the real time during WaitUntil and Sleep.\n"
    "Exit status: 0 when the script ends, 1 on a Lua error (traceback on stderr) or when\n"
    "a Lua error or exception record was logged during the run (but a network event the\n"
    "game was told of through its callback), n after os.exit(n), 130 after Ctrl-C or\n"
    "SIGTERM, 2 on a usage error.\n\n"
    "  --package DIR       game package (default: the current directory)\n"
    "  --data DIR          persistent data directory (default $XDG_DATA_HOME/brio/<package>)\n"
    "  --platform NAME     platform kind (LinuxPlayer, Android, IPhonePlayer, ...)\n"
    "  --language NAME     device language (English, ChineseSimplified, ...)\n"
    "  --offline           no network reachable\n"
    "  --carrier           reachable through carrier data\n"
    "  --mute              no sound (default: the system's output, or silence without one)\n"
    "  --settings FILE     settings file (default PACKAGE/brio.json when present)\n"
    "  --set NAME=VALUE    override one setting\n"
    "  --watch             reload what changes in the script's folder (and PACKAGE, when\n"
    "                      given) while frames run: Lua modules in place, window\n"
    "                      templates, language files and images (not FILE.lua itself)\n";

int RunScriptFile(int argc, char** argv) {
    brio::app::HostOptions opt;
    brio::lua::ScriptRunOptions run;
    bool haveFile = false;
    bool watch = false;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(kScriptHelp, stdout);
            std::fputs(brio::app::kLogHelp, stdout);
            std::fputs(brio::app::kDebugHelp, stdout);
            return 0;
        }
        if (a == "--watch") {
            watch = true;
            continue;
        }
        auto value = [&](const char*) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        int r = brio::app::ParseHostFlag(opt, a, value);
        if (r == 2) return 2;
        if (r == 1) continue;
        if (!haveFile) {
            if (!a.empty() && a[0] == '-')
                return brio::app::UsageError("unknown option '" + a + "'");
            run.scriptPath = a;
            haveFile = true;
            continue;
        }
        break;  // the script's own arguments start here
    }
    for (; i < argc; ++i) {
        if (!haveFile) {
            run.scriptPath = argv[i];
            haveFile = true;
            continue;
        }
        run.args.push_back(argv[i]);
    }
    if (!haveFile) return brio::app::UsageError("script needs a Lua file");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(run.scriptPath, ec))
        return brio::app::UsageError("no script file '" + run.scriptPath + "'");
    run.packageGiven = !opt.package.empty();
    if (opt.package.empty()) {
        opt.package = ".";
        brio::lua::QuietEmptyPackage(std::filesystem::absolute(opt.package, ec).string());
    }
    std::string error;
    if (!brio::app::SetUpHost(opt, error)) return brio::app::UsageError(error);
    run.packageDir = opt.package;
    // With --debug, what the script prints reaches the client's console too.
    if (auto* debugger = brio::lua::LuaDebugger::Current()) {
        auto tee = [debugger](FILE* file, const char* category) {
            return [=](std::string_view text) {
                std::fwrite(text.data(), 1, text.size(), file);
                std::fputc('\n', file);
                std::fflush(file);
                debugger->Output(std::string(text) + "\n", category);
            };
        };
        run.out = tee(stdout, "stdout");
        run.err = tee(stderr, "stderr");
    }
    // Ctrl-C and SIGTERM stop the running script; a run that logged an error fails.
    brio::app::InstallStopSignals("brio script: stopped again, exiting\n");
    auto errors = std::make_shared<brio::app::ErrorCounter>();
    engine::Debug::AddSink(errors);
    if (watch) {
        std::vector<std::string> folders{
            std::filesystem::absolute(run.scriptPath, ec).parent_path().string()};
        if (run.packageGiven) folders.push_back(opt.package);
        if (std::string e; !brio::lua::LiveReload::Start(folders, e))
            return brio::app::UsageError("--watch: " + e);
    }
    int status = brio::lua::RunScript(run);
    brio::lua::LiveReload::Stop();
    engine::Debug::SummariseRepeats();
    engine::Debug::RemoveSink(errors);
    brio::lua::LuaState::CancelInterrupts();
    brio::app::RemoveStopSignals();
    if (status == 0 && errors->count > 0) {
        std::fprintf(stderr, "brio script: %d error record(s) logged during the run\n",
                     errors->count.load());
        status = 1;
    }
    return status;
}

int ScriptCommand(int argc, char** argv) {
    return brio::app::WithDebugger(argc, argv, RunScriptFile);
}

brio::app::CommandRegistrar reg{"script", "run a Lua file headless in a full script host",
                                ScriptCommand};

}  // namespace
