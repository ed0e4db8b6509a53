/*
 * Creates a uniquely named directory, reads and writes files below it, and deletes the tree on
 * destruction.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace brio::test {

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "brio-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `tmpl` then holds the real name.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_Path = tmpl;
}

TempDir::~TempDir() {
    // Errors are ignored here, because an exception leaving a destructor would end the process.
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

std::string TempDir::Write(const std::string& relative, const std::string& content) const {
    auto full = m_Path / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out << content;
    return full.string();
}

std::string TempDir::Read(const std::string& relative) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(m_Path / relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string SourceDir() {
    const char* env = std::getenv("BRIO_SOURCE_DIR");
    return env ? env : ".";
}

}  // namespace brio::test
