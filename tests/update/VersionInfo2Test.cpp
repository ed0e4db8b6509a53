/*
 * Checks the version record in both directions: reading XML, and the three written forms, which
 * are mostly tested by reading them back and comparing fields. Reading does not throw on the bad
 * inputs used here; it logs one entry and returns what it had so far, so these tests look at the
 * record and the captured log together. The helpers StrBoolParse and AddRes do throw. Packages
 * keep the order in which they were added.
 */
#include "update/VersionInfo2.h"

#include <gtest/gtest.h>

#include "data/DataErrors.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"

using Custom::ResInfo;
using Custom::VersionInfo2;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// Lists the names as the container yields them, without sorting, so that comparing the result also
// checks the order.
std::vector<std::string> Names(const VersionInfo2& v) {
    std::vector<std::string> names;
    for (const auto& [name, info] : v.dictRes) names.push_back(name);
    return names;
}

}  // namespace

TEST(VersionInfo2, ReadsEveryFieldWhateverTheLetterCase) {
    // The names of the root and of the package elements do not matter, as Item and Record show,
    // and unknown fields are passed over.
    auto v = VersionInfo2::ParseData(R"(<?xml version="1.0"?>
<anything>
  <PROGRAMVERSION>1.25</PROGRAMVERSION>
  <apkurl>https://x/app.apk</apkurl><ApkMd5>abc</ApkMd5>
  <IOSAppUrl>ios</IOSAppUrl><iosappstoreurl>store</iosappstoreurl>
  <IsAppleAppStore>TRUE</IsAppleAppStore><IsOpenAutoUpdateInAppStore>1</IsOpenAutoUpdateInAppStore>
  <Unknown>ignored</Unknown>
  <RESINFO>
    <Item><RESNAME>a.zip</RESNAME><resmd5>AA</resmd5><ResSize>12</ResSize><ResURL>u/a</ResURL>
          <ResRequire>0</ResRequire><Other/></Item>
    <Record><ResName>b.zip</ResName><ResRequire>TRUE</ResRequire></Record>
    <Record><ResName>c.zip</ResName></Record>
    <Empty/>
  </RESINFO>
</anything>)");
    EXPECT_FLOAT_EQ(v->ProgramVersion, 1.25f);
    EXPECT_EQ(v->ApkUrl, "https://x/app.apk");
    EXPECT_EQ(v->ApkMd5, "abc");
    EXPECT_EQ(v->IOSAppUrl, "ios");
    EXPECT_EQ(v->IOSAppStoreUrl, "store");
    EXPECT_TRUE(v->IsAppleAppStore);
    EXPECT_TRUE(v->IsOpenAutoUpdateInAppStore);
    // Three packages from four elements: the one with no fields at all is skipped without ending
    // the reading.
    ASSERT_EQ(Names(*v), (std::vector<std::string>{"a.zip", "b.zip", "c.zip"}));
    const ResInfo& a = *v->dictRes.at("a.zip");
    EXPECT_EQ(a.resMD5, "AA");
    EXPECT_EQ(a.resSize, 12);
    EXPECT_EQ(a.resURL, "u/a");
    EXPECT_FALSE(a.isResRequire);
    EXPECT_TRUE(v->dictRes.at("b.zip")->isResRequire);
    // Only a name: no digest, no URL, size 0, required.
    const ResInfo& c = *v->dictRes.at("c.zip");
    EXPECT_FALSE(c.resMD5);
    EXPECT_FALSE(c.resURL);
    EXPECT_EQ(c.resSize, 0);
    EXPECT_TRUE(c.isResRequire);
    // A new record: version 0, texts absent, flags off, no packages.
    VersionInfo2 fresh;
    EXPECT_EQ(fresh.ProgramVersion, 0);
    EXPECT_FALSE(fresh.ApkUrl);
    EXPECT_FALSE(fresh.IsOpenAutoUpdateInAppStore);
}

