#pragma once
// `--watch`: files of the running game that change on disk take effect
// without a restart. A watcher (engine/FileWatcher.h) is polled at the start
// of each frame (a frame hook; nothing of this runs without --watch), and
// each settled change is applied:
//
// - a Lua file: every module and plain script of the script host that ran
//   from it reloads in place (script/LuaReload.h); an error is logged as an
//   exception record with its file and line, and the old code keeps running;
// - the current language's file: its texts are read again and the localized
//   labels re-applied;
// - an image of the resource store, or an asset bundle that stays loaded: the
//   textures loaded from it take the new pixels where they are shown;
// - a window's template (Resources/UI/<Name>.json, its bundle source when the
//   game runs without bundles, or its bundle file): the windows of that name
//   are closed, and the shown ones opened again.
//
// A template or bundle written again with the same bytes (`brio pack` rewrites
// every bundle) changes nothing. Each change applied is logged. Main thread only.
#include <string>
#include <vector>

#include "engine/FileWatcher.h"

namespace brio::lua {

class LiveReload {
public:
    // Watches `folders` (and the folders below them) and applies their changes
    // each frame from now on; false with `error` when they cannot be watched.
    static bool Start(const std::vector<std::string>& folders, std::string& error,
                      engine::FileWatcher::Options options = {});
    static void Stop();
    static bool IsWatching();

    // Applies changed files (absolute paths) now, as each frame does with the
    // watcher's. The number of changes that took effect.
    static int Apply(const std::vector<std::string>& paths);
    // Polls the watcher once (a frame does it too).
    static int Poll();
};

}  // namespace brio::lua
