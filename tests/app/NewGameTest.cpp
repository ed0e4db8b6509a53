// `brio new` as a new user runs it: the package it writes boots without a
// warning, its test passes, bundles can be listed, and what the boot needs
// missing ends the run with one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/Image.h"
#include "support/Command.h"
#include "support/SmallFs.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using brio::test::RunBrio;

// Lines of `out` that the console marks as warnings (unless only errors are
// asked for), errors or exception records.
std::string Complaints(const std::string& out, bool errorsOnly = false) {
    std::string found;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(at, end - at);
        for (const char* tag : {"warning: ", "error: ", "exception: "})
            if (line.starts_with(tag) && !(errorsOnly && tag[0] == 'w')) found += line + "\n";
        at = end + 1;
    }
    return found;
}

// `brio new` into `dir`/`name` (quoted for the shell); the package's path.
std::string NewGame(const brio::test::TempDir& dir, const std::string& name,
                    const std::string& flags = "") {
    const std::string pkg = (dir.Path() / name).string();
    auto r = RunBrio("new '" + pkg + "' " + flags);
    EXPECT_EQ(r.status, 0) << r.out;
    return pkg;
}

TEST(NewGame, BootsCleanIntoItsHelloWindowAndItsTestPasses) {
    brio::test::TempDir dir;
    const std::string pkg = NewGame(dir, "Star Tap");
    const std::string data = " --data " + dir.Str() + "/data";
    for (const char* f :
         {"brio.json", "Scenes/BuildSettings.json", "Scenes/Boot.scene.json",
          "Config/SystemConfig.xml", "Config/AtlasInfo.xml", "Config/FileListInfo.xml",
          "Config/LocalizationConfig.xml", "Config/Localizations/English.xml",
          "Config/Localizations/ChineseSimple.xml", "Resources/UI/PanelMsgBox.json",
          "Resources/UI/PanelTextTips.json", "Resources/UI/PanelUpdate.json",
          "Resources/UI/PanelFirstLoading.json", "Resources/UI/PanelPing.json",
          "Lua/Framework/Main.lua", "Tests/checks.lua", "Tests/hello.lua", "README.md"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(pkg) / f)) << f;

    const std::string shot = dir.Str() + "/hello.png";
    auto r = RunBrio("run '" + pkg + "' --offline --headless --frames 120" + data +
                     " --screenshot " + shot);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Complaints(r.out), "") << r.out;
    EXPECT_NE(r.out.find("Star Tap: Main"), std::string::npos) << r.out;
    // The hello window: its green button below the middle of the screen.
    engine::Image img = engine::DecodeImage(dir.Read("hello.png"));
    ASSERT_EQ(img.width, 1280);
    const char* px = &img.rgba[(size_t(440) * img.width + 510) * 4];
    EXPECT_GT(uint8_t(px[1]), 150) << "green";
    EXPECT_LT(uint8_t(px[0]), 100);

    // Online, in Chinese, and with the shell's texts in the device's language.
    r = RunBrio("run '" + pkg + "' --headless --frames 60 --language ChineseSimplified" + data);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Complaints(r.out), "") << r.out;

    // Its test, from another folder and from the package's own.
    r = RunBrio("script '" + pkg + "/Tests/hello.lua' --package '" + pkg + "'" + data);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("hello: 3 checks passed, 0 failed"), std::string::npos) << r.out;
    r = brio::test::RunCommand("cd '" + pkg + "' && " + brio::test::BrioPath() +
                               " script Tests/hello.lua --package . -q" + data);
    EXPECT_EQ(r.status, 0) << r.out;

    // Both languages hold every text the shell shows (message boxes, update, loading).
    const std::string texts = dir.Write("texts.lua", R"(
        assert(Host.Boot())
        for language = 0, 1 do
            Custom.LocalizationManager.Instance:SetLanguage(language)
            for _, id in ipairs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15}) do
                assert(Custom.LanguageConfig.GetText(id), "language " .. language .. ": no text " .. id)
            end
        end
        print("every shell text")
    )");
    r = RunBrio("script " + texts + " --package '" + pkg + "'" + data);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("every shell text"), std::string::npos) << r.out;

    // The file list of a package without bundles: empty, and the boot stays quiet.
    fs::remove(fs::path(pkg) / "Config/FileListInfo.xml");
    r = RunBrio("pack filelist '" + pkg + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_regular_file(fs::path(pkg) / "Config/FileListInfo.xml"));
    r = RunBrio("run '" + pkg + "' --offline --headless --frames 30" + data);
    EXPECT_EQ(Complaints(r.out), "") << r.out;
}

