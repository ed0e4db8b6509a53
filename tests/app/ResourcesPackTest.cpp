// brio pack bundles / code / filelist as developers run them, and the demo
// package booting from what they make in every resource mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/Command.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

using brio::test::RunBrio;

std::string Demo() {
    return brio::test::SourceDir() + "/demo/BrioDemo";
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A copy of the demo with the given system flags.
std::string DemoCopy(const brio::test::TempDir& dir, bool bundles, bool zip, bool encrypt,
                     bool byteCode = false) {
    const fs::path pkg = dir.Path() / "BrioDemo";
    fs::copy(Demo(), pkg, fs::copy_options::recursive);
    std::string config = ReadFile(pkg / "Config/SystemConfig.xml");
    auto set = [&](const std::string& flag, bool on) {
        config = std::regex_replace(config, std::regex("<" + flag + ">\\w+</" + flag + ">"),
                                    "<" + flag + ">" + (on ? "true" : "false") + "</" + flag + ">");
    };
    set("IsUseAssetBundle", bundles);
    set("IsLuaUseZip", zip);
    set("IsEncryptLuaCode", encrypt);
    set("IsUseLuaBytecode", byteCode);
    std::ofstream(pkg / "Config/SystemConfig.xml") << config;
    return pkg.string();
}

bool HasErrorLine(const std::string& out) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("error:", 0) == 0 || line.rfind("Error:", 0) == 0) return true;
    return false;
}

TEST(ResourcesPack, TheDemoBundlesAreWhatPackMakesAndPackingIsReproducible) {
    brio::test::TempDir dir;
    const std::string src = Demo() + "/Resources/ForAssetBundles";
    auto r = RunBrio("pack bundles " + src + " " + dir.Str() + "/out --platform LinuxPlayer");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("6 bundles and the manifest"), std::string::npos) << r.out;
    size_t files = 0;
    for (auto& e : fs::recursive_directory_iterator(dir.Path() / "out/Linux")) {
        if (!e.is_regular_file()) continue;
        ++files;
        auto rel = fs::relative(e.path(), dir.Path() / "out/Linux");
        EXPECT_EQ(ReadFile(e.path()), ReadFile(fs::path(Demo()) / "AssetBundles/Linux" / rel))
            << rel << " is stale: run brio pack bundles for the demo";
    }
    EXPECT_EQ(files, 7u);

    // The code archive, plain and sealed, twice: the same bytes.
    for (const char* flags : {"", " --encrypt"}) {
        ASSERT_EQ(RunBrio("pack code " + Demo() + "/Lua " + dir.Str() + "/a.bytes" + flags).status,
                  0);
        ASSERT_EQ(RunBrio("pack code " + Demo() + "/Lua " + dir.Str() + "/b.bytes" + flags).status,
                  0);
        EXPECT_EQ(ReadFile(dir.Path() / "a.bytes"), ReadFile(dir.Path() / "b.bytes")) << flags;
    }
    // The demo's file list is the one pack makes.
    auto pkg = DemoCopy(dir, true, false, false);
    ASSERT_EQ(RunBrio("pack filelist " + pkg).status, 0);
    EXPECT_EQ(ReadFile(pkg + "/Config/FileListInfo.xml"),
              ReadFile(Demo() + "/Config/FileListInfo.xml"));
}

