// What a kill leaves behind: a start of the game removes the temporary files of
// writes that were killed before they finished, and says so in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

size_t Leftovers(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir))
        n += e.path().filename().string().find(".tmp-") != std::string::npos;
    return n;
}

// A process id no process has (ids stay below pid_max).
std::string UnusedPid() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    long max = 0;
    in >> max;
    return std::to_string(max > 0 ? max : 4194304);
}

}  // namespace

TEST(Leftovers, AStartRemovesWhatKilledWritesLeft) {
    brio::test::TempDir dir;
    const std::string demo = brio::test::SourceDir() + "/demo/BrioDemo";
    const std::string data = dir.Str() + "/data";
    // Saving the local store, killed again and again.
    for (int i = 0; i < 8; ++i)
        brio::test::RunCommand("timeout -s KILL 0.4 " + brio::test::BrioPath() + " script " +
                               brio::test::SourceDir() + "/tests/app/fixtures/save-loop.lua " +
                               "--package " + demo + " --data " + data + " -q");
    ASSERT_TRUE(fs::is_regular_file(data + "/Cache/LocalData.csv"));
    // At least one, whether or not a kill fell inside a save.
    dir.Write("data/Cache/.LocalData.csv.tmp-" + UnusedPid() + "-0", "half");
    const size_t left = Leftovers(data);

    auto r =
        brio::test::RunBrio("run " + demo + " --headless --no-sleep --frames 1 --data " + data);
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string line = "FileUtil: removed " + std::to_string(left) + " temporary file(s)";
    const size_t at = r.out.find(line);
    EXPECT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("FileUtil: removed", at + 1), std::string::npos) << r.out;
    EXPECT_EQ(Leftovers(data), 0u);
    EXPECT_TRUE(fs::is_regular_file(data + "/Cache/LocalData.csv"));
}
