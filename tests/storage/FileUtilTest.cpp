/*
 * Exercises file access against a temporary tree that stands in for the device's package and data
 * directories. The base fixture points the process-wide platform object at a new root and clears
 * remembered directories before each test; a derived fixture adds a small tree for the listing
 * tests. Relative names resolve below persist/Cache, while a trailing true argument on the read
 * and write calls has the path taken as given. Many failures surface as log lines and not as
 * exceptions, so a LogCapture has to exist before the call under test. Config text goes through an
 * optional encryption step, switched by a static callback that the fixture resets afterwards.
 */
#include "storage/FileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "storage/DESCrypto.h"
#include "storage/StorageErrors.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"

using Custom::FileUnit;
using Custom::FileUtil;
namespace fs = std::filesystem;

namespace {

// The key expected while no setting replaces it, and again when the setting cannot be parsed.
const std::string kDefaultKey("\x3C\xA9\x52\xE7\x0B\x6D\xF1\x84", 8);

class FileUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& p = brio::test::UseTempPlatform(root, {.data = "persist"});
        p.dataPath = root.Str() + "/app.apk";
        // The cache directory is computed once and kept, so without this a test would go on using
        // the root of the test before it.
        FileUtil::ResetCachedDirs();
    }
    // The callback is static and would outlive the test. Left set, it would make later tests look
    // for encrypted files where they have written plain ones.
    void TearDown() override { FileUtil::IsEncryptConfigFileFlag = nullptr; }

    std::string Cache() const { return root.Str() + "/persist/Cache/"; }
    std::string Pkg() const { return root.Str() + "/pkg/"; }
    static void EncryptConfig(bool on) {
        // Captured by value, because the callback runs after this function has returned and its
        // parameter is gone.
        FileUtil::IsEncryptConfigFileFlag = [on] { return on; };
    }
    // Directory iteration has no fixed order, hence the sort. Subdirectories are listed as well as
    // files, so a leftover of either kind shows up in a comparison.
    static std::vector<std::string> Names(const std::string& dir) {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // googletest builds a new fixture object for each test, so each one starts with its own root.
    brio::test::TempDir root;
};

TEST_F(FileUtilTest, LocationsComeFromThePlatform) {
    EXPECT_EQ(FileUtil::CacheDir(), Cache());
    // Asking for the path also has to create the directory.
    EXPECT_TRUE(fs::is_directory(Cache()));
    // The outer data directory is the same place as the cache, while the inner one is the package.
    EXPECT_EQ(FileUtil::OuterDataDir(), Cache());
    EXPECT_EQ(FileUtil::InnerDataDir(), Pkg());
    // An .apk is an archive, so its assets are addressed by a jar URL in which "!" separates the
    // archive from the path inside it.
    EXPECT_EQ(FileUtil::PackagedAssetsPath(), "jar:file://" + root.Str() + "/app.apk!/assets/");

    // Computed once: moving the platform's directory does not move the cache.
    engine::Platform::Instance().persistentDataPath = "/elsewhere";
    EXPECT_EQ(FileUtil::CacheDir(), Cache());
    // The package directory is not cached.
    engine::Platform::Instance().streamingAssetsPath = "jar:file:///a.apk!/assets";
    // The platform value has no trailing slash; one is added so that relative names can be
    // appended directly.
    EXPECT_EQ(FileUtil::InnerDataDir(), "jar:file:///a.apk!/assets/");
}

TEST_F(FileUtilTest, SDCardDirGoesThroughTheJavaBridge) {
    auto& p = engine::Platform::Instance();
    // With neither a Java handler nor an external path there is no card. That answer must not be
    // remembered, since the lookup below succeeds without a reset in between.
    EXPECT_EQ(FileUtil::SDCardDir(), std::nullopt);

    std::vector<std::string> seen;
    p.SetJavaHandler("android.os.Environment", "getExternalStorageDirectory",
                     [](const std::vector<std::string>&) { return std::string("file-object"); });
    // The second handler records its arguments to prove that the object returned by the first call
    // is handed on to it. It holds references to locals of this test.
    p.SetJavaHandler("java.io.File", "getAbsolutePath", [&](const std::vector<std::string>& args) {
        seen = args;
        return root.Str() + "/sdcard";
    });
    EXPECT_EQ(FileUtil::SDCardDir(), root.Str() + "/sdcard/Brio/");
    EXPECT_EQ(seen, std::vector<std::string>{"file-object"});
    EXPECT_TRUE(fs::is_directory(root.Str() + "/sdcard/Brio"));

    p.Reset();
    // Starts over so that the next answer has to come from externalStoragePath and not from the
    // earlier lookup.
    FileUtil::ResetCachedDirs();
    p.externalStoragePath = root.Str() + "/ext";
    EXPECT_EQ(FileUtil::SDCardDir(), root.Str() + "/ext/Brio/");
}

