/*
 * Tests a key/value store that reads its CSV file when the singleton is first created and writes
 * the whole table back on Save or on an auto-saving SetValue. Each test therefore prepares the
 * file before its first call to Instance, then checks values through the getters and the written
 * bytes through the file. The static Parse reads text without touching the store, which lets the
 * round-trip test check a saved file in the same process. The last test kills a saving child
 * process to show that the file is replaced as a whole.
 */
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
#include "support/SmallFs.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using engine::LogLevel;

namespace {

// Every case runs in its own process, so the store's singleton starts fresh and
// reads the file that the fixture prepared.
class LocalDataTest : public ::testing::Test {
protected:
    // The path has to be set before the first Instance call, because the store reads its file at
    // that moment.
    void SetUp() override {
        engine::Platform::Instance().persistentDataPath = root.Str();
        Custom::FileUtil::ResetCachedDirs();
    }
    std::string Cached(const std::string& name) const { return root.Str() + "/Cache/" + name; }
    std::string FileText() const { return root.Read("Cache/LocalData.csv"); }
    void WriteFile(const std::string& text) const { root.Write("Cache/LocalData.csv", text); }

    brio::test::TempDir root;
};

// An absent key gives nullopt as text and zero or false through the typed getters.
TEST_F(LocalDataTest, WithoutFileEverythingIsAbsent) {
    auto& store = LocalData::Instance();
    EXPECT_EQ(store.FileName(), Cached("LocalData.csv"));
    EXPECT_EQ(store.GetValue("Localization"), std::nullopt);
    EXPECT_FALSE(store.IsContainKey("Localization"));
    EXPECT_EQ(store.GetValueInt("Localization"), 0);
    EXPECT_EQ(store.GetValueUInt("x"), 0u);
    EXPECT_EQ(store.GetValueDouble("x"), 0.0);
    EXPECT_FALSE(store.GetValueBool("x"));
    // Reading alone must not create the file.
    EXPECT_FALSE(fs::exists(store.FileName()));
}

TEST_F(LocalDataTest, AutoSaveWritesTheWholeTable) {
    auto& store = LocalData::Instance();
    store.SetValue("Localization", "2", true);
    // The two leading lines, column names and column types, are part of every saved file; data
    // starts on the third.
    EXPECT_EQ(FileText(), "key,value\nstring,string\nLocalization,2\n");

    store.SetValue("Hero", "Level", "5", false);  // per role: "Hero_Level", not yet written
    EXPECT_TRUE(store.IsContainKey("Hero", "Level"));
    EXPECT_EQ(store.GetValue("Hero_Level"), "5");
    EXPECT_EQ(store.GetValueInt("Hero", "Level"), 5);
    EXPECT_EQ(FileText(), "key,value\nstring,string\nLocalization,2\n");

    store.SetValue("Localization", "1", false);  // replaced in place, order kept
    store.Save();
    EXPECT_EQ(FileText(), "key,value\nstring,string\nLocalization,1\nHero_Level,5\n");
    // Counts the folder's entries by walking to the end iterator, which {} stands for.
    auto entries = std::distance(fs::directory_iterator(root.Str() + "/Cache"), {});
    EXPECT_EQ(entries, 1);  // no temporary file left
}

TEST_F(LocalDataTest, ReadKeepsFirstOfRepeatedKeys) {
    // Six lines after the header with CRLF endings: "a" occurs twice, "c" has a third column that
    // is dropped, and "lone" has no value column and reads as an empty text.
    WriteFile("key,value\r\nstring,string\r\na,1\r\nb,False\r\na,2\r\nc,1.5,extra\r\nlone\r\n");
    // The capture must exist before Instance is called, since the messages come from the read that
    // creates the store.
    engine::LogCapture log;
    auto& store = LocalData::Instance();
    EXPECT_EQ(log.Count("LocalData.Read:Key a 已经存在", LogLevel::Error), 1u) << log.Dump();
    EXPECT_EQ(store.GetValue("a"), "1");
    EXPECT_FALSE(store.GetValueBool("b"));
    EXPECT_FLOAT_EQ(store.GetValueFloat("c"), 1.5f);
    EXPECT_EQ(store.GetValue("lone"), "");
    // A key that exists with text that is no number throws, unlike a missing key, which gives 0.
    EXPECT_THROW(store.GetValueInt("b"), CSVFormatError);
}

TEST_F(LocalDataTest, BrokenFileIsLoggedAndLeavesStoreEmpty) {
    // The line with the column types is missing, so the read fails; the column name "key" must not
    // turn up as an entry.
    WriteFile("key,value\n");
    engine::LogCapture log;
    auto& store = LocalData::Instance();
    EXPECT_TRUE(log.Contains("LocalData.Read:", LogLevel::Error)) << log.Dump();
    EXPECT_FALSE(store.IsContainKey("key"));
}

TEST_F(LocalDataTest, KeysAndValuesRoundTripExactly) {
    // Each pair holds something the format gives a meaning to: commas, line ends, quotes, the <br>
    // mark, outer spaces, or an empty key or value.
    const std::pair<std::string, std::string> cases[] = {
        {"list", "a,b,c"},        {"key,with,commas", "v"}, {"markup", "one<br>two"},
        {"cr", "a\rb"},           {"crlf", "a\r\nb\n"},     {"quotes", "say \"hi\", \"\""},
        {"\"quoted key\"", "\""}, {"spaces", "  padded  "}, {"empty", ""},
        {"", "empty key"},        {"plain", "ok"},
    };
    {
        auto& store = LocalData::Instance();
        for (auto& [k, v] : cases) store.SetValue(k, v, false);
        EXPECT_TRUE(store.HasUnsavedChanges());
        ASSERT_TRUE(store.Save());
        EXPECT_FALSE(store.HasUnsavedChanges());
    }
    // Plain fields stay plain; the others are quoted, quotes doubled.
    const std::string text = FileText();
    EXPECT_NE(text.find("\nplain,ok\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nlist,\"a,b,c\"\n"), std::string::npos) << text;
    // Every inner quote is doubled and the cell is wrapped in one more pair. The value ends in two
    // quotes, which become four, and the closing one makes five in a row.
    EXPECT_NE(text.find("\nquotes,\"say \"\"hi\"\", \"\"\"\"\"\n"), std::string::npos) << text;

    // The store still holds the values in memory, so asking it would prove nothing about the file.
    // Parsing the saved text does, and comparing by index also checks the order.
    auto parsed = LocalData::Parse(text);
    ASSERT_EQ(parsed.size(), std::size(cases));
    for (size_t i = 0; i < parsed.size(); ++i) {
        EXPECT_EQ(parsed[i].first, cases[i].first) << i;
        EXPECT_EQ(parsed[i].second, cases[i].second) << cases[i].first;
    }
}

TEST_F(LocalDataTest, FilesOfEarlierVersionsReadAsBefore) {
    // Without quotes the older rules hold: <br> means a line break, extra columns are dropped, and
    // a leading byte order mark and blank lines are skipped. A cell counts as quoted only if the
    // closing quote ends it, so "x"y keeps its quotes.
    WriteFile(
        "\xEF\xBB\xBFkey,value\nstring,string\nnote,one<br>two\nlist,a,b,c\n"
        "odd,\"half\nq,\"x\"y\n\nlast,1\n");
    auto& store = LocalData::Instance();
    EXPECT_EQ(store.GetValue("note"), "one\ntwo");
    EXPECT_EQ(store.GetValue("list"), "a");
    EXPECT_EQ(store.GetValue("odd"), "\"half");  // an unclosed quote is a plain cell
    EXPECT_EQ(store.GetValue("q"), "\"x\"y");
    EXPECT_EQ(store.GetValue("last"), "1");
    // Reading an older file does not mark the store as changed.
    EXPECT_FALSE(store.HasUnsavedChanges());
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
    // This must match the child's output byte for byte. It does because the child replaces k0 to
    // k999 in place and appends k1000 and up, which gives the same order as this loop. At about
    // 208 bytes a row the file is some 12 MB, large enough to be caught half written.
    std::string saved = "key,value\nstring,string\n";
    for (int i = 0; i < rows; ++i) saved += "k" + std::to_string(i) + "," + big + "\n";

    std::string now;
    bool interrupted = false;
    // A kill can land between two saves and prove nothing, so up to five attempts are made until a
    // partial temporary file is found.
    for (int attempt = 0; attempt < 5 && !interrupted; ++attempt) {
        WriteFile(previous);
        // The parent must not have called Instance before this point: the child would inherit the
        // finished store, and the parent could not read the surviving file afresh at the end.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto& store = LocalData::Instance();
            for (int i = 0; i < rows; ++i) store.SetValue("k" + std::to_string(i), big, false);
            // Never returns, so the child cannot go on into the rest of the test.
            for (;;) store.Save();
        }
        // The save's temporary file beside the store: ".LocalData.csv.tmp-<pid>-<n>".
        const std::string tmpPrefix = ".LocalData.csv.tmp-" + std::to_string(child) + "-";
        std::string tmp;
        std::string file = Cached("LocalData.csv");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::error_code ec;
        while (std::chrono::steady_clock::now() < deadline) {
            for (auto& e : fs::directory_iterator(fs::path(file).parent_path(), ec))
                if (e.path().filename().string().starts_with(tmpPrefix)) tmp = e.path().string();
            // While no temporary file has been seen the name is empty, the size query sets ec, and
            // the loop goes on. Past 1 MiB the write is under way but far from its end.
            auto tmpSize = fs::file_size(tmp, ec);
            if (!ec && tmpSize > (1u << 20)) break;
            auto size = fs::file_size(file, ec);
            if (ec || size != previous.size()) break;  // the file itself is being touched
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        kill(child, SIGKILL);
        int status = 0;
        // Reaps the child and makes sure that nothing is writing any more when the files are
        // examined below.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The name seen while polling may be gone by now, renamed into place or followed by the
        // next save's file, so the folder is searched again.
        tmp.clear();
        for (auto& e : fs::directory_iterator(fs::path(file).parent_path(), ec))
            if (e.path().filename().string().starts_with(tmpPrefix)) tmp = e.path().string();

        now = FileText();
        ASSERT_TRUE(now == previous || now == saved) << "torn file of " << now.size() << " bytes";
        // Only a temporary file shorter than the full text proves that the write itself was cut
        // off; a complete one means the kill came after the writing.
        interrupted = fs::exists(tmp) && fs::file_size(tmp, ec) < saved.size();
        fs::remove(tmp, ec);
    }
    ASSERT_TRUE(interrupted) << "no save was caught mid-write";

    // The parent's first use of the store, so it loads whichever file survived. The old table ends
    // at k999 and the new one at k59999.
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
