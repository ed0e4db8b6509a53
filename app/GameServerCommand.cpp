#include "app/GameServerCommand.h"

#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/Commands.h"
#include "engine/Settings.h"
#include "net/DevGameServer.h"

namespace app {

namespace {

constexpr uint16_t kDefaultPort = 7777;
constexpr const char* kUsage =
    "usage: brio gameserver [--port N] [--bind ADDRESS] [--fault NAME] [--settings FILE]\n"
    "                       [--set NAME=VALUE]...\n\n"
    "Runs the development game server: it speaks the game packet format, answers every\n"
    "ping with its server time and echoes the demo command (main 100, sub 1). Ctrl-C stops.\n\n"
    "  --port N            the port to listen on (default 7777; 0 picks a free one)\n"
    "  --bind ADDRESS      the address to listen on (default 127.0.0.1, loopback only)\n"
    "  --fault NAME        misbehave, for testing a client (also as a flag of its own,\n"
    "                      --hold-replies ...):\n"
    "                        hold-replies      never send anything\n"
    "                        close-mid-packet  send half of each packet, then close\n"
    "                        bad-length        declare a packet length below the header's\n"
    "                        trickle           send one byte a millisecond\n"
    "                        reset             reset the connection in place of a reply\n"
    "  --settings FILE     settings file (packet byte maps, gameserver.MaxClientOutputMB)\n"
    "  --set NAME=VALUE    override one setting\n";

int BadFlag(const std::string& message) {
    return brio::app::UsageError(message);
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

// "--trickle" and the other fault names as flags of their own.
std::optional<net::DevGameServer::Fault> FaultFlag(std::string_view arg, bool hasValue) {
    if (hasValue || !arg.starts_with("--")) return std::nullopt;
    auto fault = net::DevGameServer::ParseFault(arg.substr(2));
    if (fault == net::DevGameServer::Fault::None) return std::nullopt;
    return fault;
}

}  // namespace

int RunGameServerCommand(int argc, char** argv) {
    using Fault = net::DevGameServer::Fault;
    uint16_t port = kDefaultPort;
    std::string bind = "127.0.0.1";
    Fault fault = Fault::None;

    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string> inlineValue;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = std::string(arg.substr(eq + 1));
            arg = arg.substr(0, eq);
        }
        auto value = [&]() -> std::optional<std::string> {
            if (inlineValue) return inlineValue;
            if (i + 1 < argc) return std::string(argv[++i]);
            return std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--port") {
            auto v = value();
            auto parsed = v ? ParsePort(*v) : std::nullopt;
            if (!parsed) return BadFlag("--port needs a number from 0 to 65535");
            port = *parsed;
        } else if (arg == "--bind") {
            auto v = value();
            if (!v || v->empty()) return BadFlag("--bind needs an address");
            bind = *v;
        } else if (arg == "--fault") {
            auto v = value();
            auto parsed = v ? net::DevGameServer::ParseFault(*v) : std::nullopt;
            if (!parsed)
                return BadFlag(
                    "--fault needs one of none, hold-replies, close-mid-packet, bad-length, "
                    "trickle, reset");
            fault = *parsed;
        } else if (auto named = FaultFlag(arg, inlineValue.has_value())) {
            fault = *named;
        } else if (arg == "--set") {
            auto v = value();
            if (!v || !engine::Settings::Instance().SetFromAssignment(*v))
                return BadFlag("--set needs NAME=VALUE");
        } else if (arg == "--settings") {
            auto v = value();
            if (!v) return BadFlag("--settings needs a file");
            try {
                engine::Settings::Instance().LoadJsonFile(*v);
            } catch (const std::exception& e) {
                return BadFlag(e.what());
            }
        } else {
            return BadFlag("unknown option '" + std::string(argv[i]) + "'");
        }
    }

    // Ctrl-C and termination are taken by sigwait below; block them before the
    // server thread starts so that it inherits the mask.
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);

    int status = 0;
    {
        net::DevGameServer server;
        server.SetFault(fault);
        if (!server.Start(bind, port)) {
            std::fprintf(stderr, "brio gameserver: cannot listen on %s port %u\n", bind.c_str(),
                         port);
            status = 1;
        } else {
            std::printf("brio gameserver: listening on %s port %u%s%s; Ctrl-C stops\n",
                        bind.c_str(), server.Port(), fault == Fault::None ? "" : ", fault ",
                        fault == Fault::None ? "" : net::DevGameServer::FaultName(fault));
            std::fflush(stdout);
            int signal = 0;
            sigwait(&stopSignals, &signal);
            server.Stop();
            std::printf("brio gameserver: stopped\n");
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return status;
}

}  // namespace app

#include "app/Commands.h"

namespace {
brio::app::CommandRegistrar reg{"gameserver", "run the development game server on loopback",
                                app::RunGameServerCommand};
}  // namespace
