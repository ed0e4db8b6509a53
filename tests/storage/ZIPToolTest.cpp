#include "storage/ZIPTool.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "StoragePeers.h"
#include "engine/Debug.h"
#include "engine/Settings.h"
#include "storage/StorageErrors.h"
#include "support/SmallFs.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using Custom::ZIPTool;

namespace {

// Every file (its bytes) and directory ("<dir>") below `root`, by relative path.
std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> out;
    if (!fs::exists(root)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).generic_string();
        if (e.is_directory()) {
            out[rel + "/"] = "<dir>";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}

uint32_t Get(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// A stored (uncompressed) archive written byte by byte, so tests can give entries
// any name at all, independent of the code under test.
std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, cd;
    for (const auto& [name, data] : entries) {
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        const auto size = static_cast<uint32_t>(data.size());
        const auto nameLen = static_cast<uint32_t>(name.size());
        Put(out, 0x04034b50, 4);
        for (uint32_t v : {20u, 0u, 0u, 0u, 0x21u}) Put(out, v, 2);
        Put(out, crc, 4), Put(out, size, 4), Put(out, size, 4);
        Put(out, nameLen, 2), Put(out, 0, 2);
        out += name + data;
        Put(cd, 0x02014b50, 4);
        for (uint32_t v : {20u, 20u, 0u, 0u, 0u, 0x21u}) Put(cd, v, 2);
        Put(cd, crc, 4), Put(cd, size, 4), Put(cd, size, 4);
        for (uint32_t v : {nameLen, 0u, 0u, 0u, 0u}) Put(cd, v, 2);
        Put(cd, 0, 4), Put(cd, offset, 4);
        cd += name;
    }
    const auto cdOffset = static_cast<uint32_t>(out.size());
    out += cd;
    Put(out, 0x06054b50, 4), Put(out, 0, 2), Put(out, 0, 2);
    Put(out, static_cast<uint32_t>(entries.size()), 2);
    Put(out, static_cast<uint32_t>(entries.size()), 2);
    Put(out, static_cast<uint32_t>(cd.size()), 4), Put(out, cdOffset, 4), Put(out, 0, 2);
    return out;
}

struct EntryInfo {
    std::string name;
    uint16_t method;
    uint64_t size, compressedSize;
    time_t mtime;
};

std::vector<EntryInfo> Entries(const fs::path& archive) {
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    EXPECT_NE(za, nullptr) << archive;
    std::vector<EntryInfo> out;
    if (!za) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        out.push_back({st.name, st.comp_method, st.size, st.comp_size, st.mtime});
    }
    zip_discard(za);
    return out;
}

std::vector<std::string> Names(const fs::path& archive) {
    std::vector<std::string> names;
    for (const auto& e : Entries(archive)) names.push_back(e.name);
    return names;
}

// DOS time and date of each entry: {central directory, local header}.
std::vector<std::pair<uint32_t, uint32_t>> DosStamps(const std::string& zip) {
    const size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    std::vector<std::pair<uint32_t, uint32_t>> out;
    size_t at = Get(zip, eocd + 16, 4);
    for (uint32_t n = Get(zip, eocd + 10, 2); n > 0; --n) {
        const uint32_t local = Get(zip, at + 42, 4);
        out.emplace_back(Get(zip, at + 12, 4), Get(zip, local + 10, 4));
        at += 46 + Get(zip, at + 28, 2) + Get(zip, at + 30, 2) + Get(zip, at + 32, 2);
    }
    return out;
}

// A stream that cannot seek, as a socket or pipe would be.
class OneWayBuffer : public std::streambuf {
public:
    explicit OneWayBuffer(std::string data) : m_Data(std::move(data)) {
        setg(m_Data.data(), m_Data.data(), m_Data.data() + m_Data.size());
    }

private:
    std::string m_Data;
};

enum class Way { File, Memory, Stream, OneWayStream, UnpackFiles };
const Way AllWays[] = {Way::File, Way::Memory, Way::Stream, Way::OneWayStream, Way::UnpackFiles};

