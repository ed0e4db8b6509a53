#pragma once
// Running commands from tests: a shell command line with its output captured,
// and the brio host of the build the test belongs to.
#include <string>

namespace brio::test {

struct CommandResult {
    int status = -1;  // the exit status; -1 when it could not run or did not exit
    std::string out;  // stdout and stderr together
};

// Runs `command` through the shell, its stdout and stderr captured together.
CommandResult RunCommand(const std::string& command);

// The brio host built beside the test executables (build/<preset>/brio).
std::string BrioPath();

// `brio ARGS` (ARGS as shell words).
CommandResult RunBrio(const std::string& args);

}  // namespace brio::test
