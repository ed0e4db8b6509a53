// Writes that fail say so and lose nothing; only regular files are replaced;
// the envelope key is checked when it is set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "storage/AtomicFile.h"
#include "storage/FileUtil.h"
#include "storage/StorageErrors.h"
#include "storage/ZIPTool.h"
#include "support/SmallFs.h"
#include "support/TempDir.h"

using Custom::FileUtil;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p) {
    return FileUtil::ReadFileBytes(p.string(), true).value_or("<none>");
}

// Files below `dir` other than the filler of a SmallFs.
size_t FileCount(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(dir))
        n += e.path().filename() != ".filler" && !e.is_directory();
    return n;
}

struct Writer {
    const char* name;
    std::function<bool(const std::string& path, const std::string& data)> write;
};

const Writer kWriters[] = {
    {"WriteFile", [](auto& p, auto& d) { return FileUtil::WriteFile(p, d, true); }},
    {"WriteFileText", [](auto& p, auto& d) { return FileUtil::WriteFileText(p, d, true); }},
    {"WriteText", [](auto& p, auto& d) { return FileUtil::WriteText(p, "k=" + d, true); }},
};

}  // namespace

TEST(WriteSafety, FailedWritesReturnFalseAndKeepTheOldFileWhole) {
    brio::test::SmallFs disk(1 << 20);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    const std::string big(128 * 1024, 'n');
    for (const auto& w : kWriters) {
        const std::string path = (disk.Path() / w.name).string();
        ASSERT_TRUE(w.write(path, "old")) << w.name;
        const std::string old = Slurp(path);
        disk.Fill();
        engine::LogCapture log;
        EXPECT_FALSE(w.write(path, big)) << w.name;
        EXPECT_EQ(Slurp(path), old) << w.name;
        EXPECT_EQ(FileCount(disk.Path()), static_cast<size_t>(&w - kWriters + 1))
            << w.name << ": a temporary file was left";
        EXPECT_TRUE(log.Contains("Write File " + path + " Error", engine::LogLevel::Error))
            << log.Dump();
        disk.Unfill();
        EXPECT_TRUE(w.write(path, big)) << w.name;  // room again: the same write succeeds
    }
    // A read-only file system.
    ASSERT_TRUE(disk.MakeReadOnly());
    for (const auto& w : kWriters) {
        const std::string path = (disk.Path() / w.name).string();
        engine::LogCapture log;
        EXPECT_FALSE(w.write(path, "new")) << w.name;
        EXPECT_EQ(Slurp(path).size(), big.size() + (w.name == std::string("WriteText") ? 3 : 0));
    }
}

// The archive writer builds in a work folder beside the target: a failure keeps
// the old archive whole and leaves no folder behind.
TEST(WriteSafety, FailedArchiveWritesKeepTheOldArchive) {
    brio::test::SmallFs disk(1 << 20);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    brio::test::TempDir src;
    src.Write("tree/a.txt", std::string(200 * 1024, 'a'));
    const fs::path zip = disk.Path() / "out.zip";
    Custom::ZIPTool::CompressDirectory(src.Path() / "tree", zip, 0, false, true);
    const std::string old = Slurp(zip);
    ASSERT_GT(old.size(), 200u * 1024);
    disk.Fill();
    EXPECT_THROW(Custom::ZIPTool::CompressDirectory(src.Path() / "tree", zip, 0, false, false),
                 Custom::StorageError);
    EXPECT_EQ(Slurp(zip), old);
    EXPECT_EQ(FileCount(disk.Path()), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.Path()), fs::directory_iterator()), 2)
        << "a work folder was left";  // the archive and the filler
    disk.Unfill();
    src.Write("tree/b.txt", "b");
    Custom::ZIPTool::CompressDirectory(src.Path() / "tree", zip, 0, false, true);
    EXPECT_NE(Slurp(zip), old);
}

TEST(WriteSafety, OnlyRegularFilesAreReplaced) {
    brio::test::TempDir dir;
    const fs::path fifo = dir.Path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<fs::path> nodes{fifo};
    std::string why;
    const fs::path full = dir.Path() / "full";
    if (brio::test::MakeFullDevice(full, why)) nodes.push_back(full);
    fs::create_symlink(fifo, dir.Path() / "link-to-pipe");
    nodes.push_back(dir.Path() / "link-to-pipe");
    fs::create_directories(dir.Path() / "folder/keep");
    nodes.push_back(dir.Path() / "folder");

    for (const auto& node : nodes) {
        const auto kind = fs::symlink_status(node).type();
        for (const auto& w : kWriters) {
            engine::LogCapture log;
            EXPECT_FALSE(w.write(node.string(), "data")) << w.name << " " << node;
            EXPECT_EQ(fs::symlink_status(node).type(), kind) << w.name << " " << node;
        }
        engine::LogCapture log;
        EXPECT_THROW(Custom::ReplaceFileAtomically(node, "x"), Custom::IOError) << node;
        FileUtil::CopyFile(dir.Write("src.txt", "src"), node.string());
        EXPECT_TRUE(log.Contains("Refused to replace", engine::LogLevel::Error)) << log.Dump();
        EXPECT_EQ(fs::symlink_status(node).type(), kind) << node;
    }
    // An archive entry landing on a FIFO fails; the FIFO stays.
    EXPECT_THROW(
        Custom::ZIPTool::DecompressMemoryToDirectory(
            [&] {
                fs::path src = dir.Path() / "z";
                fs::create_directories(src);
                std::ofstream(src / "pipe") << "payload";
                Custom::ZIPTool::CompressDirectory(src, dir.Path() / "z.zip", 0, false, false);
                return FileUtil::ReadFileBytes((dir.Path() / "z.zip").string(), true).value();
            }(),
            dir.Path()),
        Custom::IOError);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // Reading a FIFO does not block: it is refused.
    EXPECT_THROW(FileUtil::ReadFileBytes(fifo.string(), true), Custom::IOError);
    if (nodes.size() < 4) GTEST_SKIP() << "device copy not tested: " << why;
}

TEST(WriteSafety, ReplacedFilesKeepTheirMode) {
    brio::test::TempDir dir;
    const std::string path = dir.Write("run.sh", "old");
    fs::permissions(path, fs::perms(0750));
    ASSERT_TRUE(FileUtil::WriteFile(path, "new", true));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0750));
}

TEST(WriteSafety, BadEncryptKeysAreRefusedAtOnce) {
    const std::string before = FileUtil::EncryptKey();
    const char* bad[] = {"",
                         "0123",
                         "0123456789abcdeg",
                         "0123456789abcdef0",
                         "nine char",
                         "0101010101010101" /* weak */};
    for (const char* key : bad) {
        EXPECT_THROW(FileUtil::SetEncryptKey(key), Custom::CipherError) << key;
        EXPECT_EQ(FileUtil::EncryptKey(), before) << key;
    }
    FileUtil::SetEncryptKey("0123456789ABCDEF");
    EXPECT_EQ(FileUtil::EncryptKey(), std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8));
    FileUtil::SetEncryptKey(std::string("\x3C\xA9\x52\xE7\x0B\x6D\xF1\x84", 8));  // its 8 bytes
    EXPECT_EQ(FileUtil::DecryptData(FileUtil::EncryptData("x")), "x");
}
