// A game's script drives windows, panels and languages through `brio script`,
// with host input at screen positions (tests/app/fixtures/windows.lua).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

std::string Brio() {
    auto exe = fs::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "brio").string();
}

TEST(WindowsScript, AScriptOpensDrivesAndClosesAWindow) {
    brio::test::TempDir dir;
    const std::string fixtures = brio::test::SourceDir() + "/tests/app/fixtures";
    const std::string cmd = Brio() + " script " + fixtures + "/windows.lua --package " + fixtures +
                            "/windows --data " + dir.Str() + "/data 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    const int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << out;
    EXPECT_NE(out.find("windows: 10 checks passed, 0 failed"), std::string::npos) << out;
    EXPECT_EQ(out.find("error:"), std::string::npos) << out;
}

}  // namespace
