// The host's one way of writing files: what it refuses, what it leaves, and what
// a killed writer leaves behind for the start-up sweep.
#include "engine/FileWrite.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/Nodes.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using brio::test::DescribeNode;
using brio::test::NodeKind;

namespace {

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Append(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// A temporary file of `target` that a writer killed before its commit leaves:
// made in a child process that ends without unwinding. The child is collected,
// or with `zombie` left ended but uncollected; its id is returned.
pid_t LeaveTemporaryOf(const fs::path& target, bool zombie = false) {
    const pid_t child = ::fork();
    if (child == 0) {
        engine::AtomicFile file(target);
        file.Write("half");
        ::_exit(0);
    }
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | (zombie ? WNOWAIT : 0));
    return child;
}

// The id of a process that has ended.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(FileWrite, StreamsOpenRegularFilesOnly) {
    brio::test::TempDir dir;
    const fs::path log = dir.Path() / "run.log";
    Append(engine::OpenWriteStream(log, engine::StreamMode::Append), "one\n");
    Append(engine::OpenWriteStream(log, engine::StreamMode::Append), "two\n");
    EXPECT_EQ(Slurp(log), "one\ntwo\n");
    Append(engine::OpenWriteStream(log, engine::StreamMode::Truncate), "new\n");
    EXPECT_EQ(Slurp(log), "new\n");
    EXPECT_THROW(engine::OpenWriteStream(log, engine::StreamMode::CreateNew),
                 engine::FileWriteError);
    EXPECT_EQ(Slurp(log), "new\n");
    const int fd = engine::OpenWriteStream(dir.Path() / "key", engine::StreamMode::CreateNew, 0600);
    ::close(fd);
    EXPECT_EQ(fs::status(dir.Path() / "key").permissions() & fs::perms::all, fs::perms(0600));

    // Nothing but a regular file is written into, not even through a link to one.
    fs::create_symlink(log, dir.Path() / "link.log");
    fs::create_directory(dir.Path() / "folder");
    std::vector<fs::path> nodes{dir.Path() / "link.log", dir.Path() / "folder"};
    std::string skipped;
    for (NodeKind kind : brio::test::kNodeKinds) {
        const fs::path node = dir.Path() / brio::test::NodeKindName(kind);
        if (brio::test::MakeNode(kind, node, skipped)) nodes.push_back(node);
    }
    for (const auto& node : nodes) {
        const std::string before = DescribeNode(node);
        for (auto mode : {engine::StreamMode::Append, engine::StreamMode::Truncate,
                          engine::StreamMode::CreateNew}) {
            try {
                ::close(engine::OpenWriteStream(node, mode));
                ADD_FAILURE() << node << " was opened";
            } catch (const engine::FileWriteError& e) {
                EXPECT_NE(e.Reason().find("Refused"), std::string::npos) << e.what();
                EXPECT_EQ(e.Path(), node);
            }
            EXPECT_EQ(DescribeNode(node), before) << node;
        }
    }
    EXPECT_EQ(Slurp(log), "new\n");
    // A name the system would cut at a zero byte.
    EXPECT_THROW(engine::ReplaceFileAtomically(dir.Str() + std::string("/a\0b", 4), "x"),
                 engine::FileWriteError);
    EXPECT_FALSE(fs::exists(dir.Path() / "a"));
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

TEST(FileWrite, ReplacingALinkReplacesTheLinkNotItsTarget) {
    brio::test::TempDir dir;
    const std::string target = dir.Write("target.txt", "target");
    fs::create_symlink(target, dir.Path() / "link.txt");
    engine::ReplaceFileAtomically(dir.Path() / "link.txt", "new");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.Path() / "link.txt")));
    EXPECT_EQ(Slurp(dir.Path() / "link.txt"), "new");
    EXPECT_EQ(Slurp(target), "target");
}

TEST(FileWrite, TheSweepRemovesWhatKilledWritersLeft) {
    brio::test::TempDir dir;
    const std::string store = dir.Write("Cache/LocalData.csv", "key,value\n");
    LeaveTemporaryOf(store);
    LeaveTemporaryOf(store);
    // Ended but not yet collected by its parent.
    const pid_t zombie =
        LeaveTemporaryOf(dir.Write("Cache/Config/VersionInfo.xml", "record"), true);
    // A killed archive writer's work folder, and a link of that form (not followed).
    const std::string dead = std::to_string(DeadPid());
    const fs::path work = dir.Path() / (".out.zip.tmp-" + dead + "-7");
    dir.Write(work.filename().string() + "/archive.zip", "12345");
    const fs::path link = dir.Path() / (".link.tmp-" + dead + "-1");
    fs::create_symlink(store, link);
    // A write under way (this process's) and look-alikes stay.
    engine::AtomicFile mine(dir.Path() / "Cache/mine.txt");
    mine.Write("mine");
    dir.Write(".notes.tmp-x-1", "n");
    dir.Write("Cache/a.tmp-" + dead + "-2", "a");
    auto count = [&] {
        size_t n = 0;
        for (auto& e : fs::recursive_directory_iterator(dir.Path())) n += !e.is_directory();
        return n;
    };
    const size_t before = count();

    const engine::Leftovers removed = engine::RemoveAtomicLeftovers(dir.Path());
    EXPECT_EQ(removed.files, 4u);
    EXPECT_EQ(removed.bytes, 3 * 4u + 5u);
    EXPECT_EQ(count(), before - 4);
    EXPECT_FALSE(fs::exists(work));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(store), "key,value\n");
    mine.Commit();
    EXPECT_EQ(Slurp(dir.Path() / "Cache/mine.txt"), "mine");
    EXPECT_EQ(engine::RemoveAtomicLeftovers(dir.Path()).files, 0u);
    ::waitpid(zombie, nullptr, 0);
}
