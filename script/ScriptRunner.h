#pragma once
// `brio script`: runs a Lua file headless in a full script host (the whole
// binding surface, the package's loader) without the boot chain unless the
// script asks for it. The script drives the host through the `Host` table:
//
//     Host.RunFrames(n [, dt])     run n engine frames of dt seconds (1/60)
//     Host.Sleep(s [, dt]), Host.WaitUntil(fn, timeout [, dt])
//                                  frames while real time passes (script/HostWait.h)
//     Host.Boot()                  load the package's first scene: its boot chain
//     Host.StartMain()             run "Framework/Main.lua", wire the hooks, call Main
//     Host.Reload([name])          reload a module (or a plain script's file) in
//                                  place, or every one whose file changed; true,
//                                  or false and the error (script/LuaReload.h)
//     Host.SetPlatform(name)       Android, IPhonePlayer, LinuxPlayer, ...
//     Host.SetLanguage(name)       English, ChineseSimplified, ...
//     Host.SetReachability(name)   NotReachable / "offline", "carrier", "wifi"
//     Host.ScriptPath, Host.PackageDir, Host.DataDir
//     Host.Screenshot(file)        the screen as PNG (script/HostScreen.h)
//     Host.SetScreen, PointerMove/Down/Up, Click, Drag, Scroll, Key, Type: the
//                                  UI's input, see script/HostInput.cpp
//
// The script's arguments are in `arg` (arg[0] is the script) and in `...`.
// The exit status is 0 when the script ends normally, 1 on a Lua error (the
// message and traceback go to the error output), and n after os.exit(n).
// Time.realtimeSinceStartup follows the frames' steps (RunFrames' dt), not the
// wall clock: scripted frames stay exact, and real-time waits are HostWait's.
// The UI manager hears of a scene without a canvas once, as a warning.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brio::lua {

struct ScriptRunOptions {
    std::string scriptPath;
    std::vector<std::string> args;
    std::string packageDir;  // the package root (its scene list serves Host.Boot)
    // False when no package was named (the current directory stands in): a
    // folder without "Config/SystemConfig.xml" is then an empty package, whose
    // system flags are all off, and not an error.
    bool packageGiven = true;
    // print() output; unset: standard output.
    std::function<void(std::string_view)> out;
    // Error reports; unset: standard error.
    std::function<void(std::string_view)> err;
};

int RunScript(const ScriptRunOptions& options);

// What the Host table holds, by name (functions and values), for the API reference.
struct HostMember {
    std::string name;
    bool isFunction = false;
};
std::vector<HostMember> HostMembers();

// Without a named package: a folder without the system flags is an empty
// package (every flag off), read without reporting the missing file. Call it
// before the host reads the flags.
void QuietEmptyPackage(const std::string& dir);

}  // namespace brio::lua