TEST(VersionInfo2, FailureRules) {
    struct Case {
        const char* name;
        const char* xml;
        // The packages that must survive the fault, in order.
        std::vector<std::string> packages;
        const char* logged;
        LogLevel level;
    };
    // Reading follows the document and stops at the first fault, keeping what is complete. In "bad
    // number" the packages stand before the broken version, so a is kept; in "bad size" 1.5 is no
    // whole number, so b is lost but a stays. After a record without a name, c is never reached. A
    // repeated name is milder: it is logged as an error, and reading goes on to b.
    const Case cases[] = {
        {"empty text", "", {}, "VersionInfo2.ParseData:XML Data Error", LogLevel::Error},
        {"no root",
         "<?xml version=\"1.0\"?>",
         {},
         "VersionInfo2.ParseData:XML Data Error",
         LogLevel::Error},
        {"not XML", "<root><a></root>", {}, "FormatError", LogLevel::Exception},
        {"bad number",
         "<r><ResInfo><R><ResName>a</ResName></R></ResInfo><ProgramVersion>x</ProgramVersion></r>",
         {"a"},
         "FormatError",
         LogLevel::Exception},
        {"bad size",
         "<r><ResInfo><R><ResName>a</ResName></R><R><ResName>b</ResName><ResSize>1.5</ResSize></R>"
         "</ResInfo></r>",
         {"a"},
         "32-bit",
         LogLevel::Exception},
        {"record without a name ends the reading",
         "<r><ResInfo><R><ResName>a</ResName></R><R><ResMD5>x</ResMD5></R>"
         "<R><ResName>c</ResName></R></ResInfo></r>",
         {"a"},
         "no ResName",
         LogLevel::Exception},
        {"repeated name keeps the first",
         "<r><ResInfo><R><ResName>a</ResName><ResMD5>1</ResMD5></R>"
         "<R><ResName>a</ResName><ResMD5>2</ResMD5></R><R><ResName>b</ResName></R></ResInfo></r>",
         {"a", "b"},
         "VersionInfo2.ParseData:更新资源包名a重复",
         LogLevel::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto v = VersionInfo2::ParseData(c.xml);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(Names(*v), c.packages);
        // Exactly one entry, so a fault is neither reported twice nor followed by others.
        EXPECT_EQ(log.Entries().size(), 1u) << log.Dump();
        EXPECT_TRUE(log.Contains(c.logged, c.level)) << log.Dump();
    }
    auto dup = VersionInfo2::ParseData(
        "<r><ResInfo><R><ResName>a</ResName><ResMD5>1</ResMD5></R>"
        "<R><ResName>a</ResName><ResMD5>2</ResMD5></R></ResInfo></r>");
    // The names alone cannot show which of the two records was kept; the digest can.
    EXPECT_EQ(dup->dictRes.at("a")->resMD5, "1");
}

TEST(VersionInfo2, ShortFormKeepsNamesAndDigestsInOrder) {
    VersionInfo2 v;
    v.ProgramVersion = 1.0f;
    v.ApkUrl = "dropped";
    v.IsAppleAppStore = true;
    // b comes before a on purpose, as sorting by name would otherwise go unnoticed.
    for (auto [n, d] : {std::pair{"b.zip", "B"}, std::pair{"a.zip", "A"}}) {
        auto info = std::make_shared<ResInfo>();
        info->resName = n;
        info->resMD5 = d;
        // The size and the flag below differ from the defaults, so reading back 0 and true proves
        // that the short form leaves them out.
        info->resSize = 9;
        info->isResRequire = false;
        v.AddRes(info);
    }
    std::string xml = VersionInfo2::Serialize(v);
    EXPECT_NE(xml.find("<ProgramVersion>1</ProgramVersion>"), std::string::npos) << xml;
    auto back = VersionInfo2::ParseData(xml);
    EXPECT_EQ(Names(*back), (std::vector<std::string>{"b.zip", "a.zip"}));
    EXPECT_EQ(back->dictRes.at("a.zip")->resMD5, "A");
    EXPECT_EQ(back->dictRes.at("a.zip")->resSize, 0);
    EXPECT_TRUE(back->dictRes.at("a.zip")->isResRequire);
    EXPECT_FALSE(back->ApkUrl);
    EXPECT_FALSE(back->IsAppleAppStore);

    EXPECT_EQ(VersionInfo2::FormatVersion(1.25f), "1.25");
    EXPECT_EQ(VersionInfo2::FormatVersion(10.0f), "10");
    // 1.1 has no exact float value; the nearest one is about 1.10000002, and those extra digits
    // must not reach the text.
    EXPECT_EQ(VersionInfo2::FormatVersion(1.1f), "1.1");
}

TEST(VersionInfo2, FullFormsCarryEveryField) {
    brio::test::TempDir dir;
    engine::Platform::Instance().streamingAssetsPath = dir.Str();
    // The editor form is given only the packages, so the version, the app URLs and the flags it
    // writes come from this file in the streaming assets folder.
    dir.Write("Config/VersionInfo.xml",
              "<root><ProgramVersion>2.5</ProgramVersion><ApkUrl>apk</ApkUrl><ApkMd5>m</ApkMd5>"
              "<IOSAppUrl>i</IOSAppUrl><IsOpenAutoUpdateInAppStore>1</IsOpenAutoUpdateInAppStore>"
              "</root>");
    auto info = std::make_shared<ResInfo>();
    info->resName = "a.zip";
    info->resMD5 = "AA";
    info->resURL = "http://x/a.zip";
    info->resSize = 77;
    std::string editor = VersionInfo2::SerializeInEditor({info});
    auto back = VersionInfo2::ParseData(editor);
    EXPECT_FLOAT_EQ(back->ProgramVersion, 2.5f);
    EXPECT_EQ(back->ApkUrl, "apk");
    EXPECT_EQ(back->ApkMd5, "");  // written empty by the editor form
    EXPECT_EQ(back->IOSAppUrl, "i");
    EXPECT_TRUE(back->IsOpenAutoUpdateInAppStore);
    const ResInfo& a = *back->dictRes.at("a.zip");
    EXPECT_EQ(a.resURL, "http://x/a.zip");
    EXPECT_EQ(a.resSize, 77);
    EXPECT_FALSE(a.isResRequire);  // the editor form marks every package optional

    VersionInfo2 v = *back;
    v.dictRes.at("a.zip")->isResRequire = true;
    // Above 4,294,967,295, the most that 32 bits can hold, so a narrower type anywhere on the way
    // out or back would change the number.
    v.dictRes.at("a.zip")->resUnpackedSize = 5'000'000'000;
    auto full = VersionInfo2::ParseData(VersionInfo2::SerializeFull(v));
    EXPECT_TRUE(full->dictRes.at("a.zip")->isResRequire);
    EXPECT_EQ(full->dictRes.at("a.zip")->resUnpackedSize, 5'000'000'000);
}

TEST(VersionInfo2, StrBoolParseAndAddRes) {
    // Letter case and surrounding spaces are ignored.
    for (auto [text, want] : {std::pair{"0", false}, std::pair{"1", true}, std::pair{"True", true},
                              std::pair{" false ", false}, std::pair{"TRUE", true}})
        EXPECT_EQ(VersionInfo2::StrBoolParse(text), want) << text;
    // Everything else throws, even "01": the text is compared with fixed words and not read as a
    // number.
    for (const char* bad : {"", "2", "yes", "01"})
        EXPECT_THROW(VersionInfo2::StrBoolParse(bad), Custom::FormatError) << bad;

    VersionInfo2 v;
    auto a = std::make_shared<ResInfo>();
    a->resName = "a";
    a->resMD5 = "1";
    v.AddRes(a);
    auto again = std::make_shared<ResInfo>();
    again->resName = "a";
    again->resMD5 = "2";
    // Here a repeated name throws, whereas ParseData only logs it; in both cases the first record
    // stays.
    EXPECT_THROW(v.AddRes(again), Custom::ArgumentError);
    // A new ResInfo has no name and is refused for that.
    EXPECT_THROW(v.AddRes(std::make_shared<ResInfo>()), Custom::ArgumentError);
    EXPECT_EQ(v.dictRes.size(), 1u);
    EXPECT_EQ(v.dictRes.at("a")->resMD5, "1");
}

TEST(VersionInfo2, OversizedRecordIsRefused) {
    // The 200 spaces alone break this limit of 100 bytes.
    engine::Settings::Instance().Set("update.MaxVersionRecordBytes", "100");
    LogCapture log;
    auto v = VersionInfo2::ParseData("<r><ResInfo>" + std::string(200, ' ') +
                                     "<R><ResName>a</ResName></R></ResInfo></r>");
    // The record is well-formed and would yield package a, so an empty result shows that it was
    // refused for its size.
    EXPECT_TRUE(v->dictRes.empty());
    EXPECT_TRUE(log.Contains("update.MaxVersionRecordBytes", LogLevel::Error)) << log.Dump();
}
