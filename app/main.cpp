// brio: the desktop host of Brio Shell.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "engine/Allocator.h"

namespace brio::app {

std::vector<Command>& Commands() {
    static std::vector<Command> commands;
    return commands;
}

namespace {
std::string g_UsageCommand;
}  // namespace

void SetUsageCommand(std::string command) {
    g_UsageCommand = std::move(command);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "brio: %s (see brio %s%s--help)\n", message.c_str(),
                 g_UsageCommand.c_str(), g_UsageCommand.empty() ? "" : " ");
    return 2;
}

bool WantsHelp(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

}  // namespace brio::app

namespace {

void PrintHelp() {
    std::printf(
        "brio %s - the desktop host of Brio Shell\n\n"
        "usage: brio COMMAND [ARGS]\n\n"
        "commands:\n",
        BRIO_VERSION);
    for (auto& c : brio::app::Commands())
        std::printf("  %-12s %s\n", c.name.c_str(), c.summary.c_str());
    std::printf(
        "\n'brio COMMAND --help' (or 'brio help COMMAND') describes a command's options.\n");
}

// Runs the command argv[0] with its arguments.
int RunNamed(int argc, char** argv) {
    const std::string cmd = argv[0];
    for (auto& c : brio::app::Commands())
        if (c.name == cmd) {
            brio::app::SetUsageCommand(c.name);
            return c.run(argc, argv);
        }
    return brio::app::UsageError("unknown command '" + cmd + "'");
}

}  // namespace

int main(int argc, char** argv) {
    engine::TuneAllocator();
    if (argc < 2) {
        PrintHelp();
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "help" && argc > 2) {
        // "brio help pack bundles" is "brio pack bundles --help".
        std::vector<char*> args(argv + 2, argv + argc);
        static char help[] = "--help";
        args.push_back(help);
        return RunNamed(static_cast<int>(args.size()), args.data());
    }
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintHelp();
        return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
        std::printf("brio %s\n", BRIO_VERSION);
        return 0;
    }
    return RunNamed(argc - 1, argv + 1);
}