const char* WayName(Way w) {
    switch (w) {
        case Way::File:
            return "DecompressToDirectory(file)";
        case Way::Memory:
            return "DecompressMemoryToDirectory";
        case Way::Stream:
            return "DecompressToDirectory(stream)";
        case Way::OneWayStream:
            return "DecompressToDirectory(one-way stream)";
        case Way::UnpackFiles:
            return "UnpackFiles";
    }
    return "";
}

// Unpacks `archive` into `target` one way; false when it reported a failure
// (an ArchiveError thrown, or UnpackFiles returning false).
bool Unpack(Way way, const std::string& archive, const fs::path& target, const fs::path& scratch) {
    const fs::path file = scratch / "in.zip";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << archive;
    try {
        switch (way) {
            case Way::File:
                ZIPTool::DecompressToDirectory(target, file);
                return true;
            case Way::Memory:
                ZIPTool::DecompressMemoryToDirectory(archive, target);
                return true;
            case Way::Stream: {
                std::istringstream in("JUNK" + archive);
                in.seekg(4);
                ZIPTool::DecompressToDirectory(in, target);
                return true;
            }
            case Way::OneWayStream: {
                OneWayBuffer buffer(archive);
                std::istream in(&buffer);
                ZIPTool::DecompressToDirectory(in, target);
                return true;
            }
            case Way::UnpackFiles:
                return ZIPTool::UnpackFiles(file, target);
        }
    } catch (const Custom::ArchiveError&) {
        return false;
    }
    return false;
}

// A source tree with nested, empty and binary content.
void MakeSource(const brio::test::TempDir& dir) {
    std::string binary(200000, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * i) >> 3);
    dir.Write("src/a/b.txt", "bee");
    dir.Write("src/a/deep/c.bin", binary);
    dir.Write("src/empty.txt", "");
    dir.Write("src/top.xml", std::string(5000, 'x'));
    fs::create_directories(dir.Path() / "src/hollow");
}

}  // namespace

TEST(ZIPTool, PacksDirectoriesFirstWithOrWithoutTheFirstDirectory) {
    brio::test::TempDir dir;
    dir.Write("src/a/b.txt", "b");
    dir.Write("src/c.txt", "c");
    fs::create_directories(dir.Path() / "src/empty");
    const fs::path out = dir.Path() / "out.zip";

    ZIPTool::CompressDirectory(dir.Path() / "src", out, 6, true, false);
    EXPECT_EQ(Names(out),
              (std::vector<std::string>{"src/a/", "src/empty/", "src/a/b.txt", "src/c.txt"}));
    ZIPTool::CompressDirectory((dir.Path() / "src/").string(), out, 6, false, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"a/", "empty/", "a/b.txt", "c.txt"}));
    // The two-argument form: level 0, first directory included.
    ZIPTool::CompressDirectory(dir.Path() / "src", out);
    EXPECT_EQ(Names(out).front(), "src/a/");
    for (const auto& e : Entries(out))
        if (e.name.back() != '/') EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;

    EXPECT_THROW(ZIPTool::CompressDirectory(dir.Path() / "missing", out, 6, true, false),
                 Custom::IOError);
    EXPECT_THROW(ZIPTool::CompressDirectory(dir.Path() / "src", out, 10, true, false),
                 Custom::ArchiveError);
}