TEST(FileUtilPaths, ParentDirAndNameWithoutExtension) {
    // Backslashes count as slashes, and a path without a directory part has no parent. The name
    // without extension keeps its directory, except that "/c.txt" gives just "c". Only the last
    // extension goes, so "/x/y.tar.gz" becomes "/x/y.tar", and a path ending in a slash gives its
    // parent.
    struct Case {
        std::string path;
        std::optional<std::string> parent;
        std::string withoutExtension;
    } cases[] = {
        {"a/b/c/", "a/b/", "a/b/"},         {"a\\b\\c.txt", "a/b/", "a/b/c"},
        {"a/b/c.txt", "a/b/", "a/b/c"},     {"/c.txt", std::nullopt, "c"},
        {"c.txt", std::nullopt, "c"},       {"c", std::nullopt, "c"},
        {"/x/y.tar.gz", "/x/", "/x/y.tar"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(FileUtil::GetParentDir(c.path), c.parent) << c.path;
        EXPECT_EQ(FileUtil::GetFileNameWithoutExtension(c.path), c.withoutExtension) << c.path;
    }
    EXPECT_EQ(FileUtil::DealFilePathSlash("a\\b/c\\"), "a/b/c/");
}

TEST_F(FileUtilTest, WholeFileReadsAndWrites) {
    // The length is spelled out because the data begins with a zero byte, where a plain literal
    // would end. Three special bytes and " data" make eight.
    const std::string bytes("\0\x01\xff data", 8);
    FileUtil::WriteFile("sub/dir/blob.bin", bytes);  // relative: below the cache
    EXPECT_EQ(FileUtil::ReadFileBytes("sub/dir/blob.bin"), bytes);
    // The absolute form of the same path must reach the same file, which shows where the relative
    // name was resolved.
    EXPECT_EQ(FileUtil::ReadFileBytes(Cache() + "sub/dir/blob.bin", true), bytes);
    EXPECT_TRUE(FileUtil::IsFileExsit("sub/dir/blob.bin"));
    EXPECT_EQ(FileUtil::GetFileSize(Cache() + "sub/dir/blob.bin"), 8);
    EXPECT_EQ(Names(Cache() + "sub/dir"), std::vector<std::string>{"blob.bin"});  // no temp left

    auto abs = root.Str() + "/abs/t.txt";
    // The text starts with a three-byte UTF-8 byte order mark. Reading as text strips it and gives
    // "hello", while reading as bytes still finds all eight.
    FileUtil::WriteFileText(abs, "\xEF\xBB\xBFhello", true);
    EXPECT_EQ(FileUtil::ReadFileText(abs, true), "hello");
    EXPECT_EQ(FileUtil::ReadFileBytes(abs, true)->size(), 8u);
    // Shorter than what the file held, so an overwrite without truncation would leave old bytes at
    // the end.
    FileUtil::WriteFileText(abs, "short", true);
    EXPECT_EQ(FileUtil::ReadFileText(abs, true), "short");

    EXPECT_EQ(FileUtil::ReadFileBytes("missing"), std::nullopt);
    EXPECT_EQ(FileUtil::ReadFileText("missing"), std::nullopt);
    EXPECT_EQ(FileUtil::ReadFileBytes("sub"), std::nullopt);  // a directory is no file
    EXPECT_FALSE(FileUtil::IsFileExsit("sub"));
    // Unlike the reads above, which return an empty optional, asking for the size of a missing
    // file throws.
    EXPECT_THROW(FileUtil::GetFileSize(Cache() + "missing"), Custom::IOError);
}

TEST_F(FileUtilTest, WriteFailuresAreLoggedAndLeaveOldFile) {
    engine::LogCapture log;
    // An ordinary file sits where the next paths need a directory, so the parent cannot be
    // created. The call must log this and return normally.
    root.Write("file", "x");
    FileUtil::WriteFile(root.Str() + "/file/inside.bin", "data", true);
    EXPECT_TRUE(log.Contains(
        "Custom.FileUtil.WriteFileBytes: Write File " + root.Str() + "/file/inside.bin Error, ",
        engine::LogLevel::Error))
        << log.Dump();
    FileUtil::WriteFileText(root.Str() + "/file/inside.txt", "data", true);
    EXPECT_TRUE(log.Contains("Custom.FileUtil.WriteFileText: Write File ")) << log.Dump();

    // A directory in the way: the write fails, the directory stays as it was.
    fs::create_directories(root.Path() / "dir/keep");
    FileUtil::WriteFile(root.Str() + "/dir", "data", true);
    EXPECT_TRUE(fs::is_directory(root.Path() / "dir/keep"));
    EXPECT_EQ(Names(root.Str() + "/dir"), std::vector<std::string>{"keep"});
}

// Merging works by key: b exists and gets the new value, while c is added. Spaces and the carriage
// return are trimmed, and a value ends at a second "=", so "c = 4 = dropped" is stored as c=4.
TEST_F(FileUtilTest, WriteTextMergesKeyValueLines) {
    auto path = root.Write("kv.txt", "a=1\r\n b = 2 \n");
    FileUtil::WriteText(path, "b=3\nc = 4 = dropped\n", true);
    EXPECT_EQ(root.Read("kv.txt"), "a=1\nb=3\nc=4\n");

    // A missing file counts as empty: it is created along with its directory, and the line gains a
    // final newline.
    FileUtil::WriteText("new/kv.txt", "x=1");
    EXPECT_EQ(FileUtil::ReadFileText("new/kv.txt"), "x=1\n");
}

TEST_F(FileUtilTest, WriteTextRefusesBadLinesWithoutWriting) {
    // One bad line on either side rejects the whole merge, so valid lines beside it are not
    // written either. A newline at the very end is no empty line, as the previous test shows.
    struct Case {
        std::string file, data;
    } cases[] = {
        {"a=1\nb=2\n", "c"},      // data line without "="
        {"a=1\n\nb=2\n", "c=3"},  // empty line in the file
        {"a=1\na=2\n", "c=3"},    // key twice in the file
        {"a=1\n", "b=1\n\nc=2"},  // empty line in the data
    };
    for (auto& c : cases) {
        // Created anew for each case so that the count below covers only this one write.
        engine::LogCapture log;
        auto path = root.Write("bad.txt", c.file);
        FileUtil::WriteText(path, c.data, true);
        EXPECT_EQ(root.Read("bad.txt"), c.file);
        EXPECT_EQ(log.Count("Custom.FileUtil.WriteFileText: Write File " + path + " Error, ",
                            engine::LogLevel::Error),
                  1u)
            << log.Dump();
    }
    engine::LogCapture log;
    FileUtil::WriteText("fresh.txt", "nothing here");
    // With no file there beforehand, a refused merge must not leave an empty one behind.
    EXPECT_FALSE(FileUtil::IsFileExsit("fresh.txt"));
}

TEST_F(FileUtilTest, ConfigTextReadsCacheFirstThenPackage) {
    root.Write("pkg/Config/A.xml", "package A");
    root.Write("pkg/Config/B.xml", "package B");
    // The literal is split after the byte order mark because a hex escape takes every hex digit
    // that follows: joined up, the "ca" of "cache" would become part of the last escape.
    root.Write("persist/Cache/Config/A.xml",
               "\xEF\xBB\xBF"
               "cache A");
    root.Write("persist/Cache/Config/B.xml", "");  // empty: falls back

    EXPECT_EQ(FileUtil::ReadData("Config/A.xml"), "cache A");
    EXPECT_EQ(FileUtil::ReadData("Config/B.xml"), "package B");
    // Reading only the cache returns the empty text as it is. The fallback belongs to ReadData,
    // and an empty file stays distinct from a missing one.
    EXPECT_EQ(FileUtil::ReadDataInCacheDir("Config/B.xml"), "");
    EXPECT_EQ(FileUtil::ReadDataInCacheDir("Config/None.xml"), std::nullopt);

    engine::LogCapture log;
    // The package is the last place tried, so the logged error names the package path and not the
    // cache path.
    EXPECT_EQ(FileUtil::ReadData("Config/None.xml"), std::nullopt);
    EXPECT_TRUE(log.Contains(
        "Custom.FileUtil.ReadDataInPackagedAssets:读取文件" + Pkg() + "Config/None.xml文件失败",
        engine::LogLevel::Error))
        << log.Dump();

    FileUtil::WriteTextInCacheDir("Deep/New.xml", "written");
    EXPECT_EQ(root.Read("persist/Cache/Deep/New.xml"), "written");
    FileUtil::WriteUnEncryptTextInPackagedAssets("Config/List.xml", "list");
    EXPECT_EQ(FileUtil::ReadNotEncryptionDataInPackagedAssets("Config/List.xml"), "list");
}

TEST_F(FileUtilTest, EncryptedConfigUsesSuffixAndEnvelope) {
    EncryptConfig(true);
    // With encryption on, only the .bytes file counts. This plain neighbour would give a different
    // text if it were read by mistake.
    root.Write("persist/Cache/Config/VersionInfo.xml", "plain is ignored");
    root.Write("persist/Cache/Config/VersionInfo.xml.bytes",
               Custom::DESCrypto::Encrypt("<v/>", kDefaultKey));
    EXPECT_EQ(FileUtil::ReadDataInCacheDir("Config/VersionInfo.xml"), "<v/>");
    // A name that already ends in .bytes is used as it is; the suffix is not added twice.
    EXPECT_EQ(FileUtil::ReadDataInCacheDir("Config/VersionInfo.xml.bytes"), "<v/>");

    FileUtil::WriteTextInCacheDir("Config/S.xml", "secret text");
    // The write goes to the suffixed name alone, so no readable copy remains under the plain one.
    EXPECT_FALSE(FileUtil::IsFileExsit("Config/S.xml"));
    auto sealed = FileUtil::ReadFileBytes("Config/S.xml.bytes");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(Custom::DESCrypto::Decrypt(*sealed, kDefaultKey), "secret text");
    EXPECT_EQ(FileUtil::ReadData("Config/S.xml"), "secret text");

    FileUtil::WriteTextInPackagedAssets("Config/P.xml", "in package");
    EXPECT_TRUE(fs::exists(Pkg() + "Config/P.xml.bytes"));
    EXPECT_EQ(FileUtil::ReadDataInPackagedAssets("Config/P.xml"), "in package");
    // This reader skips decryption, so it must not return the plain text.
    EXPECT_NE(FileUtil::ReadNotEncryptionDataInPackagedAssets("Config/P.xml.bytes"), "in package");

    // Not in the envelope: the cipher's error reaches the caller.
    root.Write("persist/Cache/Config/Bad.xml.bytes", "not sealed at all");
    // A missing cache file gives an empty optional, but one that cannot be opened throws, so
    // callers have to handle both.
    EXPECT_THROW(FileUtil::ReadDataInCacheDir("Config/Bad.xml"), Custom::CipherError);

    EXPECT_EQ(FileUtil::DecryptData(FileUtil::EncryptData("round")), "round");
    // Empty text is sealed like any other and not passed through as an empty result.
    EXPECT_EQ(FileUtil::EncryptData(""), Custom::DESCrypto::Encrypt("", kDefaultKey));
}

TEST_F(FileUtilTest, EncryptKeyIsASecretSetting) {
    auto& settings = engine::Settings::Instance();
    EXPECT_EQ(FileUtil::EncryptKey(), kDefaultKey);
    EXPECT_TRUE(settings.IsSecret("FileUtil.EncryptKey"));

    // The setting holds sixteen hex digits, which are decoded into the eight key bytes expected
    // below.
    settings.Set("FileUtil.EncryptKey", "0123456789abcdef");
    EXPECT_EQ(FileUtil::EncryptKey(), std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8));
    // A dump of the settings must not show the value of a secret one.
    EXPECT_EQ(settings.Dump().find("0123456789abcdef"), std::string::npos);

    {
        engine::LogCapture log;
        // Sixteen characters, so the length is right and only the digits are wrong. The default
        // key is used instead, and the single error names the setting without repeating its value.
        settings.Set("FileUtil.EncryptKey", "nothex-nothex-xx");
        EXPECT_EQ(FileUtil::EncryptKey(), kDefaultKey);
        EXPECT_EQ(log.Count("FileUtil.EncryptKey", engine::LogLevel::Error), 1u);
        EXPECT_FALSE(log.Contains("nothex"));
    }

    // Takes the eight key characters directly, not as hex digits as the setting does.
    FileUtil::SetEncryptKey("scriptk!");
    EXPECT_EQ(FileUtil::EncryptKey(), "scriptk!");
    EXPECT_EQ(FileUtil::DecryptData(FileUtil::EncryptData("x")), "x");
}

