#pragma once
// Reloading scripts in a running state. A module's file is read again
// through the loader and its new chunk runs; the table `require` returned
// before stays the module's table and takes the new version in place:
//
// - Functions are replaced; nested tables (M.handlers.OnClick) are merged the
//   same way, with cycles and shared tables visited once. Fields the new
//   version lacks stay.
// - Data is kept: a field the old table holds keeps its value, a new one is
//   added. Locals of the module's top level (upvalues of its functions) keep
//   their values too, so the new functions see the state the old ones built.
// - `M.__reload(old)`, when the new table has it, runs before the merge with
//   the old table: the module carries over what it wants itself, and every
//   field of the new table then replaces the old one's (tables present in
//   both are still merged, and stay the tables others hold); the new top-level
//   locals keep their new values.
// - Every other reference to a replaced function reaches the new version:
//   fields of any table (also as keys), upvalues of closures (other modules'
//   locals), user values, locals of suspended coroutines, and the callbacks
//   C++ holds (listeners, timers, hooks; their identity stays the first
//   version's, so RemoveListener with the new function finds them).
// - Globals the chunk assigns are merged into the globals by the same rules
//   (the chunk runs with its own environment that falls back to the globals),
//   so re-running a file that sets up global tables keeps their contents.
//
// Not redirected: closures made by calls before the reload (an anonymous
// function a window's OnShow registered) keep their old code until they are
// made again, though what they call through tables and upvalues is new; a
// function running now, or suspended in a coroutine, finishes its old code;
// top-level locals of a module the new version no longer uses are dropped.
// A module that registers callbacks while it loads registers them again.
//
// A syntax or run-time error of the new version (or of __reload) changes
// nothing that the new chunk did not change itself while it ran: the old
// code keeps running and the error is reported with file and line.
//
// Plain scripts (files run by the host or by dofile, like "Framework/Main.lua")
// reload the same way, by their globals. Main thread only.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "script/LuaState.h"

namespace brio::lua {

struct ReloadResult {
    std::string name;        // the module's name, or the plain script's file
    std::string file;        // as messages show it: "Demo/Game.lua"
    bool module = true;      // false: a plain script
    bool ok = false;         // false: the old code keeps running (error says why)
    bool unchanged = false;  // the file holds what ran last, so nothing ran
    bool aborted = false;    // the scripts were stopped (Ctrl-C, os.exit) while it ran
    std::string error;       // "Demo/Game.lua:12: ..." with the file and line
    std::string traceback;
    int functions = 0;   // functions that took their new version
    int references = 0;  // references outside the merged tables moved to a new version
};

// Reloads the module `name` (as `require` was given it), which must have run.
// With onlyIfChanged, a file whose bytes are what ran last is left alone.
ReloadResult ReloadModule(LuaState& s, std::string_view name, bool onlyIfChanged = false);
// Runs the plain script `file` (the loader's name, "Framework/Main.lua") again.
ReloadResult ReloadScript(LuaState& s, std::string_view file, bool onlyIfChanged = false);
// Reloads every module and plain script of the state whose file changed since
// it ran; with `chunkNames` ("@Demo/Game.lua"), only those files are read.
std::vector<ReloadResult> ReloadChanged(LuaState& s,
                                        const std::set<std::string>* chunkNames = nullptr);

// The log line of a reload ("Reloaded Demo.Game (Demo/Game.lua): ..."), or
// for a failure an exception record whose message starts with file and line.
void LogReload(const ReloadResult& r);

}  // namespace brio::lua
