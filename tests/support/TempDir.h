#pragma once
// A fresh temporary directory for one test, removed with everything in it.
#include <filesystem>
#include <string>

namespace brio::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    std::string Str() const { return m_Path.string(); }
    // Writes `content` to `relative` (parents created); returns the full path.
    std::string Write(const std::string& relative, const std::string& content) const;
    std::string Read(const std::string& relative) const;

private:
    std::filesystem::path m_Path;
};

// The source tree (for fixtures checked into the repository).
std::string SourceDir();

}  // namespace brio::test