TEST(ResourcesPack, UsageAndSourceErrorsAreClear) {
    brio::test::TempDir dir;
    dir.Write("src/a.txt", "x");
    struct Case {
        std::string args;
        int status;
        const char* text;
    } cases[] = {
        {"pack bundles " + dir.Str() + "/src " + dir.Str() + "/out", 2, "needs --platform"},
        {"pack bundles " + dir.Str() + "/src " + dir.Str() + "/out --platform Amiga", 2,
         "no bundle folder for the platform 'Amiga'"},
        {"pack bundles " + dir.Str() + "/src " + dir.Str() + "/out --platform Linux", 1,
         "no bundle map here"},
        {"pack code /no/such/dir " + dir.Str() + "/c.bytes", 2, "no script folder"},
        {"pack filelist /no/such/package", 2, "no game package"},
        {"pack code " + dir.Str() + "/src " + dir.Str() + "/c.bytes --frobnicate", 2,
         "unknown option '--frobnicate'"},
    };
    for (auto& c : cases) {
        auto r = RunBrio(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    }
}

// A file list that cannot be written is a failure, not "0 files".
TEST(ResourcesPack, AFileListThatCannotBeWrittenFails) {
    brio::test::TempDir dir;
    const std::string pkg = DemoCopy(dir, true, false, false);
    fs::remove(pkg + "/Config/FileListInfo.xml");
    fs::create_directories(pkg + "/Config/FileListInfo.xml");
    auto r = RunBrio("pack filelist " + pkg);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("brio pack filelist: the file list was not written"), std::string::npos)
        << r.out;
}

