#include "app/DebugSession.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Commands.h"
#include "script/debug/LuaDebugger.h"

namespace brio::app {

const char* const kDebugHelp =
    "  --debug [HOST:]PORT serve the Debug Adapter Protocol to one client on PORT (on\n"
    "                      127.0.0.1 unless HOST is given); the first script waits for\n"
    "                      the client's configurationDone\n"
    "  --debug-nowait      with --debug: run at once, a client may attach later\n";

int WithDebugger(int argc, char** argv, const std::function<int(int, char**)>& command) {
    std::vector<char*> args;
    std::string address;
    bool debug = false, nowait = false;
    bool rest = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (rest || i == 0) {
            args.push_back(argv[i]);
            continue;
        }
        if (a == "--") {
            rest = true;
            args.push_back(argv[i]);
        } else if (a == "--debug") {
            if (i + 1 >= argc) return UsageError("--debug needs [HOST:]PORT");
            address = argv[++i];
            debug = true;
        } else if (a.rfind("--debug=", 0) == 0) {
            address = a.substr(8);
            debug = true;
        } else if (a == "--debug-nowait") {
            nowait = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    args.push_back(nullptr);
    const int n = static_cast<int>(args.size()) - 1;
    if (!debug) {
        if (nowait) return UsageError("--debug-nowait goes with --debug [HOST:]PORT");
        return command(n, args.data());
    }
    brio::lua::DebugOptions options;
    std::string error;
    if (!brio::lua::ParseDebugAddress(address, options, error)) return UsageError(error);
    options.wait = !nowait;
    auto debugger = std::make_unique<brio::lua::LuaDebugger>(options);
    if (!debugger->Start(error)) {
        std::fprintf(stderr, "brio: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "brio: debugger listening on %s:%d%s\n", options.host.c_str(),
                 debugger->Port(), options.wait ? " (the scripts wait for a client)" : "");
    std::fflush(stderr);
    const int status = command(n, args.data());
    debugger->Finish(status);
    return status;
}

}  // namespace brio::app
