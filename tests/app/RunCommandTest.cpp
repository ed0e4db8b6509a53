// The host binary, run as developers run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace {

std::string Brio() {
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "brio").string();
}

struct Result {
    int status;
    std::string out;
};

Result RunBrio(const std::string& args) {
    std::string cmd = Brio() + " " + args + " 2>&1";
    Result r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string Demo() {
    return brio::test::SourceDir() + "/demo/BrioDemo";
}

}  // namespace

TEST(Host, DemoBootsAndDumpsTheTree) {
    brio::test::TempDir data;
    auto r = RunBrio("run " + Demo() + " --frames 120 --no-sleep --dump-tree --data " + data.Str());
    ASSERT_EQ(r.status, 0) << r.out;
    // The boot node carries the boot component, the script host it added and the
    // host's thread bridge; the entry script ran and the log console follows the
    // system flag.
    EXPECT_NE(r.out.find("GlobalManager [active] {Custom.GlobalManager, LuaManager, "
                         "ThreadCommunicationEventServer}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("BrioDemo: Main"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Console [active]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("scene \"Boot\" (build index 0)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("GlobalManager.OnApplicationQuit"), std::string::npos) << r.out;
}

TEST(Host, UsageErrorsExitWithTwoAndOneLine) {
    struct Case {
        const char* args;
        const char* text;
    } cases[] = {
        {"run --bogus", "unknown option '--bogus'"},
        {"run /no/such/package", "no game package"},
        {"frobnicate", "unknown command"},
        {"run . --frames", "--frames needs a positive number"},
    };
    for (auto& c : cases) {
        auto r = RunBrio(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    }
}

TEST(Host, HelpAndVersion) {
    EXPECT_EQ(RunBrio("--version").status, 0);
    auto r = RunBrio("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("run"), std::string::npos);
}

TEST(Host, InterruptRunsQuitEvents) {
    brio::test::TempDir data;
    std::string cmd = "timeout --preserve-status -s INT 3 " + Brio() + " run " + Demo() +
                      " --data " + data.Str() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
    EXPECT_NE(out.find("GlobalManager.OnApplicationQuit"), std::string::npos) << out;
}
