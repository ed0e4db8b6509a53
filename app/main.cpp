// brio: the desktop host of Brio Shell.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Commands.h"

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
    std::printf("\n'brio COMMAND --help' describes a command's options.\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintHelp();
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        PrintHelp();
        return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
        std::printf("brio %s\n", BRIO_VERSION);
        return 0;
    }
    for (auto& c : brio::app::Commands())
        if (c.name == cmd) {
            brio::app::SetUsageCommand(c.name);
            return c.run(argc - 1, argv + 1);
        }
    return brio::app::UsageError("unknown command '" + cmd + "'");
}
