#include "storage/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/FileRead.h"
#include "storage/StorageErrors.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

std::string WithErrno(const char* what, int err) {
    return std::string(what) + " (" + std::strerror(err) + ")";
}

}  // namespace

void AtomicFile::CheckReplaceable(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;  // absent (or unreachable: creating says why)
    if (S_ISREG(st.st_mode)) return;
    if (S_ISLNK(st.st_mode)) {
        // The link itself is replaced; a link to a device or directory is refused all the same.
        if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
    }
    throw IOError(
        std::string("Refused to replace ") + engine::FileKindName(st.st_mode) + " with a file",
        path);
}

AtomicFile::AtomicFile(const fs::path& path) : m_Path(path) {
    CheckReplaceable(path);
    static std::atomic<unsigned> counter{0};
    const fs::path dir = path.parent_path();
    // Beside the target, short enough for any name the target may have.
    const std::string stem =
        "." + path.filename().string().substr(0, 96) + ".tmp-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_Temp = dir / (stem + std::to_string(counter++));
        m_Fd = ::open(m_Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_Fd >= 0 || errno != EEXIST) break;
    }
    if (m_Fd < 0) throw IOError(WithErrno("Cannot create the file", errno), path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(m_Fd, st.st_mode & 07777);
}

AtomicFile::~AtomicFile() {
    if (m_Fd >= 0) ::close(m_Fd);
    if (!m_Committed) ::unlink(m_Temp.c_str());
}

void AtomicFile::Fail(const char* what, int err) {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
    throw IOError(WithErrno(what, err), m_Path);
}

void AtomicFile::Write(const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_Fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Cannot write the file", errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void AtomicFile::Commit(bool syncDirectory) {
    if (::fsync(m_Fd) != 0) Fail("Cannot flush the file", errno);
    const int fd = m_Fd;
    m_Fd = -1;
    if (::close(fd) != 0) Fail("Cannot close the file", errno);
    // The target may have changed kind since the check.
    CheckReplaceable(m_Path);
    if (::rename(m_Temp.c_str(), m_Path.c_str()) != 0) Fail("Cannot replace the file", errno);
    m_Committed = true;
    if (syncDirectory) SyncDirectory(m_Path.parent_path());
}

void AtomicFile::SyncDirectory(const fs::path& dir) {
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    (void)::fsync(dfd);
    ::close(dfd);
}

void AtomicFile::SyncFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IOError(WithErrno("Cannot open the file", errno), path);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw IOError(WithErrno("Cannot flush the file", err), path);
    SyncDirectory(path.parent_path());
}

void ReplaceFileAtomically(const fs::path& path, std::string_view data) {
    AtomicFile file(path);
    file.Write(data);
    file.Commit();
}

}  // namespace Custom
