#pragma once
// Watches folders and every folder below them for files that change, through
// inotify. Poll() never blocks: it reads what the kernel has queued and hands
// out each changed file once its writes have settled, so an editor's burst of
// writes, or its write-to-a-temporary-then-rename, is one change of the final
// name. A file written and closed settles once its last write is `settle`
// old (by its modification time, so a save that lands between two polls is
// handed out by the next one); a file still open for writing (modified, not
// yet closed) once `settleOpen` has passed without an event. Folders created or
// moved in later are watched too; hidden folders (".git") are not. Main
// thread only (or any one thread).
#include <chrono>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class FileWatcher {
public:
    using Clock = std::chrono::steady_clock;
    struct Options {
        std::chrono::milliseconds settle{5};
        std::chrono::milliseconds settleOpen{300};
        size_t maxFolders = 4096;  // past it, further folders are not watched (a warning)
    };

    FileWatcher() : FileWatcher(Options{}) {}
    explicit FileWatcher(Options options);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Watches `folder` and the folders below it; false with `error` when it
    // is not a folder or inotify refuses.
    bool Add(const std::string& folder, std::string& error);

    // The files (absolute paths) whose changes have settled by `now`, each
    // once; files gone by then (removed, renamed away) are left out.
    std::vector<std::string> Poll(Clock::time_point now = Clock::now());
    // True when the kernel's queue overflowed since the last call: changes
    // may have been missed (the caller checks what it holds instead).
    bool TakeOverflow();

    size_t FolderCount() const { return m_Folders.size(); }
    bool IsOpen() const { return m_Fd >= 0; }

private:
    void AddTree(const std::string& folder);
    bool Watch(const std::string& folder);
    void Read(Clock::time_point now);

    struct Change {
        Clock::time_point last;
        bool closed = false;  // the last event finished the write
    };
    Options m_Options;
    int m_Fd = -1;
    std::unordered_map<int, std::string> m_Folders;  // watch descriptor -> folder
    std::map<std::string, Change> m_Changes;
    bool m_Overflow = false;
    bool m_WarnedLimit = false;
};

}  // namespace engine