TEST_F(FileUtilTest, PackageGivenAsUrlIsReadThroughWebRequest) {
    root.Write("pkg/Config/Sys tem.xml", "<sys/>");
    // Set after SetUp, which works because the package directory is looked up on each call. The
    // space in the file name checks that a path inside a URL still finds its file.
    engine::Platform::Instance().streamingAssetsPath = "file://" + root.Str() + "/pkg";
    EXPECT_EQ(FileUtil::ReadDataInPackagedAssetsImp("Config/Sys tem.xml"), "<sys/>");
    EXPECT_EQ(FileUtil::ReadData("Config/Sys tem.xml"), "<sys/>");

    engine::LogCapture log;
    EXPECT_EQ(FileUtil::ReadDataInPackagedAssets("Config/Missing.xml"), std::nullopt);
    auto errors = log.Messages(engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u) << log.Dump();
    EXPECT_TRUE(errors[0].starts_with("Custom.FileUtil.ReadDataInPackagedAssets:"));
    // Something must follow the prefix, so that the log gives a reason and not just the method
    // name.
    EXPECT_GT(errors[0].size(), std::string("Custom.FileUtil.ReadDataInPackagedAssets:").size());
}

class FileListTest : public FileUtilTest {
protected:
    void SetUp() override {
        // The base set-up has to run as well, since an override replaces it and the platform would
        // otherwise not point at this root.
        FileUtilTest::SetUp();
        for (auto f : {"t/b.txt", "t/a.txt", "t/.hidden", "t/noext", "t/img.png", "t/sub/c.txt",
                       "t/sub/deep/d.meta", "t/.git/e.txt"})
            root.Write(f, f);
        dir = root.Str() + "/t";
    }
    std::vector<std::string> Rel(const std::vector<std::string>& full) const {
        std::vector<std::string> out;
        // Cuts off the directory and one slash. A listing that doubled the slash, for instance
        // when given "t/", would leave names starting with "/" and fail the comparison.
        for (auto& f : full) out.push_back(f.substr(dir.size() + 1));
        return out;
    }
    std::string dir;
};

