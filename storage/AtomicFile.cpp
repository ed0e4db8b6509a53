#include "storage/AtomicFile.h"

#include "storage/StorageErrors.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

// Runs `f`, giving the engine's write failures as IOError.
template <typename F>
decltype(auto) AsIOError(F&& f) {
    try {
        return f();
    } catch (const engine::FileWriteError& e) {
        throw IOError(e.Reason(), e.Path());
    }
}

}  // namespace

AtomicFile::AtomicFile(const fs::path& path) {
    AsIOError([&] { m_File.emplace(path); });
}

AtomicFile::~AtomicFile() = default;

void AtomicFile::Write(const char* data, size_t size) {
    AsIOError([&] { m_File->Write(data, size); });
}

void AtomicFile::Commit(bool syncDirectory) {
    AsIOError([&] { m_File->Commit(syncDirectory); });
}

void AtomicFile::CheckReplaceable(const fs::path& path) {
    AsIOError([&] { engine::AtomicFile::CheckReplaceable(path); });
}

void AtomicFile::CommitWritten(const fs::path& written, const fs::path& path) {
    AsIOError([&] { engine::AtomicFile::CommitWritten(written, path); });
}

void AtomicFile::SyncDirectory(const fs::path& dir) {
    engine::AtomicFile::SyncDirectory(dir);
}

void ReplaceFileAtomically(const fs::path& path, std::string_view data) {
    AsIOError([&] { engine::ReplaceFileAtomically(path, data); });
}

}  // namespace Custom
