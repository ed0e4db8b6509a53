#include "data/LocalData.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "data/CSVParser.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using engine::LogLevel;

namespace {

// Every case runs in its own process, so the store's singleton starts fresh and
// reads the file that the fixture prepared.
class LocalDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Platform::Instance().persistentDataPath = root.Str();
        Custom::FileUtil::ResetCachedDirs();
    }
    std::string Cached(const std::string& name) const { return root.Str() + "/Cache/" + name; }
    std::string FileText() const { return root.Read("Cache/LocalData.csv"); }
    void WriteFile(const std::string& text) const { root.Write("Cache/LocalData.csv", text); }

    brio::test::TempDir root;
};

TEST_F(LocalDataTest, WithoutFileEverythingIsAbsent) {
    auto& store = LocalData::Instance();
    EXPECT_EQ(store.FileName(), Cached("LocalData.csv"));
    EXPECT_EQ(store.GetValue("Localization"), std::nullopt);
    EXPECT_FALSE(store.IsContainKey("Localization"));
    EXPECT_EQ(store.GetValueInt("Localization"), 0);
    EXPECT_EQ(store.GetValueUInt("x"), 0u);
    EXPECT_EQ(store.GetValueDouble("x"), 0.0);
    EXPECT_FALSE(store.GetValueBool("x"));
    EXPECT_FALSE(fs::exists(store.FileName()));
}

TEST_F(LocalDataTest, AutoSaveWritesTheWholeTable) {
    auto& store = LocalData::Instance();
    store.SetValue("Localization", "2", true);
    EXPECT_EQ(FileText(), "key,value\nstring,string\nLocalization,2\n");

    store.SetValue("Hero", "Level", "5", false);  // per role: "Hero_Level", not yet written
    EXPECT_TRUE(store.IsContainKey("Hero", "Level"));
    EXPECT_EQ(store.GetValue("Hero_Level"), "5");
    EXPECT_EQ(store.GetValueInt("Hero", "Level"), 5);
    EXPECT_EQ(FileText(), "key,value\nstring,string\nLocalization,2\n");

    store.SetValue("Localization", "1", false);  // replaced in place, order kept
    store.Save();
    EXPECT_EQ(FileText(), "key,value\nstring,string\nLocalization,1\nHero_Level,5\n");
    auto entries = std::distance(fs::directory_iterator(root.Str() + "/Cache"), {});
    EXPECT_EQ(entries, 1);  // no temporary file left
}

TEST_F(LocalDataTest, ReadKeepsFirstOfRepeatedKeys) {
    WriteFile("key,value\r\nstring,string\r\na,1\r\nb,False\r\na,2\r\nc,1.5,extra\r\nlone\r\n");
    engine::LogCapture log;
    auto& store = LocalData::Instance();
    EXPECT_EQ(log.Count("LocalData.Read:Key a 已经存在", LogLevel::Error), 1u) << log.Dump();
    EXPECT_EQ(store.GetValue("a"), "1");
    EXPECT_FALSE(store.GetValueBool("b"));
    EXPECT_FLOAT_EQ(store.GetValueFloat("c"), 1.5f);
    EXPECT_EQ(store.GetValue("lone"), "");
    EXPECT_THROW(store.GetValueInt("b"), CSVFormatError);
}

TEST_F(LocalDataTest, BrokenFileIsLoggedAndLeavesStoreEmpty) {
    WriteFile("key,value\n");
    engine::LogCapture log;
    auto& store = LocalData::Instance();
    EXPECT_TRUE(log.Contains("LocalData.Read:", LogLevel::Error)) << log.Dump();
    EXPECT_FALSE(store.IsContainKey("key"));
}

TEST_F(LocalDataTest, LineBreaksCannotSplitAnEntry) {
    auto& store = LocalData::Instance();
    store.SetValue("note", "one\ntwo\r\nthree", false);
    store.SetValue("next", "ok", true);
    EXPECT_EQ(FileText(), "key,value\nstring,string\nnote,one<br>two<br>three\nnext,ok\n");
    CSVParser parser;
    parser.ParseFile(store.FileName());
    ASSERT_EQ(parser.GetRowSize(), 2);
    EXPECT_EQ(parser.GetString(0, 1), "one\ntwo\nthree");
    EXPECT_EQ(parser.GetString(1, 0), "next");
}

TEST_F(LocalDataTest, FailedSaveIsLogged) {
    auto& store = LocalData::Instance();
    fs::create_directories(store.FileName() + "/in-the-way");
    engine::LogCapture log;
    store.SetValue("k", "v", true);
    EXPECT_TRUE(log.Contains("LocalData.Save:", LogLevel::Error)) << log.Dump();
    EXPECT_TRUE(fs::is_directory(store.FileName() + "/in-the-way"));
}

// A save killed half-way leaves a whole file (the previous one, or at worst a
// complete newer one): the child rewrites a large table until the parent sees a
// save under way and kills it.
TEST_F(LocalDataTest, SaveKilledMidWriteLeavesPreviousFileWhole) {
    std::string previous = "key,value\nstring,string\n";
    for (int i = 0; i < 1000; ++i)
        previous += "k" + std::to_string(i) + ",old" + std::to_string(i) + "\n";
    const int rows = 60000;
    const std::string big(200, 'n');
    std::string saved = "key,value\nstring,string\n";
    for (int i = 0; i < rows; ++i) saved += "k" + std::to_string(i) + "," + big + "\n";

    std::string now;
    bool interrupted = false;
    for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
        WriteFile(previous);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto& store = LocalData::Instance();
            for (int i = 0; i < rows; ++i) store.SetValue("k" + std::to_string(i), big, false);
            for (;;) store.Save();
        }
        std::string tmp = Cached("LocalData.csv.tmp" + std::to_string(child));
        std::string file = Cached("LocalData.csv");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < deadline) {
            auto tmpSize = fs::file_size(tmp, ec);
            if (!ec && tmpSize > (1u << 20)) break;
            auto size = fs::file_size(file, ec);
            if (ec || size != previous.size()) break;  // the file itself is being touched
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        now = FileText();
        ASSERT_TRUE(now == previous || now == saved) << "torn file of " << now.size() << " bytes";
        interrupted = fs::exists(tmp) && fs::file_size(tmp, ec) < saved.size();
        fs::remove(tmp, ec);
    }
    ASSERT_TRUE(interrupted) << "no save was caught mid-write";

    auto& store = LocalData::Instance();
    if (now == previous) {
        EXPECT_EQ(store.GetValue("k0"), "old0");
        EXPECT_EQ(store.GetValue("k999"), "old999");
        EXPECT_FALSE(store.IsContainKey("k1000"));
    } else {
        EXPECT_EQ(store.GetValue("k" + std::to_string(rows - 1)), big);
    }
}

}  // namespace
