/*
 * Mounts a tmpfs of limited size over a TempDir, and keeps a refused mount as text in m_Why
 * instead of throwing. Fill and Unfill work together through the file name .filler.
 */
#include "support/SmallFs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace brio::test {

SmallFs::SmallFs(size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", m_Dir.Str().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
        m_Mounted = true;
    else
        m_Why = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
}

SmallFs::~SmallFs() {
    // Detaching works even while files are open there, and it must precede the removal of the
    // directory by m_Dir's destructor, which runs after this body.
    if (m_Mounted) ::umount2(m_Dir.Str().c_str(), MNT_DETACH);
}

void SmallFs::Fill() {
    const std::string filler = (m_Dir.Path() / ".filler").string();
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::vector<char> block(64 * 1024, 'f');
    // Each failed write halves the block, from 65536 down to 1, so the loop ends only when not
    // even one byte fits.
    for (size_t size = block.size(); size > 0;) {
        if (::write(fd, block.data(), size) < 0) size /= 2;
    }
    ::close(fd);
}

void SmallFs::Unfill() {
    ::unlink((m_Dir.Path() / ".filler").c_str());
}

bool SmallFs::MakeReadOnly() {
    // A remount replaces the mount's flags, so the earlier ones are repeated.
    return m_Mounted && ::mount("tmpfs", m_Dir.Str().c_str(), nullptr,
                                MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

bool MakeFullDevice(const std::filesystem::path& path, std::string& why) {
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) return true;
    why = std::string("cannot make a device node here (") + std::strerror(errno) + ")";
    return false;
}

}  // namespace brio::test
