#include "update/ContentPacker.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/TempDir.h"
#include "update/VersionSignature.h"

namespace fs = std::filesystem;
using Custom::ContentPacker;
using Custom::VersionInfo2;

namespace {

// Source and output are fixed per TempDir, so a repeated call packs over the previous output; the
// changed and removed results rest on that. Without a base the package URLs in the record stay
// relative.
ContentPacker::Result Pack(const brio::test::TempDir& dir, std::optional<std::string> base = {}) {
    ContentPacker::Options o;
    o.source = dir.Str() + "/src";
    o.output = dir.Str() + "/out";
    o.baseURL = base;
    return ContentPacker::Pack(o);
}

}  // namespace

TEST(ContentPacker, BuildsTheContentFolder) {
    brio::test::TempDir dir;
    dir.Write("src/content.json",
              R"({"ProgramVersion": "2.5", "Version": "v7", "Optional": ["extra"],
        "ApkUrl": "https://x/app.apk", "Urls": {"noticedata": "pages/notice.txt", "shop": "https://shop/"}})");
    dir.Write("src/packages/base/Config/a.xml", "<a/>");
    dir.Write("src/packages/base/Lua/b.lua", "return 1");
    dir.Write("src/packages/extra/x.bin", std::string(1000, 'x'));
    dir.Write("src/pages/notice.txt", "hello");
    auto first = Pack(dir);
    ASSERT_EQ(first.packages.size(), 2u);
    EXPECT_TRUE(first.packages[0].changed);
    // A loose script in a package never runs from an update: pack version warns of it.
    EXPECT_EQ(first.looseScripts, (std::vector<std::string>{"base/Lua/b.lua"}));

    auto record = VersionInfo2::ParseData(dir.Read("out/VersionInfo.xml"));
    EXPECT_FLOAT_EQ(record->ProgramVersion, 2.5f);
    EXPECT_EQ(record->ApkUrl, "https://x/app.apk");
    const auto& base = *record->dictRes.at("base.zip");
    EXPECT_EQ(base.resURL, "packages/base.zip");
    EXPECT_EQ(base.resSize, int32_t(fs::file_size(dir.Path() / "out/packages/base.zip")));
    EXPECT_EQ(base.resUnpackedSize, 4 + 8);
    EXPECT_TRUE(base.isResRequire);
    EXPECT_FALSE(record->dictRes.at("extra.zip")->isResRequire);
    EXPECT_EQ(dir.Read("out/pages/notice.txt"), "hello");
    std::string urls = dir.Read("out/ServerURLConfig.xml");
    for (const char* want : {"<name>windowsversion</name>", "<url>VersionInfo.xml</url>",
                             "<url>pages/notice.txt</url>", "<url>https://shop/</url>"})
        EXPECT_NE(urls.find(want), std::string::npos) << want << "\n" << urls;
    std::string map = dir.Read("out/CfgURLConfig.xml");
    EXPECT_NE(map.find("<version>v7</version>"), std::string::npos) << map;

    // Packing again later gives the same archives: nothing counts as changed.
    fs::last_write_time(dir.Path() / "src/packages/base/Lua/b.lua",
                        fs::file_time_type::clock::now() + std::chrono::hours(1));
    auto second = Pack(dir);
    EXPECT_FALSE(second.packages[0].changed);
    EXPECT_FALSE(second.packages[1].changed);

    // A changed package changes alone; a removed one loses its archive.
    dir.Write("src/packages/base/Lua/b.lua", "return 2");
    fs::remove_all(dir.Path() / "src/packages/extra");
    auto third = Pack(dir, "http://cdn:1/game");
    ASSERT_EQ(third.packages.size(), 1u);
    EXPECT_TRUE(third.packages[0].changed);
    EXPECT_EQ(third.removed, (std::vector<std::string>{"extra.zip"}));
    EXPECT_FALSE(fs::exists(dir.Path() / "out/packages/extra.zip"));
    EXPECT_EQ(third.packages[0].info->resURL, "http://cdn:1/game/packages/base.zip");
}

TEST(ContentPacker, ErrorsNameTheProblem) {
    brio::test::TempDir dir;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* message;
    };
    // The cases share one folder and build on each other, so their order matters. "no source"
    // needs the folder still empty, and packages/a, written by "bad json", stays there to get the
    // later cases past the packages check.
    for (const Case& c : {
             Case{"no source", [] {}, "no source folder"},
             Case{"no packages", [&] { dir.Write("src/content.json", "{}"); },
                  "no packages folder"},
             Case{"bad json",
                  [&] { dir.Write("src/packages/a/x", "x"), dir.Write("src/content.json", "{"); },
                  "is not a JSON object"},
             Case{"bad flag",
                  [&] { dir.Write("src/content.json", R"({"IsAppleAppStore": "yes"})"); },
                  "IsAppleAppStore"},
             Case{"bad name",
                  [&] {
                      // Replaces the content.json with the bad flag left by the case before, whose
                      // error would otherwise come up again.
                      dir.Write("src/content.json", "{}");
                      dir.Write("src/packages/bad name/x", "x");
                  },
                  "package folder names"},
         }) {
        c.arrange();
        ContentPacker::Options o{dir.Str() + "/src", dir.Str() + "/out", {}, {}, 6};
        try {
            ContentPacker::Pack(o);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << c.name << " packed";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}
