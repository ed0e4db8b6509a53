#include "engine/FileWrite.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/FileRead.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

std::string WithErrno(const char* what, int err) {
    return std::string(what) + " (" + std::strerror(err) + ")";
}

void CheckName(const fs::path& path) {
    if (path.empty()) throw FileWriteError("The file name is empty", path);
    if (path.native().find('\0') != std::string::npos)
        throw FileWriteError("The file name holds a zero byte", path);
}

[[noreturn]] void RefuseStream(const std::string& kind, const fs::path& path) {
    throw FileWriteError("Refused to write into " + kind, path);
}

// Whether process `pid` may still write: it exists and has not ended (a killed
// process stays a zombie until its parent, or init, collects it).
bool Alive(pid_t pid) {
    if (pid == ::getpid()) return true;
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    return state != 'Z' && state != 'X';
}

}  // namespace

FileWriteError::FileWriteError(const std::string& reason, const fs::path& path)
    : std::runtime_error(reason + ": " + path.string()), m_Reason(reason), m_Path(path) {}

std::optional<std::string> WriteRefusal(const fs::path& path, WriteKind kind) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;  // absent (or unreachable)
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (!S_ISLNK(st.st_mode)) return std::string(FileKindName(st.st_mode));
    if (kind == WriteKind::Stream) return std::string("a symbolic link");
    // The link itself is replaced; a link to a device or directory is refused all the same.
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    return std::string("a link to ") + FileKindName(st.st_mode);
}

void AtomicFile::CheckReplaceable(const fs::path& path) {
    CheckName(path);
    if (auto kind = WriteRefusal(path, WriteKind::Replace))
        throw FileWriteError("Refused to replace " + *kind + " with a file", path);
}

fs::path AtomicFile::TemporaryName(const fs::path& path) {
    static std::atomic<unsigned> counter{0};
    // Beside the target, short enough for any name the target may have.
    return path.parent_path() / ("." + path.filename().string().substr(0, 96) + ".tmp-" +
                                 std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

AtomicFile::AtomicFile(const fs::path& path) : m_Path(path) {
    CheckReplaceable(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_Temp = TemporaryName(path);
        m_Fd = ::open(m_Temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (m_Fd >= 0 || errno != EEXIST) break;
    }
    if (m_Fd < 0) throw FileWriteError(WithErrno("Cannot create the file", errno), path);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(m_Fd, st.st_mode & 07777);
}

void AtomicFile::CommitWritten(const fs::path& written, const fs::path& path) {
    CheckReplaceable(path);
    const int fd = ::open(written.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw FileWriteError(WithErrno("Cannot open the file", errno), written);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd, st.st_mode & 07777);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0) throw FileWriteError(WithErrno("Cannot flush the file", err), path);
    CheckReplaceable(path);
    if (::rename(written.c_str(), path.c_str()) != 0)
        throw FileWriteError(WithErrno("Cannot replace the file", errno), path);
    SyncDirectory(path.parent_path());
}

AtomicFile::~AtomicFile() {
    if (m_Fd >= 0) ::close(m_Fd);
    if (!m_Committed) ::unlink(m_Temp.c_str());
}

void AtomicFile::Fail(const char* what, int err) {
    if (m_Fd >= 0) ::close(m_Fd);
    m_Fd = -1;
    throw FileWriteError(WithErrno(what, err), m_Path);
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

void ReplaceFileAtomically(const fs::path& path, std::string_view data) {
    AtomicFile file(path);
    file.Write(data);
    file.Commit();
}

int OpenWriteStream(const fs::path& path, StreamMode mode, mode_t permissions) {
    CheckName(path);
    if (auto kind = WriteRefusal(path, WriteKind::Stream)) RefuseStream(*kind, path);
    // Not blocking: a FIFO that appears meanwhile fails to open (no reader) or is
    // refused below instead of holding the host.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (mode == StreamMode::Append) flags |= O_APPEND;
    if (mode == StreamMode::CreateNew) flags |= O_EXCL;
    const int fd = ::open(path.c_str(), flags, permissions);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) RefuseStream("a symbolic link", path);
        if (err == ENXIO) RefuseStream("a FIFO", path);
        if (err == EEXIST) throw FileWriteError("Refused to write over an existing file", path);
        throw FileWriteError(WithErrno("Cannot open the file", err), path);
    }
    struct stat st {};
    int err = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (!err && !S_ISREG(st.st_mode)) {
        ::close(fd);
        RefuseStream(FileKindName(st.st_mode), path);
    }
    if (!err && mode == StreamMode::Truncate && ::ftruncate(fd, 0) != 0) err = errno;
    const int status = err ? -1 : ::fcntl(fd, F_GETFL);
    if (!err && (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)) err = errno;
    if (err) {
        ::close(fd);
        throw FileWriteError(WithErrno("Cannot open the file", err), path);
    }
    return fd;
}

std::optional<pid_t> AtomicTemporaryOwner(std::string_view name) {
    // "." NAME ".tmp-" PID "-" N
    if (name.size() < 2 || name[0] != '.') return std::nullopt;
    const size_t at = name.rfind(".tmp-");
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view rest = name.substr(at + 5);
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return std::nullopt;
    auto digits = [](std::string_view s) {
        return !s.empty() && s.size() <= 10 && s.find_first_not_of("0123456789") == s.npos;
    };
    const std::string_view pid = rest.substr(0, dash), n = rest.substr(dash + 1);
    if (!digits(pid) || !digits(n)) return std::nullopt;
    const unsigned long value = std::stoul(std::string(pid));
    if (value == 0 || value > 0x7fffffffUL) return std::nullopt;
    return static_cast<pid_t>(value);
}

Leftovers RemoveAtomicLeftovers(const fs::path& dir) {
    Leftovers removed;
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator
             it(dir, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        auto owner = AtomicTemporaryOwner(it->path().filename().native());
        if (!owner || Alive(*owner)) continue;
        std::error_code kindEc;
        const auto kind = it->symlink_status(kindEc).type();
        if (kind == fs::file_type::directory) it.disable_recursion_pending();
        if (kind == fs::file_type::regular || kind == fs::file_type::directory)
            found.push_back(it->path());
    }
    for (const auto& path : found) {
        uintmax_t bytes = 0;
        std::error_code fileEc;
        if (fs::is_directory(fs::symlink_status(path, fileEc))) {
            for (fs::recursive_directory_iterator it(path, fileEc), end; !fileEc && it != end;
                 it.increment(fileEc))
                if (it->is_regular_file(fileEc) && !it->is_symlink(fileEc))
                    bytes += it->file_size(fileEc);
        } else {
            bytes = fs::file_size(path, fileEc);
        }
        if (fileEc) bytes = 0;
        if (fs::remove_all(path, fileEc) > 0 && !fileEc) {
            ++removed.files;
            removed.bytes += bytes;
        }
    }
    return removed;
}

}  // namespace engine