TEST(ResourcesPack, TheDemoBootsInEveryResourceMode) {
    struct Mode {
        bool bundles, zip, encrypt;
    } modes[] = {{false, false, false},
                 {true, false, false},
                 {false, true, false},
                 {true, true, false},
                 {true, true, true}};
    for (auto& m : modes) {
        SCOPED_TRACE(::testing::Message()
                     << "bundles " << m.bundles << " zip " << m.zip << " encrypt " << m.encrypt);
        brio::test::TempDir dir;
        const std::string pkg = DemoCopy(dir, m.bundles, m.zip, m.encrypt);
        ASSERT_EQ(RunBrio("pack filelist " + pkg).status, 0);
        if (m.zip) {
            auto r = RunBrio("pack code " + pkg + "/Lua " + pkg + "/code.bytes" +
                             (m.encrypt ? " --encrypt" : ""));
            ASSERT_EQ(r.status, 0) << r.out;
            fs::remove_all(pkg + "/Lua");  // scripts now come from the archive alone
        }
        auto r =
            RunBrio("run " + pkg + " --offline --frames 90 --no-sleep --resources-report --data " +
                    dir.Str() + "/data");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("BrioDemo: Main"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("BrioDemo: window PanelLobby is open"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("BrioDemo: window PanelNotice closed"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("BrioDemo: sprite Star 64x64 from the atlas"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("BrioDemo: sprite Trophy 64x64, asked for by callback"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(HasErrorLine(r.out)) << r.out;
        // The first loading panel through the boot's stages, in order, and the login window.
        std::vector<std::string> progress;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("UIWindowFirstLoading.UpdateProgress: ", 0) == 0)
                progress.push_back(line.substr(line.find(": ") + 2));
        EXPECT_EQ(progress, (std::vector<std::string>{"0", "0.2", "0.5", "1"})) << r.out;
        EXPECT_NE(r.out.find("BrioDemo: window PanelLogin shown"), std::string::npos) << r.out;
        if (m.bundles) {
            EXPECT_NE(r.out.find("BrioDemo: atlas texture 64x32"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("ui/panellobby.bundle  count 1  loaded by: Demo/Resources.lua:"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(r.out.find("ui/panelnotice.bundle  count"), std::string::npos)
                << "the closed window's bundle is unloaded\n"
                << r.out;
        }
    }
}

TEST(ResourcesPack, ASealedArchiveWithTheWrongKeyIsReportedNotRun) {
    brio::test::TempDir dir;
    const std::string pkg = DemoCopy(dir, false, true, true);
    ASSERT_EQ(RunBrio("pack code " + pkg + "/Lua " + pkg + "/code.bytes --encrypt").status, 0);
    fs::remove_all(pkg + "/Lua");
    auto r = RunBrio("run " + pkg +
                     " --frames 10 --no-sleep --set FileUtil.EncryptKey=0123456789abcdef --data " +
                     dir.Str() + "/data");
    // The scripts cannot start: the run ends with the reason.
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("ResourcesManager.InitLuaZipFile:加载Lua代码文件失败"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("brio: the code archive gives no entry script Lua/Framework/Main.lua"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("FileUtil.EncryptKey"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("BrioDemo: Main"), std::string::npos) << r.out;
}

// The demo compiled by brio pack lua boots from loose byte code and from the code
// archive; damaged byte code is refused with the file named, wherever it comes
// from (the package, or an archive an update left in the cache), and never runs.
TEST(ResourcesPack, TheDemoRunsAsByteCodeAndDamagedByteCodeIsRefused) {
    auto flip = [](const fs::path& file) {
        std::string bytes = ReadFile(file);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
        std::ofstream(file, std::ios::binary) << bytes;
    };
    auto truncate = [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 5); };
    const char* digest = "refused: damaged byte code (its SHA-256 digest does not match)";
    struct Case {
        const char* label;
        bool zip;
        const char* damaged;  // below the compiled folder; null: none
        bool inCache;         // the damaged archive in the cache, the intact one in the package
        bool useTruncate;
        std::string message;
    } cases[] = {
        {"loose", false, nullptr, false, false, ""},
        {"archive", true, nullptr, false, false, ""},
        {"loose, damaged", false, "Framework/Main.bytes", false, false,
         "/Lua/Framework/Main.bytes: " + std::string(digest)},
        {"loose module, truncated", false, "Demo/Game.bytes", false, true,
         "/Lua/Demo/Game.bytes: refused: damaged byte code (truncated: "},
        {"archive in the cache, damaged", true, "Framework/Main.bytes", true, false,
         "code archive entry Lua/Framework/Main.bytes: " + std::string(digest)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        brio::test::TempDir dir;
        const std::string pkg = DemoCopy(dir, false, c.zip, false, true);
        const std::string compiled = dir.Str() + "/compiled";
        auto r = RunBrio("pack lua " + pkg + "/Lua " + compiled);
        ASSERT_EQ(r.status, 0) << r.out;
        fs::remove_all(pkg + "/Lua");
        auto pack = [&](const std::string& out) {
            fs::create_directories(fs::path(out).parent_path());
            auto p = RunBrio("pack code " + compiled + " " + out);
            ASSERT_EQ(p.status, 0) << p.out;
        };
        if (c.zip && c.inCache) pack(pkg + "/code.bytes");
        if (c.damaged) (c.useTruncate ? truncate : flip)(fs::path(compiled) / c.damaged);
        if (c.zip) pack(c.inCache ? dir.Str() + "/data/Cache/code.bytes" : pkg + "/code.bytes");
        if (!c.zip) fs::copy(compiled, pkg + "/Lua", fs::copy_options::recursive);
        r = RunBrio("run " + pkg + " --offline --frames 30 --no-sleep --data " + dir.Str() +
                    "/data");
        ASSERT_EQ(r.status, 0) << r.out;
        if (c.message.empty()) {
            EXPECT_NE(r.out.find("BrioDemo: Main"), std::string::npos) << r.out;
            EXPECT_FALSE(HasErrorLine(r.out)) << r.out;
        } else {
            EXPECT_EQ(r.out.find("BrioDemo: Main"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        }
    }
}

TEST(ResourcesPack, ScriptsUseTheResourceManagerFromCoroutines) {
    brio::test::TempDir dir;
    const std::string pkg = DemoCopy(dir, true, false, false);
    ASSERT_EQ(RunBrio("pack code " + pkg + "/Lua " + pkg + "/code.bytes").status, 0);
    auto r = RunBrio("script " + brio::test::SourceDir() +
                     "/tests/app/fixtures/resources.lua --package " + pkg + " --data " + dir.Str() +
                     "/data");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("resources: init,loaded,released,pool,code ok"), std::string::npos)
        << r.out;
}

}  // namespace
