#pragma once
// Running the peer tools (openssl, md5sum, unzip, zip, python3) from storage tests.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace brio::test {

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool HasTool(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null").status == 0;
}

// Single quotes for a shell word.
inline std::string Quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace brio::test