TEST_F(FileListTest, RecursiveListingWithTypesAndIgnores) {
    using V = std::vector<std::string>;
    // Types and ignores are compared with the end of the name, and no types means all files. A
    // file is listed once per matching type: a.txt matches both ".txt" and "a.txt" and appears
    // twice, as does img.png with ".png" and "". Nothing from .git is expected in any case.
    struct Case {
        V types, ignores, want;
    } cases[] = {
        {{}, {}, {".hidden", "a.txt", "b.txt", "img.png", "noext", "sub/c.txt", "sub/deep/d.meta"}},
        {{".txt"}, {}, {"a.txt", "b.txt", "sub/c.txt"}},
        {{".txt", "a.txt"}, {}, {"a.txt", "a.txt", "b.txt", "sub/c.txt"}},
        {{".png", ""}, {".meta", ".txt"}, {".hidden", "img.png", "img.png", "noext"}},
    };
    for (auto& c : cases) {
        // The list starts with an entry to show that results are appended and earlier content
        // stays.
        std::vector<std::string> list{"kept"};
        FileUtil::GetFileList(dir + "/", list, c.types, c.ignores);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list[0], "kept");
        list.erase(list.begin());
        EXPECT_EQ(Rel(list), c.want);
    }
    std::vector<std::string> one;
    // As a type, an empty string matches everything; as an ignore it must exclude nothing, or this
    // list would be empty.
    FileUtil::GetFileList(dir, one, ".meta", "");
    EXPECT_EQ(Rel(one), V{"sub/deep/d.meta"});

    engine::LogCapture log;
    std::vector<std::string> none;
    FileUtil::GetFileList(root.Str() + "/nowhere", none);
    // An empty path must likewise add nothing to the list.
    FileUtil::GetFileList("", none);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(log.Contains("Custom.FileUtil.GetFileList:获取文件列表失败，目录" + root.Str() +
                             "/nowhere不存在"))
        << log.Dump();
}

