// Parsing `brio run`'s arguments, and its help.
#include "app/RunOptions.h"

#include <cstdio>
#include <cstdlib>

#include "app/Commands.h"
#include "app/DebugSession.h"

namespace brio::app {

namespace {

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

bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end && *end == '\0' && end != text;
}

}  // namespace

int ParseRunOptions(int argc, char** argv, RunOptions& run) {
    HostOptions& opt = run.host;
    DisplayOptions& display = run.display;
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
                run.frames = static_cast<long>(d);
            else if (a == "--seconds")
                run.seconds = d;
            else
                run.fps = d, run.fpsGiven = true;
        } else if (a == "--no-sleep") {
            run.sleep = false;
        } else if (a == "--fail-on-error") {
            run.failOnError = true;
        } else if (a == "--watch") {
            run.watch = true;
        } else if (a == "--dump-tree") {
            run.dumpTree = true;
        } else if (a == "--resources-report") {
            run.resourcesReport = true;
        } else if (a == "--log") {
            const char* v = value("--log");
            if (!v) return brio::app::UsageError("--log needs a file");
            run.logFile = v;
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
    return -1;
}

}  // namespace brio::app