TEST(ZIPTool, LevelsAndEntryTimes) {
    brio::test::TempDir dir;
    dir.Write("src/text.txt", std::string(100000, 'a'));
    fs::create_directories(dir.Path() / "src/d");
    const fs::path out = dir.Path() / "out.zip";

    ZIPTool::CompressDirectory(dir.Path() / "src", out, 9, false, false);
    const auto deflated = Entries(out);
    ASSERT_EQ(deflated.size(), 2u);
    EXPECT_EQ(deflated[1].method, ZIP_CM_DEFLATE);
    EXPECT_LT(deflated[1].compressedSize, 1000u);
    const time_t now = std::time(nullptr);
    for (const auto& e : deflated) EXPECT_NEAR(double(e.mtime), double(now), 10.0) << e.name;

    // Level 0 is Deflate too, its stream the data as it is in stored blocks.
    ZIPTool::CompressDirectory(dir.Path() / "src", out, 0, false, false);
    EXPECT_EQ(Entries(out)[1].method, ZIP_CM_DEFLATE);
    EXPECT_GE(Entries(out)[1].compressedSize, 100000u);
    EXPECT_LT(Entries(out)[1].compressedSize, 100100u);
    EXPECT_EQ(ZIPTool::UnpackMemory(ReadFile(out)), std::string(100000, 'a'));

    // Reset times are zero in both headers of every entry, and make the archive
    // reproducible: the stream form writes the very same bytes.
    ZIPTool::CompressDirectory(dir.Path() / "src", out, 6, true, true);
    const std::string bytes = ReadFile(out);
    const auto stamps = DosStamps(bytes);
    ASSERT_EQ(stamps.size(), 2u);
    for (const auto& [central, local] : stamps) {
        EXPECT_EQ(central, 0u);
        EXPECT_EQ(local, 0u);
    }
    std::ostringstream stream;
    ZIPTool::CompressDirectory(stream, dir.Path() / "src", 6, true, true);
    EXPECT_EQ(stream.str(), bytes);
}

TEST(ZIPTool, UnpacksWhatItPacksEveryWay) {
    brio::test::TempDir dir;
    MakeSource(dir);
    const fs::path archive = dir.Path() / "pack.zip";
    ZIPTool::CompressDirectory(dir.Path() / "src", archive, 6, false, false);
    const std::string bytes = ReadFile(archive);
    const auto expected = Tree(dir.Path() / "src");
    ASSERT_EQ(expected.size(), 7u);

    for (const Way way : AllWays) {
        brio::test::TempDir out;
        ASSERT_TRUE(Unpack(way, bytes, out.Path() / "t", dir.Path())) << WayName(way);
        EXPECT_EQ(Tree(out.Path() / "t"), expected) << WayName(way);
    }
}

TEST(ZIPTool, CompressFilesNamesEntriesBelowTheRemovedPath) {
    brio::test::TempDir dir;
    const std::string b = dir.Write("res/b.txt", "BBB");
    const std::string a = dir.Write("res/sub/a.txt", "AAA");
    const fs::path out = dir.Path() / "list.zip";
    const std::string res = (dir.Path() / "res").string();

    ZIPTool::CompressFiles({b, res + "/sub\\", a}, res, out, 6, false, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"b.txt", "sub/", "sub/a.txt"}));
    ZIPTool::CompressFiles({b, a}, res + "/", out, 6, true, false);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"res/b.txt", "res/sub/a.txt"}));
    // Directory entries contribute nothing; files come in archive order.
    ZIPTool::CompressFiles({b, res + "/sub/", a}, res, out, 6, false, false);
    EXPECT_EQ(ZIPTool::UnpackMemory(ReadFile(out)), "BBBAAA");

    const std::string outside = dir.Write("elsewhere.txt", "x");
    EXPECT_THROW(ZIPTool::CompressFiles({outside}, res, out, 6, false, false),
                 Custom::ArchiveError);
}

TEST(ZIPTool, EmptyArchives) {
    brio::test::TempDir dir;
    fs::create_directories(dir.Path() / "src");
    const fs::path out = dir.Path() / "empty.zip";
    ZIPTool::CompressDirectory(dir.Path() / "src", out, 6, false, false);
    const std::string bytes = ReadFile(out);
    EXPECT_EQ(bytes.size(), 22u);
    EXPECT_TRUE(Names(out).empty());

    EXPECT_EQ(ZIPTool::UnpackMemory(bytes), "");
    for (const Way way : {Way::File, Way::Memory, Way::Stream}) {
        EXPECT_TRUE(Unpack(way, bytes, dir.Path() / "target", dir.Path())) << WayName(way);
        EXPECT_FALSE(fs::exists(dir.Path() / "target")) << WayName(way);
    }
}

