#pragma once
// Sub-commands of the `brio` host. Each command file registers itself:
//   static brio::app::CommandRegistrar reg{"script", "run a Lua file headless", RunScript};
// The function gets the arguments after the command name (argv[0] is the command).
#include <functional>
#include <string>
#include <vector>

namespace brio::app {

using CommandFn = std::function<int(int argc, char** argv)>;

struct Command {
    std::string name;
    std::string summary;
    CommandFn run;
};

std::vector<Command>& Commands();

struct CommandRegistrar {
    CommandRegistrar(std::string name, std::string summary, CommandFn fn) {
        Commands().push_back({std::move(name), std::move(summary), std::move(fn)});
    }
};

// Prints a one-line error to stderr and returns exit status 2 (usage errors).
int UsageError(const std::string& message);

}  // namespace brio::app