// The name goes into XML, JSON-free Lua strings and the README as the text it is.
TEST(NewGame, TheNameIsTheGamesTextWhateverItHolds) {
    brio::test::TempDir dir;
    const std::string pkg = NewGame(dir, "game", R"(--name 'Tom & "Jerry'\''s" <星> \o/')");
    auto r =
        RunBrio("run " + pkg + " --offline --headless --frames 30 --data " + dir.Str() + "/data");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Complaints(r.out), "") << r.out;
    EXPECT_NE(r.out.find(R"(Tom & "Jerry's" <星> \o/: Main)"), std::string::npos) << r.out;
    r = RunBrio("script " + pkg + "/Tests/hello.lua --package " + pkg + " -q --data " + dir.Str() +
                "/data");
    EXPECT_EQ(r.status, 0) << r.out;
    // Without --name, the folder's name.
    const std::string named = NewGame(dir, "Moon Hop");
    EXPECT_NE(dir.Read("Moon Hop/README.md").find("# Moon Hop\n"), std::string::npos);
}

TEST(NewGame, RefusesAFolderInUseAndBadArguments) {
    brio::test::TempDir dir;
    dir.Write("used/keep.txt", "mine");
    dir.Write("file", "x");
    fs::create_directories(dir.Path() / "empty");
    fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling");
    struct Case {
        std::string args;
        int status;
        const char* text;
    } cases[] = {
        {"new " + dir.Str() + "/used", 2, "is not empty"},
        {"new " + dir.Str() + "/file", 2, "is not a folder"},
        {"new " + dir.Str() + "/dangling", 2, "is a link to nothing"},
        {"new", 2, "new needs a folder"},
        {"new " + dir.Str() + "/a --name", 2, "--name needs a name"},
        {"new " + dir.Str() + "/a --name \"$(printf 'two\\nlines')\"", 2, "printable characters"},
        {"new " + dir.Str() + "/a --bogus", 2, "unknown option '--bogus' (see brio new --help)"},
        {"new " + dir.Str() + "/empty", 0, "brio new: empty in"},
    };
    for (auto& c : cases) {
        auto r = RunBrio(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_EQ(dir.Read("used/keep.txt"), "mine");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path() / "used"), {}), 1);
    EXPECT_FALSE(fs::exists(dir.Path() / "a"));
    EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

// A write that fails half way (a full disk) takes back everything it made.
TEST(NewGame, AFailedWriteLeavesNoHalfPackage) {
    brio::test::SmallFs disk(40 * 1024);
    if (!disk.Ok()) GTEST_SKIP() << disk.Why();
    auto r = RunBrio("new " + disk.Str() + "/deep/Game");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("brio new: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("No space left on device"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_empty(disk.Path()))
        << "left behind: " << fs::recursive_directory_iterator(disk.Path())->path();
}

// What the boot needs to start the scripts, missing: one line that says so, status 1.
TEST(NewGame, NoEntryScriptOrNoMainIsOneErrorLineAndStatusOne) {
    struct Case {
        const char* label;
        const char* main;  // null: no entry script
        const char* text;
    } cases[] = {
        {"no entry script", nullptr,
         "has no entry script Lua/Framework/Main.lua (the boot runs it, then calls its global "
         "function Main)"},
        {"no Main", "UIMgr = {}\nfunction OnLevelWasLoaded() end\nlocal started = true\n",
         "the entry script Lua/Framework/Main.lua defines no global function Main"},
    };
    for (const auto& c : cases) {
        brio::test::TempDir dir;
        const std::string pkg = NewGame(dir, "g");
        if (c.main)
            dir.Write("g/Lua/Framework/Main.lua", c.main);
        else
            fs::remove(fs::path(pkg) / "Lua/Framework/Main.lua");
        auto r = RunBrio("run " + pkg + " --offline --headless --frames 120 --data " + dir.Str() +
                         "/data");
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.out;
        EXPECT_NE(r.out.find(c.text), std::string::npos) << c.label << "\n" << r.out;
        EXPECT_EQ(Complaints(r.out, true), "") << c.label << ": the one line is the host's\n"
                                               << r.out;
    }
}

}  // namespace