// Entries that would land outside the target are skipped, the rest unpack,
// whichever way the archive comes in.
TEST(ZIPTool, SkipsEntriesOutsideTheTarget) {
    const std::string archive = StoredZip({
        {"../escaped.txt", "evil"},
        {"/abs.txt", "evil"},
        {"..\\back.txt", "evil"},
        {"a\\..\\..\\back2.txt", "evil"},
        {"C:\\drive.txt", "evil"},
        {"c:/drive2.txt", "evil"},
        {"sub/../../climb.txt", "evil"},
        {"./", ""},
        {"good.txt", "good"},
        {"sub/../inside.txt", "inside"},
        {"win\\style\\path.txt", "win"},
        {"\\dir\\", ""},
    });
    const std::map<std::string, std::string> expected = {
        {"good.txt", "good"},    {"inside.txt", "inside"},      {"win/", "<dir>"},
        {"win/style/", "<dir>"}, {"win/style/path.txt", "win"}, {"dir/", "<dir>"},
    };
    for (const Way way : AllWays) {
        brio::test::TempDir scratch;
        brio::test::TempDir root;
        engine::LogCapture log;
        ASSERT_TRUE(Unpack(way, archive, root.Path() / "t", scratch.Path())) << WayName(way);
        EXPECT_EQ(Tree(root.Path() / "t"), expected) << WayName(way);
        EXPECT_EQ(Tree(root.Path()).size(), expected.size() + 1) << "only t/ at the root";
        EXPECT_EQ(log.Count("skipped entry outside the target", engine::LogLevel::Warning), 8u)
            << log.Dump();
    }
}

TEST(ZIPTool, DamagedArchivesFailWithoutWritingOutside) {
    brio::test::TempDir dir;
    const std::string good = StoredZip({{"first.txt", "first entry"}, {"second.txt", "second"}});
    std::string crc = good;
    crc[30 + 9 + 11 + 30 + 10] ^= 0x20;  // the second entry's data
    std::string badOffset = good;
    {
        const size_t eocd = good.rfind(std::string("PK\x05\x06", 4));
        const size_t cd = Get(good, eocd + 16, 4);
        badOffset[cd + 42] = '\xf0';  // first entry's local header offset past the end
        badOffset[cd + 43] = '\xff';
    }
    // A deflated entry whose stream holds more than its header says.
    std::string lyingSize;
    {
        const std::string file = dir.Write("first.txt", std::string(4000, 'f'));
        ZIPTool::CompressFiles({file}, dir.Str(), dir.Path() / "lying.zip", 9, false, false);
        lyingSize = ReadFile(dir.Path() / "lying.zip");
        const size_t eocd = lyingSize.rfind(std::string("PK\x05\x06", 4));
        const size_t cd = Get(lyingSize, eocd + 16, 4);
        ASSERT_EQ(Get(lyingSize, 22, 4), 4000u);
        lyingSize[22] = lyingSize[cd + 24] = '\x03';
        lyingSize[23] = lyingSize[cd + 25] = '\0';
    }
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"garbage", std::string(300, 'z')},
        {"truncated", good.substr(0, good.size() / 2)},
        {"end record cut", good.substr(0, good.size() - 3)},
        {"checksum", crc},
        {"local header offset", badOffset},
        {"declared size", lyingSize},
    };
    for (const auto& [label, bytes] : cases) {
        EXPECT_THROW(ZIPTool::UnpackMemory(bytes), Custom::ArchiveError) << label;
        for (const Way way : AllWays) {
            brio::test::TempDir root;
            engine::LogCapture log;
            EXPECT_FALSE(Unpack(way, bytes, root.Path() / "t", dir.Path()))
                << label << " " << WayName(way);
            if (way == Way::UnpackFiles) {
                EXPECT_TRUE(log.Contains("", engine::LogLevel::Exception)) << label;
            }
            // At most the entries before the damage, never a partial or stray file.
            for (const auto& [path, content] : Tree(root.Path())) {
                EXPECT_TRUE(path == "t/" || (path == "t/first.txt" && content == "first entry"))
                    << label << " " << WayName(way) << ": " << path;
            }
        }
    }
}

