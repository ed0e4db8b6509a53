/*
 * Reads a whole regular file into memory within a byte limit. ReadRegularFile checks the path
 * before opening and the descriptor after it, and tests the size both up front and during the
 * read. A missing file gives an empty optional; other failures throw through Fail, and Fd closes
 * the descriptor either way.
 */
#include "engine/FileRead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/Format.h"
#include "engine/Settings.h"

namespace engine {

namespace {

constexpr double kDefaultMaxReadMB = 64;

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw FileReadError(path + ": " + why);
}

// Closes the descriptor on every way out.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

const char* FileKindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

size_t MaxReadBytes() {
    double mb = Settings::Instance().GetNumber("file.MaxReadMB", kDefaultMaxReadMB);
    // Zero or a negative setting means the default, not "no limit".
    if (mb <= 0) mb = kDefaultMaxReadMB;
    return static_cast<size_t>(mb * 1024 * 1024);
}

std::optional<std::string> ReadRegularFile(const std::string& path, size_t maxBytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means a parent in the path is not a directory, so the file cannot exist and
        // counts as missing.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        Fail(path, std::strerror(errno));
    }
    // Refused before opening: opening a device or a FIFO may block or act.
    if (!S_ISREG(st.st_mode))
        Fail(path, std::string("is ") + FileKindName(st.st_mode) + ", not a file");
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since stat; O_CLOEXEC
    // keeps the descriptor out of executed programs.
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (f.fd < 0) {
        // The file may have been deleted since stat, which again counts as missing.
        if (errno == ENOENT) return std::nullopt;
        Fail(path, std::string("cannot open: ") + std::strerror(errno));
    }
    // The name may have been replaced between the two looks.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) Fail(path, "is not a regular file");
    auto tooLarge = [&] {
        Fail(path,
             Format("is larger than the limit of {0} bytes (setting file.MaxReadMB)", maxBytes));
    };
    // Tested before the reserve, so an oversized file costs no allocation. A file of exactly
    // maxBytes passes.
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) tooLarge();
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(f.fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data came; try again.
            if (errno == EINTR) continue;
            Fail(path, std::string("cannot read: ") + std::strerror(errno));
        }
        if (n == 0) break;
        if (data.size() + static_cast<size_t>(n) > maxBytes) tooLarge();  // grew while read
        data.append(buffer, static_cast<size_t>(n));
    }
    return data;
}

}  // namespace engine
