// The demo game's own Lua tests (demo/BrioDemo/Tests/), run with `brio script`
// on the demo package as a developer runs them: offline through its windows
// (twice on one data folder, so the local store brings the player back), and
// online against the development game server, which this test stops and
// starts again while the game plays.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net/DevGameServer.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Brio() {
    auto exe = fs::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "brio").string();
}

std::string Demo() {
    return brio::test::SourceDir() + "/demo/BrioDemo";
}

struct ScriptRun {
    int status = -1;
    std::string out;
};

// `brio script demo/BrioDemo/Tests/SCRIPT ...`; `onLine` sees each line as it comes.
ScriptRun Script(const std::string& script, const std::string& flags,
                 const std::function<void(const std::string&)>& onLine = nullptr) {
    const std::string cmd = Brio() + " script " + Demo() + "/Tests/" + script + " --package " +
                            Demo() + " " + flags + " 2>&1";
    ScriptRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> line;
    while (fgets(line.data(), int(line.size()), p)) {
        r.out += line.data();
        if (onLine) onLine(line.data());
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The lines of `out` the log marked as errors.
std::vector<std::string> ErrorLines(const std::string& out) {
    std::vector<std::string> errors;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("error:", 0) == 0) errors.push_back(line);
    return errors;
}

TEST(DemoGame, PlaysOfflineThroughItsWindowsAndTheStoreBringsThePlayerBack) {
    brio::test::TempDir dir;
    const std::string flags = "--offline --data " + dir.Str() + "/data";
    ScriptRun first = Script("game.lua", flags);
    EXPECT_EQ(first.status, 0) << first.out;
    EXPECT_NE(first.out.find("game: 11 checks passed, 0 failed"), std::string::npos) << first.out;
    // Offline the game makes no connection attempt; the one error is the list the
    // test broke on purpose.
    EXPECT_EQ(first.out.find("game server at"), std::string::npos) << first.out;
    const auto errors = ErrorLines(first.out);
    ASSERT_EQ(errors.size(), 1u) << first.out;
    EXPECT_NE(errors[0].find("ItemList: UIRoot/PanelMain/@Tabs/@PageRanking/@List has an item size "
                             "of 0 x 0"),
              std::string::npos)
        << errors[0];

    // What the store holds, as the file says it.
    std::ifstream in(dir.Path() / "data/Cache/LocalData.csv");
    std::stringstream csv;
    csv << in.rdbuf();
    for (const char* line : {"Demo.Name,Ann\n", "Ann_Best,7\n", "Ann_Coins,58\n",
                             "Demo.SoundOn,false\n", "Localization,1\n"})
        EXPECT_NE(csv.str().find(line), std::string::npos) << line << " in\n" << csv.str();

    ScriptRun again = Script("game.lua", flags + " -- again");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_NE(again.out.find("game again: 1 checks passed, 0 failed"), std::string::npos)
        << again.out;
    EXPECT_TRUE(ErrorLines(again.out).empty()) << again.out;
}

TEST(DemoGame, FiveHundredSceneRoundTripsLeaveRecordsAndBundleCountsAsAfterTheFirst) {
    brio::test::TempDir dir;
    ScriptRun r = Script("trips.lua", "--offline --data " + dir.Str() + "/data -- 500");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("trips: 2 checks passed, 0 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(ErrorLines(r.out).empty()) << r.out;
    // In the Boot scene: the login window's record and bundle; the icon cache keeps one
    // load of the icon atlas beside the two sprites the start-up cut.
    EXPECT_NE(r.out.find("after 500 trips: Linux 1, atlas/uiatlas.bundle 3, common/atlas.bundle "
                         "1, panellogin.template.bundle 1, record PanelLogin.template x1\n"),
              std::string::npos)
        << r.out;
}

TEST(DemoGame, TalksToItsGameServerAndReconnectsWhenItComesBack) {
    net::DevGameServer server;
    ASSERT_TRUE(server.Start("127.0.0.1", 0));
    const uint16_t port = server.Port();
    brio::test::TempDir dir;
    bool restarted = false;
    ScriptRun r = Script("online.lua", "--data " + dir.Str() + "/data -- " + std::to_string(port),
                         [&](const std::string& line) {
                             if (line.rfind("online: stop the server", 0) == 0) server.Stop();
                             if (line.rfind("online: start the server", 0) == 0)
                                 restarted = server.Start("127.0.0.1", port);
                         });
    EXPECT_TRUE(restarted) << r.out;
    EXPECT_NE(r.out.find("online: 4 checks passed, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BrioDemo: echo 1 \"hello from BrioDemo\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("BrioDemo: the game server went away; reconnecting"), std::string::npos)
        << r.out;
    // The shell's record of the lost connection stays in the log, but the game was
    // told (its disconnect action ran), so it is no fault of the run; the socket
    // closed at quit ends its receive without an error. No content server answers
    // here, so the update flow reports that (errors, which no run counts).
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("exception: net::SocketError: recv: the server closed the connection"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("error record(s) logged"), std::string::npos) << r.out;
    for (const auto& line : ErrorLines(r.out))
        EXPECT_NE(line.find("CfgURLConfig.xml"), std::string::npos) << line;
    server.Stop();
}

}  // namespace
