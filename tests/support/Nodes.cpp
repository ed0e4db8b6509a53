#include "support/Nodes.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brio::test {

const char* NodeKindName(NodeKind kind) {
    switch (kind) {
        case NodeKind::Device:
            return "a device copy";
        case NodeKind::Fifo:
            return "a FIFO";
        case NodeKind::LinkToDevice:
            return "a link to a device";
    }
    return "?";
}

bool MakeNode(NodeKind kind, const std::filesystem::path& path, std::string& why) {
    int rc = 0;
    switch (kind) {
        case NodeKind::Device:
            rc = ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3));
            break;
        case NodeKind::Fifo:
            rc = ::mkfifo(path.c_str(), 0666);
            break;
        case NodeKind::LinkToDevice:
            rc = ::symlink("/dev/null", path.c_str());
            break;
    }
    if (rc == 0) return true;
    why = std::string("cannot make ") + NodeKindName(kind) + " here (" + std::strerror(errno) + ")";
    return false;
}

std::string DescribeNode(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "absent";
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        return "link to " + std::filesystem::read_symlink(path, ec).string();
    }
    if (S_ISCHR(st.st_mode))
        return "device " + std::to_string(major(st.st_rdev)) + "," +
               std::to_string(minor(st.st_rdev));
    if (S_ISFIFO(st.st_mode)) return "FIFO";
    if (S_ISREG(st.st_mode)) return "file of " + std::to_string(st.st_size) + " bytes";
    return "other";
}

}  // namespace brio::test
