// Game scripts against `brio gameserver`, run as a developer runs them: waits in
// real time from the main thread and from a coroutine, network events the game
// handles (no fault of the run) and those it ignores (a fault), and Ctrl-C in
// the middle of a wait.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

using brio::test::BrioPath;
using brio::test::RunBrio;
using brio::test::RunCommand;

std::string Demo() {
    return brio::test::SourceDir() + "/demo/BrioDemo";
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A loopback port nobody listens on.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// `brio gameserver --port 0 [flags]` for the test's life; Ctrl-C stops it.
class GameServer {
public:
    explicit GameServer(const std::string& flags = "") {
        int out[2];
        if (::pipe(out) != 0) return;
        m_Pid = ::fork();
        if (m_Pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string cmd = "exec " + BrioPath() + " gameserver --port 0 " + flags;
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // "brio gameserver: listening on 127.0.0.1 port N; Ctrl-C stops"
        std::FILE* in = ::fdopen(out[0], "r");
        char line[256] = {};
        if (in && std::fgets(line, sizeof line, in)) {
            const std::string text = line;
            const size_t at = text.find(" port ");
            if (at != std::string::npos) m_Port = std::stoi(text.substr(at + 6));
        }
        if (in) std::fclose(in);
    }
    ~GameServer() {
        if (m_Pid <= 0) return;
        ::kill(m_Pid, SIGINT);
        int status = 0;
        ::waitpid(m_Pid, &status, 0);
    }
    int Port() const { return m_Port; }

private:
    pid_t m_Pid = -1;
    int m_Port = 0;
};

TEST(GameServerScript, WaitsInRealTimeAndNetworkEventsTheGameHandlesAreNoFaults) {
    GameServer server;
    GameServer closing("--fault close-mid-packet");
    ASSERT_GT(server.Port(), 0);
    ASSERT_GT(closing.Port(), 0);
    const std::string script = brio::test::SourceDir() + "/tests/app/fixtures/gameserver/waits.lua";
    for (const std::string mode : {"main", "coroutine"}) {
        SCOPED_TRACE(mode);
        brio::test::TempDir data;
        auto r =
            RunBrio("script " + script + " --package " + Demo() + " --data " + data.Str() + " -- " +
                    std::to_string(server.Port()) + " " + std::to_string(closing.Port()) + " " +
                    std::to_string(ClosedPort()) + " " + mode);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(mode + ": 21 checks passed, 0 failed"), std::string::npos) << r.out;
        // The records of the refused and the closed connection stay in the log.
        EXPECT_NE(r.out.find("exception: net::SocketError: connect: Connection refused"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("exception: net::SocketError: recv: the server closed the connection"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("error record(s) logged"), std::string::npos) << r.out;
        // The packets dropped before the entry script ran: said once.
        EXPECT_EQ(Count(r.out, "arrived while no MsgManager.DispatchMsg exists"), 1u) << r.out;
        // The ping panel finds no canvas: a warning, once.
        EXPECT_EQ(Count(r.out, "warning: UIManager.InitRootNode:获取Canvas失败"), 1u) << r.out;
        EXPECT_EQ(r.out.find("error: UIManager.InitRootNode"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("error: tcp close"), std::string::npos) << r.out;
    }
}

// The same events with nobody told are faults: `brio script` and `brio run
// --fail-on-error` exit 1. A run that quits while connected logs no error.
TEST(GameServerScript, NetworkFailuresNobodyIsToldOfFailTheRun) {
    GameServer server;
    ASSERT_GT(server.Port(), 0);
    const std::string refused = "\"127.0.0.1\", " + std::to_string(ClosedPort());
    const std::string live = "\"127.0.0.1\", " + std::to_string(server.Port());
    struct Case {
        const char* label;
        bool run;  // brio run on a package whose Main connects, else brio script
        std::string connect;
        int status;
    } cases[] = {
        {"script, refused, handled", false, refused + ", function(ok) print('ok', ok) end", 0},
        {"script, refused, unhandled", false, refused, 1},
        {"run, refused, handled", true, refused + ", function(ok) print('ok', ok) end", 0},
        {"run, refused, unhandled", true, refused, 1},
        {"run, connected at quit", true, live + ", function(ok) print('ok', ok) end", 0},
    };
    for (const auto& c : cases) {
        brio::test::TempDir dir;
        const std::string connect = "NetManager.Create():AsyncConnect(" + c.connect + ")";
        std::string command;
        if (c.run) {
            for (const char* f : {"Scenes/BuildSettings.json", "Scenes/Boot.scene.json",
                                  "Scenes/Lobby.scene.json", "Config/SystemConfig.xml"}) {
                std::filesystem::create_directories((dir.Path() / "pkg" / f).parent_path());
                std::filesystem::copy_file(Demo() + "/" + f, dir.Path() / "pkg" / f);
            }
            dir.Write("pkg/Lua/Framework/Main.lua", "function Main() " + connect + " end");
            command = "run " + dir.Str() + "/pkg --data " + dir.Str() +
                      "/data --offline --seconds 1 --fail-on-error";
        } else {
            const std::string script =
                dir.Write("net.lua", connect + "\nprint('slept', Host.Sleep(0.5))");
            command = "script " + script + " --data " + dir.Str() + "/data";
        }
        auto r = RunBrio(command);
        const std::string what = std::string(c.label) + "\n" + r.out;
        EXPECT_EQ(r.status, c.status) << what;
        if (c.connect == refused + ", function(ok) print('ok', ok) end")
            EXPECT_NE(r.out.find("ok\tfalse"), std::string::npos) << what;
        if (c.status == 1)
            EXPECT_NE(r.out.find("1 error record(s) logged"), std::string::npos) << what;
        EXPECT_EQ(r.out.find("error: tcp close"), std::string::npos) << what;
    }
}

TEST(GameServerScript, CtrlCStopsAWaitAtOnce) {
    brio::test::TempDir dir;
    struct Case {
        const char* label;
        const char* code;
    } cases[] = {
        {"Sleep", "print(Host.Sleep(60))"},
        {"Sleep in a coroutine", "coroutine.wrap(function() print(Host.Sleep(60)) end)()"},
        {"WaitUntil", "print(Host.WaitUntil(function() return false end, 60))"},
    };
    for (const auto& c : cases) {
        const std::string script = dir.Write("wait.lua", std::string(c.code) + "\nprint('after')");
        const auto start = std::chrono::steady_clock::now();
        auto r = RunCommand("timeout --preserve-status -s INT 1 " + BrioPath() + " script " +
                            script + " --data " + dir.Str() + "/data");
        const std::string what = std::string(c.label) + "\n" + r.out;
        EXPECT_EQ(r.status, 130) << what;
        EXPECT_NE(r.out.find("brio script: interrupted"), std::string::npos) << what;
        EXPECT_EQ(r.out.find("after"), std::string::npos) << what;
        // Long before the wait would have ended.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << what;
    }
}

}  // namespace