TEST_F(FileListTest, LinkLoopsAreWalkedOnce) {
    // The link points back to the top of the tree. Following it without remembering visited
    // directories would find d.meta again below sub/loop, and so on without end.
    fs::create_directory_symlink(dir, dir + "/sub/loop");
    std::vector<std::string> list;
    FileUtil::GetFileList(dir, list, {".meta"});
    EXPECT_EQ(Rel(list), std::vector<std::string>{"sub/deep/d.meta"});
}

TEST_F(FileListTest, WildcardListing) {
    root.Write("res/ui_a.png", "");
    root.Write("res/x.png", "");
    root.Write("res/x.jpg", "");
    std::string res = root.Str() + "/res/";

    std::vector<std::string> list{"dropped"};
    // With a pattern ending in "*" the list is replaced and holds all files of the directory,
    // x.jpg included; the "ui_" part does not filter.
    FileUtil::GetFileListWithWildcard(res + "ui_*", list);
    EXPECT_EQ(list, (std::vector<std::string>{res + "ui_a.png", res + "x.jpg", res + "x.png"}));

    list = {"kept"};
    // With an extension after the "*" the behaviour differs: only .png files are added, and the
    // entry already in the list stays.
    FileUtil::GetFileListWithWildcard(res + "*.png", list);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", res + "ui_a.png", res + "x.png"}));

    engine::LogCapture log;
    // Backslashes are converted before the path is used, so the logged message shows forward
    // slashes.
    FileUtil::GetFileListWithWildcard(root.Str() + "\\nodir\\*.png", list);
    EXPECT_TRUE(log.Contains("Custom.FileUtil.GetFileListWithWildcard:通配符路径" + root.Str() +
                             "/nodir/*.png异常"))
        << log.Dump();
}

