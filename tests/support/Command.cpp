/*
 * Hands a command line to popen and collects its output and exit status; RunBrio puts in front of
 * it the path that BrioPath derives from the running executable.
 */
#include "support/Command.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

namespace brio::test {

CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.out.append(chunk, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string BrioPath() {
    // /b/tests/unit loses two parts and gives /b/brio.
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "brio").string();
}

CommandResult RunBrio(const std::string& args) {
    return RunCommand(BrioPath() + " " + args);
}

}  // namespace brio::test
