#pragma once
// The storage layer's face of engine::AtomicFile (engine/FileWrite.h): whole-file
// replacement through a temporary file that is flushed and renamed over the
// target, so readers see the old file or the new one. Serves every write of the
// storage layer (FileUtil, LocalData, DESCrypto, ZIPTool); failures are IOError.
//
// Only regular files and absent names are replaced. A directory, device node,
// FIFO or socket at the name (or a link to one) is refused with IOError; a link
// to a regular file, or a dangling one, is replaced by the file, never followed.
// A replaced file keeps its permission bits; a new one gets 0666 less the umask.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/FileWrite.h"

namespace Custom {

class AtomicFile {
public:
    // Checks the target and creates the temporary file. Throws IOError (the target
    // is of another kind, its directory is missing or not writable).
    explicit AtomicFile(const std::filesystem::path& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Appends to the temporary file. Throws IOError (a full disk, for instance).
    void Write(const char* data, size_t size);
    void Write(std::string_view data) { Write(data.data(), data.size()); }
    // Flushes, closes and renames the file into place; with `syncDirectory`, also
    // flushes the directory. Throws IOError; the target is then as it was.
    void Commit(bool syncDirectory = true);

    const std::filesystem::path& Path() const { return m_File->Path(); }

    // Refuses (IOError) a name that holds anything but a regular file or a link to one.
    static void CheckReplaceable(const std::filesystem::path& path);
    // Puts `written`, a complete file made by other means beside the target, in
    // place of `path` (engine::AtomicFile::CommitWritten). Throws IOError.
    static void CommitWritten(const std::filesystem::path& written,
                              const std::filesystem::path& path);
    // Flushes a directory's entries to disk; failures are ignored.
    static void SyncDirectory(const std::filesystem::path& dir);

private:
    std::optional<engine::AtomicFile> m_File;
};

// Replaces `path` with `data` through AtomicFile. The directory must exist.
void ReplaceFileAtomically(const std::filesystem::path& path, std::string_view data);

}  // namespace Custom
