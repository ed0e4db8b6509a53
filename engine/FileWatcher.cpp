#include "engine/FileWatcher.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/Debug.h"

namespace engine {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_MODIFY |
                                   IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool Hidden(const std::string& name) {
    return !name.empty() && name[0] == '.';
}

}  // namespace

FileWatcher::FileWatcher(Options options) : m_Options(options) {
    m_Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

FileWatcher::~FileWatcher() {
    if (m_Fd >= 0) ::close(m_Fd);
}

bool FileWatcher::Watch(const std::string& folder) {
    for (const auto& [wd, path] : m_Folders)
        if (path == folder) return true;
    if (m_Folders.size() >= m_Options.maxFolders) {
        if (!m_WarnedLimit)
            Debug::LogWarningFormat(
                "FileWatcher: more than {0} folders; {1} and the folders after it are not watched",
                m_Options.maxFolders, folder);
        m_WarnedLimit = true;
        return false;
    }
    const int wd = inotify_add_watch(m_Fd, folder.c_str(), kFolderEvents);
    if (wd < 0) {
        Debug::LogWarningFormat("FileWatcher: cannot watch {0}: {1}", folder, std::strerror(errno));
        return false;
    }
    m_Folders[wd] = folder;
    return true;
}

void FileWatcher::AddTree(const std::string& folder) {
    if (!Watch(folder)) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Links are not followed: a link to a parent would watch forever.
        if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
        const std::string name = it->path().filename().string();
        if (!Hidden(name)) AddTree(it->path().string());
    }
}

bool FileWatcher::Add(const std::string& folder, std::string& error) {
    if (m_Fd < 0) {
        error = std::string("inotify is not available: ") + std::strerror(errno);
        return false;
    }
    std::error_code ec;
    fs::path path = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec || !fs::is_directory(path, ec)) {
        error = "not a folder: " + folder;
        return false;
    }
    const size_t before = m_Folders.size();
    AddTree(path.string());
    if (m_Folders.size() == before && !Watch(path.string())) {
        error = "cannot watch " + path.string();
        return false;
    }
    return true;
}

void FileWatcher::Read(Clock::time_point now) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_Fd, buffer, sizeof buffer);
        if (n <= 0) return;  // EAGAIN: nothing more queued
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & IN_Q_OVERFLOW) {
                m_Overflow = true;
                continue;
            }
            auto folder = m_Folders.find(e->wd);
            if (folder == m_Folders.end()) continue;
            if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                if (e->mask & IN_IGNORED) m_Folders.erase(folder);
                continue;
            }
            if (e->len == 0) continue;
            const std::string name(e->name);
            const std::string path = folder->second + "/" + name;
            if (e->mask & IN_ISDIR) {
                // A new folder: watched, and what was written into it meanwhile counts.
                if ((e->mask & (IN_CREATE | IN_MOVED_TO)) && !Hidden(name)) {
                    AddTree(path);
                    std::error_code ec;
                    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end;
                         it.increment(ec))
                        if (it->is_regular_file(ec)) m_Changes[it->path().string()] = {now, true};
                }
                continue;
            }
            Change& c = m_Changes[path];
            c.last = now;
            c.closed = (e->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0;
        }
    }
}

namespace {

// Whether the file was last written at least `age` ago by the system clock
// (events carry no time; a poll reads them up to a frame late).
bool WrittenBefore(const std::string& path, std::chrono::milliseconds age) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t ns = (int64_t(now.tv_sec) - st.st_mtim.tv_sec) * 1000000000 +
                       (int64_t(now.tv_nsec) - st.st_mtim.tv_nsec);
    return ns >= std::chrono::duration_cast<std::chrono::nanoseconds>(age).count();
}

}  // namespace

std::vector<std::string> FileWatcher::Poll(Clock::time_point now) {
    std::vector<std::string> out;
    if (m_Fd < 0) return out;
    Read(now);
    for (auto it = m_Changes.begin(); it != m_Changes.end();) {
        const Change& c = it->second;
        const bool settled = c.closed ? now - c.last >= m_Options.settle ||
                                            WrittenBefore(it->first, m_Options.settle)
                                      : now - c.last >= m_Options.settleOpen;
        if (settled) {
            // Gone by now (an editor's temporary, renamed away): no change to report.
            std::error_code ec;
            if (fs::is_regular_file(it->first, ec)) out.push_back(it->first);
            it = m_Changes.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

bool FileWatcher::TakeOverflow() {
    return std::exchange(m_Overflow, false);
}

}  // namespace engine
