// The folder watcher: changes settle into one report per file, an editor's
// write-then-rename reports the final name, files still open for writing
// wait longer, folders made later are watched, hidden ones are not.
#include "engine/FileWatcher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TempDir.h"

namespace brio::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Paths = std::vector<std::string>;

struct FileWatcherTest : ::testing::Test {
    // A settle time no slow machine passes between a write and the next look.
    FileWatcherTest()
        : watcher(engine::FileWatcher::Options{.settle = 500ms, .settleOpen = 800ms}) {
        std::string error;
        EXPECT_TRUE(watcher.Add(dir.Str(), error)) << error;
    }
    // The settled changes 2 s after the previous look (every wait has passed).
    Paths Settled() {
        watcher.Poll(now);
        now += 2s;
        return watcher.Poll(now);
    }
    std::string P(const std::string& rel) {
        return fs::weakly_canonical(dir.Path()).string() + "/" + rel;
    }
    TempDir dir;
    engine::FileWatcher watcher;
    engine::FileWatcher::Clock::time_point now = engine::FileWatcher::Clock::now();
};

TEST_F(FileWatcherTest, AFileWrittenInPiecesIsOneChangeOnceItSettles) {
    {
        std::ofstream out(dir.Path() / "Game.lua");
        out << "local M = {}";
        out.flush();
        out << " return M";
    }
    EXPECT_TRUE(watcher.Poll(now).empty()) << "not settled yet";
    EXPECT_TRUE(watcher.Poll(now + 100ms).empty());
    EXPECT_EQ(watcher.Poll(now + 600ms), Paths{P("Game.lua")});
    EXPECT_TRUE(watcher.Poll(now + 3s).empty()) << "reported once";
}

TEST_F(FileWatcherTest, WriteThenRenameReportsTheFinalNameOnly) {
    dir.Write("Game.lua", "v1");
    Settled();
    dir.Write("Game.lua.tmp~", "v2");
    fs::rename(dir.Path() / "Game.lua.tmp~", dir.Path() / "Game.lua");
    EXPECT_EQ(Settled(), Paths{P("Game.lua")});
}

TEST_F(FileWatcherTest, AFileStillOpenForWritingWaitsLonger) {
    std::FILE* f = std::fopen((dir.Path() / "Big.png").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fputs("part", f);
    std::fflush(f);
    EXPECT_TRUE(watcher.Poll(now).empty());
    EXPECT_TRUE(watcher.Poll(now + 600ms).empty()) << "still being written";
    EXPECT_EQ(watcher.Poll(now + 900ms), Paths{P("Big.png")});
    std::fclose(f);
}

TEST_F(FileWatcherTest, FoldersMadeLaterAreWatchedAndHiddenOnesAreNot) {
    fs::create_directories(dir.Path() / "Lua/Demo");
    dir.Write("Lua/Demo/Early.lua", "x");  // may land before the folder is watched
    EXPECT_EQ(Settled(), Paths{P("Lua/Demo/Early.lua")});
    dir.Write("Lua/Demo/Late.lua", "x");
    fs::create_directories(dir.Path() / ".git");
    dir.Write(".git/index", "x");
    EXPECT_EQ(Settled(), Paths{P("Lua/Demo/Late.lua")});
    fs::remove(dir.Path() / "Lua/Demo/Late.lua");
    EXPECT_TRUE(Settled().empty()) << "a removed file is no change to apply";
}

TEST(FileWatcher, AWriteThatLandedBeforeTheLookIsHandedOutAtOnce) {
    TempDir dir;
    engine::FileWatcher watcher(engine::FileWatcher::Options{.settle = 30ms});
    std::string error;
    ASSERT_TRUE(watcher.Add(dir.Str(), error)) << error;
    const std::string path = dir.Write("Game.lua", "v2");
    // A frame later: the write is older than the settle time by the file's own clock.
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(watcher.Poll().size(), 1u);
}

TEST(FileWatcher, RefusesWhatIsNotAFolder) {
    TempDir dir;
    const std::string file = dir.Write("plain.txt", "x");
    engine::FileWatcher watcher;
    std::string error;
    for (const std::string& path : {file, dir.Str() + "/missing"}) {
        EXPECT_FALSE(watcher.Add(path, error)) << path;
        EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace brio::test