TEST(ZIPTool, MissingArchiveFileIsLogged) {
    brio::test::TempDir dir;
    const fs::path missing = dir.Path() / "nope.zip";
    engine::LogCapture log;
    ZIPTool::DecompressToDirectory(dir.Path() / "t", missing);
    EXPECT_TRUE(log.Contains("ZIPTool.DecompressToDirectory :Zip文件不存在" + missing.string(),
                             engine::LogLevel::Error))
        << log.Dump();
    EXPECT_FALSE(fs::exists(dir.Path() / "t"));

    EXPECT_FALSE(ZIPTool::UnpackFiles(missing, dir.Path() / "u"));
    EXPECT_TRUE(log.Contains("nope.zip", engine::LogLevel::Exception)) << log.Dump();
}

TEST(ZIPTool, ReplacesExistingFilesAndLinksWithoutFollowingThem) {
    brio::test::TempDir dir;
    const std::string outside = dir.Write("outside.txt", "keep me");
    dir.Write("t/old.txt", "old content that is longer");
    fs::create_symlink(outside, dir.Path() / "t/link.txt");
    const std::string archive = StoredZip({{"old.txt", "new"}, {"link.txt", "data"}});

    ZIPTool::DecompressMemoryToDirectory(archive, dir.Path() / "t");
    EXPECT_EQ(dir.Read("t/old.txt"), "new");
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "t/link.txt"));
    EXPECT_EQ(dir.Read("t/link.txt"), "data");
    EXPECT_EQ(dir.Read("outside.txt"), "keep me");

    // A file in the way of a directory the archive needs is an I/O error.
    EXPECT_THROW(
        ZIPTool::DecompressMemoryToDirectory(StoredZip({{"old.txt/x", "x"}}), dir.Path() / "t"),
        Custom::IOError);
}

TEST(ZIPTool, PackFilesTakesFilteredTopLevelFiles) {
    brio::test::TempDir dir;
    dir.Write("in/a.txt", "a");
    dir.Write("in/b.png", "b");
    dir.Write("in/c.txt.bak", "c");
    dir.Write("in/sub/deep.txt", "no recursion");
    fs::create_directories(dir.Path() / "in/hollow");
    const fs::path out = dir.Path() / "out.zip";

    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {"a.txt", "b.png", "c.txt.bak", "hollow/"}},
        {"\\.txt$", {"a.txt", "hollow/"}},
        {"-\\.png$", {"a.txt", "c.txt.bak", "hollow/"}},
        {"\\.txt;-\\.bak$", {"a.txt", "hollow/"}},
    };
    for (const auto& [filter, names] : cases) {
        EXPECT_TRUE(ZIPTool::PackFiles(out, dir.Path() / "in", filter)) << filter;
        EXPECT_EQ(Names(out), names) << filter;
    }
    engine::LogCapture log;
    EXPECT_FALSE(ZIPTool::PackFiles(out, dir.Path() / "in", "("));
    EXPECT_FALSE(ZIPTool::PackFiles(out, dir.Path() / "missing", ""));
    EXPECT_EQ(log.Messages(engine::LogLevel::Exception).size(), 2u) << log.Dump();
}

