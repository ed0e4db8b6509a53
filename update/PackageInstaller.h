#pragma once
// Installing a verified resource package into the cache so that an interruption
// at any moment leaves the cache as before the package or as after it.
//
// The cache keeps its update work in ".update/":
//   <key>.part        the package file as far as it has arrived (resumable
//                     while the server's record names the package)
//   stage/<key>/      the package unpacked, before it is moved into place
//   install.json      the journal: present from the moment the staged files
//                     start moving until the version record lists the package
// <key> is the MD5 of the package's name and digest, so a partial download is
// only ever resumed for the same package contents.
//
// Stage() unpacks into a fresh staging folder. Commit() writes the journal
// (atomically: that is the point of no return) and renames each staged file
// over its place in the cache. The caller then records the package in the
// version record and calls Clear(). FinishPending(), run at start-up before
// anything reads the cache, completes a commit that an interruption broke off
// and says which package the record still has to list; staging folders without
// a journal are dropped (the cache is still as before them).
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "update/VersionInfo2.h"

namespace Custom {

// A package that cannot be put in place (its files collide with the cache's).
class InstallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PackageInstaller {
public:
    PackageInstaller() = delete;

    struct Staged {
        std::string resName;
        std::string resMD5;
        std::string key;
        std::vector<std::string> files;  // relative to the staging folder and the cache
        uint64_t bytes = 0;              // their total size
    };
    struct Pending {
        std::string resName;
        std::string resMD5;
    };

    static std::string UpdateDir();  // CacheDir + ".update/"
    static std::string Key(const ResInfo& info);
    static std::string PartPath(const ResInfo& info);
    static std::string StageDir(const std::string& key);
    static std::string JournalPath();

    // Unpacks the archive file into a fresh staging folder and checks that every
    // file can take its place. Files the cache reserves (".update/", the version
    // record) are dropped with a warning. Throws ArchiveError, IOError, InstallError.
    static Staged Stage(const std::string& zipPath, const ResInfo& info);
    // Writes the journal, then moves the staged files into the cache, calling
    // `onMoved` after each. Throws IOError; the journal then stays, and
    // FinishPending completes the move at the next start.
    static void Commit(const Staged& staged,
                       const std::function<void(size_t moved)>& onMoved = nullptr);
    // Removes the journal, the staging folder and the package file.
    static void Clear(const ResInfo& info);
    // Removes the folder of the staging folders when it is empty (after an update).
    static void RemoveStageFolder();
    // A Lua source file ("x.lua", any letter case) outside the code archive: one
    // that an update delivers never runs (the loader reads loose scripts from the
    // app package only; script updates travel in code.bytes).
    static bool IsLooseScript(std::string_view fileName);
    // Whether a failure's message tells of a full disk (or quota).
    static bool IsDiskFull(std::string_view what);
    // Completes an interrupted commit; the package the record must now list, or
    // nothing. Drops staging folders left without a journal. Failures are logged.
    static std::optional<Pending> FinishPending();
    // Removes the package files (<key>.part) of packages neither the journal nor
    // `server`, the server's version record, names any more (a newer version of
    // the package superseded them), logging one line when there were any; the
    // number removed.
    static size_t RemoveStaleParts(const VersionInfo2& server);
};

}  // namespace Custom
