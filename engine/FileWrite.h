#pragma once
// Every file the host writes goes through here. Whole files are replaced through
// AtomicFile: the new content goes to a fresh temporary file beside the target
// (".NAME.tmp-PID-N"), is flushed to disk (fsync) and renamed over the target; the
// directory is flushed too, so a crash or a full disk never leaves a torn file:
// readers see the old file or the new one. Files that grow as they are written
// (the log, downloads) open through OpenWriteStream.
//
// Both leave alone, refusing with FileWriteError, a directory, device node, FIFO
// or socket at the name, and never follow a link at the last component:
// AtomicFile replaces a link to a regular file, or a dangling one, by the file (a
// link to anything else is refused); a stream refuses every link. A name holding
// a zero byte is refused as well (the system would cut it there).
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace engine {

// A file that was refused or could not be written; what() is "REASON: PATH".
class FileWriteError : public std::runtime_error {
public:
    FileWriteError(const std::string& reason, const std::filesystem::path& path);
    // Without the path: "Refused to replace a FIFO with a file".
    const std::string& Reason() const { return m_Reason; }
    const std::filesystem::path& Path() const { return m_Path; }

private:
    std::string m_Reason;
    std::filesystem::path m_Path;
};

enum class WriteKind {
    Replace,  // the name gets a new file (links at it are replaced, not followed)
    Stream,   // the file at the name is written into (links refused)
};

// What stands at `path` that a write of `kind` must leave alone: "a directory", "a
// FIFO", "a link to a character device", for streams every link ("a symbolic
// link"). Nothing for an absent name, a regular file and, replacing, a link to a
// regular file or a dangling one.
std::optional<std::string> WriteRefusal(const std::filesystem::path& path, WriteKind kind);

class AtomicFile {
public:
    // Checks the target and creates the temporary file. Throws FileWriteError (the
    // target is of another kind, its directory is missing or not writable).
    explicit AtomicFile(const std::filesystem::path& path);
    // Removes the temporary file unless committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends to the temporary file. Throws FileWriteError (a full disk, for instance).
    void Write(const char* data, size_t size);
    void Write(std::string_view data) { Write(data.data(), data.size()); }
    // Flushes, closes and renames the file into place; with `syncDirectory`, also
    // flushes the directory (callers replacing many files in one directory may do
    // that once with SyncDirectory). Throws FileWriteError; the target is then as it was.
    void Commit(bool syncDirectory = true);

    const std::filesystem::path& Path() const { return m_Path; }

    // Refuses (FileWriteError) a name that AtomicFile would not replace.
    static void CheckReplaceable(const std::filesystem::path& path);
    // A fresh name beside `path` for a temporary file or folder of this kind (the
    // kind RemoveAtomicLeftovers knows); the caller creates it exclusively.
    static std::filesystem::path TemporaryName(const std::filesystem::path& path);
    // Puts `written`, a complete file made by other means on the target's file
    // system, in place of `path` as Commit does: it takes the mode of the file it
    // replaces, is flushed, and renamed after the check; the directory is flushed.
    // Throws FileWriteError; `written` then stays for the caller to remove.
    static void CommitWritten(const std::filesystem::path& written,
                              const std::filesystem::path& path);
    // Flushes a directory's entries to disk; failures are ignored.
    static void SyncDirectory(const std::filesystem::path& dir);

private:
    [[noreturn]] void Fail(const char* what, int err);

    std::filesystem::path m_Path;
    std::filesystem::path m_Temp;
    int m_Fd = -1;
    bool m_Committed = false;
};

// Replaces `path` with `data` through AtomicFile. The directory must exist.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view data);

enum class StreamMode {
    Append,     // written on at its end (created when absent)
    Truncate,   // emptied first (created when absent)
    CreateNew,  // created; refused when anything is at the name
};

// Opens `path` for writing as `mode` says; a created file gets `permissions` less
// the umask. The descriptor (close-on-exec, blocking) is the caller's to close.
// Throws FileWriteError.
int OpenWriteStream(const std::filesystem::path& path, StreamMode mode, mode_t permissions = 0666);

// The process that made `name` when it is the name of an AtomicFile temporary.
std::optional<pid_t> AtomicTemporaryOwner(std::string_view name);

struct Leftovers {
    size_t files = 0;
    uintmax_t bytes = 0;
};

// Removes, below `dir`, the temporary files (and folders) of AtomicFile writers
// that ended before their commit (a kill, a crash); those of running processes
// stay. Links are not followed; what cannot be read or removed is skipped.
Leftovers RemoveAtomicLeftovers(const std::filesystem::path& dir);

}  // namespace engine