TEST(ZIPTool, InfoZipAndPythonReadOurArchives) {
    using brio::test::Quote;
    using brio::test::RunCommand;
    if (!brio::test::HasTool("unzip") || !brio::test::HasTool("python3"))
        GTEST_SKIP() << "unzip or python3 not on PATH";
    brio::test::TempDir dir;
    MakeSource(dir);
    const auto expected = Tree(dir.Path() / "src");
    for (const int level : {0, 6, 9}) {
        for (const bool reset : {false, true}) {
            const std::string archive = (dir.Path() / "ours.zip").string();
            ZIPTool::CompressDirectory(dir.Path() / "src", archive, level, false, reset);
            auto r = RunCommand("unzip -t -q " + Quote(archive));
            EXPECT_EQ(r.status, 0) << level << reset << r.out;

            const fs::path out = dir.Path() / ("py" + std::to_string(level) + (reset ? "r" : ""));
            r = RunCommand(
                "python3 -c 'import sys, zipfile; "
                "zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                Quote(archive) + " " + Quote(out.string()));
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(Tree(out), expected) << level << reset;
        }
    }
}

TEST(ZIPTool, ReadsInfoZipArchives) {
    using brio::test::Quote;
    using brio::test::RunCommand;
    if (!brio::test::HasTool("zip")) GTEST_SKIP() << "zip not on PATH";
    brio::test::TempDir dir;
    MakeSource(dir);
    // -0 stores, -9 deflates; -D leaves out directory entries (and so empty directories).
    for (const std::string flags : {"-0", "-9", "-6 -D"}) {
        const std::string archive = (dir.Path() / "theirs.zip").string();
        fs::remove(archive);
        const auto r = RunCommand("cd " + Quote((dir.Path() / "src").string()) + " && zip -q -r " +
                                  flags + " " + Quote(archive) + " .");
        ASSERT_EQ(r.status, 0) << r.out;
        auto expected = Tree(dir.Path() / "src");
        if (flags.find("-D") != std::string::npos) expected.erase("hollow/");

        brio::test::TempDir out;
        ZIPTool::DecompressToDirectory(out.Path(), archive);
        EXPECT_EQ(Tree(out.Path()), expected) << flags;
        EXPECT_EQ(ZIPTool::UnpackMemory(ReadFile(archive)).size(), 3 + 200000 + 0 + 5000u) << flags;
    }
}

TEST(ZIPTool, BombsAreRefusedBeforeAnythingIsWritten) {
    brio::test::TempDir dir;
    // 3 MiB of zeros deflate to a few kilobytes.
    const std::string zeros = dir.Write("zeros.bin", std::string(3 << 20, '\0'));
    const std::string small = dir.Write("a.txt", "small");
    ZIPTool::CompressFiles({small, zeros}, dir.Str(), dir.Path() / "bomb.zip", 9, false, false);
    const std::string bomb = ReadFile(dir.Path() / "bomb.zip");
    ASSERT_LT(bomb.size(), 64u * 1024);

    // Over the setting: every way of unpacking refuses, and writes nothing.
    engine::Settings::Instance().Set("zip.MaxUnpackedMB", "2");
    for (const Way way : AllWays) {
        brio::test::TempDir root;
        engine::LogCapture log;
        EXPECT_FALSE(Unpack(way, bomb, root.Path() / "t", dir.Path())) << WayName(way);
        EXPECT_EQ(Tree(root.Path() / "t").count("a.txt"), 0u) << WayName(way);
    }
    try {
        ZIPTool::UnpackMemory(bomb);
        ADD_FAILURE() << "UnpackMemory took the bomb";
    } catch (const Custom::ArchiveError& e) {
        EXPECT_NE(std::string(e.what()).find("setting zip.MaxUnpackedMB"), std::string::npos)
            << e.what();
    }
    engine::Settings::Instance().Set("zip.MaxUnpackedMB", "4");
    EXPECT_EQ(ZIPTool::UnpackMemory(bomb).size(), (3u << 20) + 5);
    engine::Settings::Instance().Remove("zip.MaxUnpackedMB");

    // More than the target's file system has free: refused before the first file.
    brio::test::SmallFs disk(1 << 20);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    try {
        ZIPTool::DecompressMemoryToDirectory(bomb, disk.Path() / "t");
        ADD_FAILURE() << "unpacked onto a disk too small";
    } catch (const Custom::IOError& e) {
        EXPECT_NE(std::string(e.what()).find("MB free"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(disk.Path() / "t/a.txt"));
}
