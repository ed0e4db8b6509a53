#pragma once
// Whole-file replacement: the new content goes to a fresh temporary file beside
// the target, is flushed to disk (fsync), and is renamed over the target; the
// directory is flushed too, so a crash or a full disk never leaves a torn file:
// readers see the old file or the new one. Serves every write of the storage
// layer (FileUtil, LocalData, DESCrypto, ZIPTool).
//
// Only regular files and absent names are replaced. A directory, device node,
// FIFO or socket at the name (or a link to one) is refused with IOError; a link
// to a regular file, or a dangling one, is replaced by the file, never followed.
// A replaced file keeps its permission bits; a new one gets 0666 less the umask.
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace Custom {

class AtomicFile {
public:
    // Checks the target and creates the temporary file. Throws IOError (the target
    // is of another kind, its directory is missing or not writable).
    explicit AtomicFile(const std::filesystem::path& path);
    // Removes the temporary file unless committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends to the temporary file. Throws IOError (a full disk, for instance).
    void Write(const char* data, size_t size);
    void Write(std::string_view data) { Write(data.data(), data.size()); }
    // Flushes, closes and renames the file into place; with `syncDirectory`, also
    // flushes the directory (callers replacing many files in one directory may
    // do that once with SyncDirectory). Throws IOError; the target is then as it was.
    void Commit(bool syncDirectory = true);

    const std::filesystem::path& Path() const { return m_Path; }

    // Refuses (IOError) a name that holds anything but a regular file or a link.
    static void CheckReplaceable(const std::filesystem::path& path);
    // Flushes a directory's entries to disk; failures are ignored.
    static void SyncDirectory(const std::filesystem::path& dir);
    // Flushes a file written by other means (and its directory) to disk. Throws IOError.
    static void SyncFile(const std::filesystem::path& path);

private:
    [[noreturn]] void Fail(const char* what, int err);

    std::filesystem::path m_Path;
    std::filesystem::path m_Temp;
    int m_Fd = -1;
    bool m_Committed = false;
};

// Replaces `path` with `data` through AtomicFile. The directory must exist.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace Custom
