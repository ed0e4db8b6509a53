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

// The command whose help a usage error points at ("run", "pack bundles"); the
// host sets it before running a command, a command with kinds for each kind.
void SetUsageCommand(std::string command);
// Prints a one-line error to stderr, pointing at the command's help
// ("brio: MESSAGE (see brio pack bundles --help)"), and returns exit status 2.
int UsageError(const std::string& message);
// True when the arguments ask for help (-h or --help before a "--").
bool WantsHelp(int argc, char** argv);

}  // namespace brio::app