TEST_F(FileListTest, RelativeListingModes) {
    auto rels = [](const std::vector<FileUnit>& units) {
        std::vector<std::string> out;
        for (auto& u : units) out.push_back(u.relativePath);
        return out;
    };
    using V = std::vector<std::string>;
    std::vector<FileUnit> all;
    FileUtil::GetRelativeFileList(dir, all);
    // Files of a directory come before those of its subdirectories, so .git/e.txt follows noext.
    // Unlike GetFileList, this listing does enter .git.
    EXPECT_EQ(rels(all), (V{".hidden", "a.txt", "b.txt", "img.png", "noext", ".git/e.txt",
                            "sub/c.txt", "sub/deep/d.meta"}));
    // Index 5 is the first entry after the five top-level files. Its fields are the bare name, the
    // full path and the path relative to the listed directory.
    EXPECT_EQ(all[5], (FileUnit{"e.txt", dir + "/.git/e.txt", ".git/e.txt"}));

    std::vector<FileUnit> txt;
    // The type may be given without its dot. The second argument is put in front of each relative
    // path, giving "root/a.txt".
    FileUtil::GetRelativeFileListWithSpecialFileType(dir, "root", txt, "txt");
    EXPECT_EQ(rels(txt), (V{"root/a.txt", "root/b.txt", "root/.git/e.txt", "root/sub/c.txt"}));

    std::vector<FileUnit> noExt;
    FileUtil::GetRelativeFileList(dir + "/", "", noExt,
                                  std::string());  // skips files without extension
    // The name .hidden begins with a dot and so is not treated as lacking an extension; only noext
    // drops out.
    EXPECT_EQ(rels(noExt), (V{".hidden", "a.txt", "b.txt", "img.png", ".git/e.txt", "sub/c.txt",
                              "sub/deep/d.meta"}));

    std::vector<FileUnit> notTxt;
    // Ignore mode turns the filter round and lists what does not end in .txt.
    FileUtil::GetRelativeFileList(dir, "", notTxt, Custom::FileSearchMode::Ignore, ".txt");
    EXPECT_EQ(rels(notTxt), (V{".hidden", "img.png", "noext", "sub/deep/d.meta"}));

    engine::LogCapture log;
    std::vector<FileUnit> missing;
    FileUtil::GetRelativeFileList(root.Str() + "/none", missing);
    EXPECT_TRUE(missing.empty());
    EXPECT_TRUE(log.Contains("Custom.FileUtil.GetRelativeFileList:", engine::LogLevel::Error));
}

