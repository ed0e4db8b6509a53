#pragma once
// File systems that fail on purpose, for tests of write errors: a small tmpfs
// mounted on a temporary directory (needs the right to mount; tests skip with
// the reason when it cannot be made), and a copy of the full device.
#include <cstddef>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace brio::test {

class SmallFs {
public:
    explicit SmallFs(size_t bytes);
    ~SmallFs();
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;

    // False when no tmpfs could be mounted; Why() says why.
    bool Ok() const { return m_Mounted; }
    const std::string& Why() const { return m_Why; }
    const std::filesystem::path& Path() const { return m_Dir.Path(); }
    std::string Str() const { return m_Dir.Str(); }

    // Takes every free byte with a filler file, so that the next write fails.
    void Fill();
    // Gives the filler's bytes back.
    void Unfill();
    // Remounts read-only (false when that fails).
    bool MakeReadOnly();

private:
    TempDir m_Dir;
    bool m_Mounted = false;
    std::string m_Why;
};

// Makes a character device like /dev/full (writes fail with ENOSPC) at `path`;
// false (with `why`) when device nodes cannot be made here.
bool MakeFullDevice(const std::filesystem::path& path, std::string& why);

}  // namespace brio::test
