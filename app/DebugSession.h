#pragma once
// `--debug [HOST:]PORT` and `--debug-nowait` for the commands that run scripts:
// the debugger listens before the command starts and says goodbye (the exit
// status) after it ends.
#include <functional>

namespace brio::app {

extern const char* const kDebugHelp;

// Runs `command` with the debug flags (before any "--") taken out of argv.
int WithDebugger(int argc, char** argv, const std::function<int(int, char**)>& command);

}  // namespace brio::app