TEST_F(FileUtilTest, CopyingFilesAndDirectories) {
    auto src = root.Write("src/a.txt", "A");
    root.Write("src/sub/b.txt", "B");
    root.Write("src/.git/skip", "S");

    FileUtil::CopyFile(src, root.Str() + "/out/one/a.txt");
    root.Write("out/one/old.txt", "old");
    // The target already holds "old", so the check below shows that its content is replaced.
    FileUtil::CopyFile(src, root.Str() + "/out/one/old.txt");  // overwrites
    EXPECT_EQ(root.Read("out/one/a.txt"), "A");
    EXPECT_EQ(root.Read("out/one/old.txt"), "A");

    FileUtil::CopyDir(root.Str() + "/src", root.Str() + "/copy");
    EXPECT_EQ(root.Read("copy/a.txt"), "A");
    EXPECT_EQ(root.Read("copy/sub/b.txt"), "B");
    // The copy leaves .git out, as GetFileList does.
    EXPECT_FALSE(fs::exists(root.Path() / "copy/.git"));

    // Each listed file keeps its path relative to the base directory, so src/sub/b.txt lands in
    // list/sub/b.txt. The base is written with a backslash to check that it still matches the file
    // paths.
    FileUtil::CopyFile({src, root.Str() + "/src/sub/b.txt"}, root.Str() + "\\src",
                       root.Str() + "/list");
    EXPECT_EQ(root.Read("list/a.txt"), "A");
    EXPECT_EQ(root.Read("list/sub/b.txt"), "B");

    // The new name replaces only the last part of the target path, so the file ends up in the same
    // directory and tmp.txt is gone.
    FileUtil::CopyFileAndRename(src, root.Str() + "/ren/tmp.txt", "final.txt");
    EXPECT_EQ(root.Read("ren/final.txt"), "A");
    EXPECT_FALSE(fs::exists(root.Path() / "ren/tmp.txt"));

    engine::LogCapture log;
    // Repeats the same call now that final.txt exists, and expects an error in the log.
    FileUtil::CopyFileAndRename(src, root.Str() + "/ren/tmp.txt", "final.txt");
    EXPECT_TRUE(log.Contains("CommandBuild.CopyFileAndRename:", engine::LogLevel::Error));
    FileUtil::CopyFile(root.Str() + "/nope", root.Str() + "/out/x");
    EXPECT_TRUE(log.Contains("Custom.FileUtil.CopyFile:", engine::LogLevel::Error));
    FileUtil::CopyFile({root.Str() + "/nope", src}, root.Str() + "/", root.Str() + "/list2");
    // The empty search text matches any message, so this counts all entries at Exception level.
    // One missing file gives one entry, and the next file in the list is still copied.
    EXPECT_EQ(log.Count("", engine::LogLevel::Exception), 1u) << log.Dump();
    EXPECT_EQ(root.Read("list2/src/a.txt"), "A");
}

TEST_F(FileUtilTest, DirectoryHelpers) {
    // Listing a directory that does not exist creates it and returns no names.
    auto names = FileUtil::GetFileNamesByPath(root.Str() + "/made");
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(fs::is_directory(root.Path() / "made"));
    root.Write("made/b", "");
    root.Write("made/a", "");
    root.Write("made/sub/c", "");
    // Only files directly inside are returned, with full paths and sorted, so sub/c does not
    // appear.
    EXPECT_EQ(FileUtil::GetFileNamesByPath(root.Str() + "/made"),
              (std::vector<std::string>{root.Str() + "/made/a", root.Str() + "/made/b"}));

    EXPECT_EQ(FileUtil::GetFullPath("x/y/z.txt"), Cache() + "x/y/z.txt");
    // Building a full path also creates the directories above the file, though not the file
    // itself.
    EXPECT_TRUE(fs::is_directory(Cache() + "x/y"));

    FileUtil::DeleteFile(root.Str() + "/made/a");
    FileUtil::DeleteFile(root.Str() + "/made/a");  // gone already: nothing happens
    FileUtil::DeleteDir(root.Str() + "/made");
    // Deleting a directory that is already gone must be as harmless as it is for a file.
    FileUtil::DeleteDir(root.Str() + "/made");
    EXPECT_FALSE(fs::exists(root.Path() / "made"));
    FileUtil::CreateDir(root.Str() + "/p/q");
    EXPECT_TRUE(fs::is_directory(root.Path() / "p/q"));
}

}  // namespace
