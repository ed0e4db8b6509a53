/*
 * Tests the parser that turns a two-level XML table into rows keyed by integer id, each row being
 * an ordered list of field names and texts. Text is parsed by LoadText; the file and resource
 * loaders find the text first and then give the same kind of result. Problems inside a row, such
 * as a repeated field, are warnings and leave the table usable, while broken XML or a bad id makes
 * the whole load fail with an error and an empty result. The file tests also depend on FileUtil's
 * static hook, which decides whether sealed files are opened.
 */
#include "data/XMLParser.h"

#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Resources.h"
#include "storage/DESCrypto.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"

using Custom::FileUtil;
using Custom::XMLParser;
using Custom::XmlRow;
using Custom::XmlTable;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// Checks on every call that the returned flag and the presence of a table agree, so the tests can
// look at the optional alone.
std::optional<XmlTable> Parse(std::string_view xml, std::string_view name = "Config/T.xml") {
    std::optional<XmlTable> map;
    const bool ok = XMLParser::LoadText(xml, name, map);
    EXPECT_EQ(ok, map.has_value());
    return map;
}

}  // namespace

TEST(XMLParser, FieldNamesDropATypeSuffix) {
    // A suffix is an underscore and one of the lower-case letters i, s, f, l, k or m, and just one
    // is removed: "x__s" gives "x_". "_i" stays whole because nothing would be left, "max_x"
    // because x is not such a letter, and "a_I" because of its case.
    const std::pair<const char*, const char*> cases[] = {
        {"level_i", "level"}, {"name_s", "name"}, {"f_f", "f"},   {"big_l", "big"},
        {"k_k", "k"},         {"m_m", "m"},       {"id_i", "id"}, {"hp", "hp"},
        {"_i", "_i"},         {"max_x", "max_x"}, {"a_I", "a_I"}, {"x__s", "x_"},
        {"id", "id"},
    };
    for (auto [tag, name] : cases) EXPECT_EQ(XMLParser::FieldName(tag), name) << tag;
}

TEST(XMLParser, RowsAndFieldsInFileOrder) {
    LogCapture log;
    auto map = Parse(R"(<?xml version="1.0" encoding="utf-8"?>
<table>
  <row><id_i>5</id_i><name_s>a</name_s><hp>10</hp><max_x>3</max_x></row>
  <!-- comment rows are not rows -->
  <item attr="ignored">
    <name_s>  x  </name_s>
    <empty_s/>
    <id> 2 </id>
    <note>a &amp; b<![CDATA[ <c> ]]></note>
  </item>
  <row><name_s>no id: left out</name_s></row>
  <row><id_i>-7</id_i></row>
</table>)");
    ASSERT_TRUE(map);
    // The row without an id and the comment are passed over without a message.
    EXPECT_TRUE(log.Entries().empty()) << log.Dump();
    ASSERT_EQ(map->size(), 3u);
    // The order 5, 2, -7 is that of the file, not of the keys. The id becomes the key and is not
    // repeated among the row's fields.
    auto it = map->begin();
    EXPECT_EQ(it->first, 5);
    EXPECT_EQ(it->second, (XmlRow{{"name", "a"}, {"hp", "10"}, {"max_x", "3"}}));
    ++it;
    EXPECT_EQ(it->first, 2);
    // Text and CDATA pieces are joined before the ends are trimmed: "a & b" and " <c> " give "a &
    // b <c>", with the inner space kept.
    EXPECT_EQ(it->second, (XmlRow{{"name", "x"}, {"empty", ""}, {"note", "a & b <c>"}}));
    ++it;
    EXPECT_EQ(it->first, -7);
    EXPECT_TRUE(it->second.empty());
}

TEST(XMLParser, WarnsAboutEmptyRowsAndRepeatedKeys) {
    LogCapture log;
    auto map = Parse(R"(<t>
  <r><id>1</id><a>first</a></r>
  <r></r>
  <r><id>1</id><a>second</a></r>
  <r>text only</r>
  <r><id>3</id><a_s>x</a_s><b>y</b><a>dup</a></r>
</t>)");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 2u);
    // The first row with a key wins, and the later one is dropped whole.
    EXPECT_EQ(map->at(1).at("a"), "first");
    EXPECT_EQ(map->at(3), (XmlRow{{"a", "x"}, {"b", "y"}}));
    // Rows are counted from 1 and fields from 0. The empty rows are the second and the fourth; in
    // the last row id is 0, a_s 1, b 2 and a 3. The tags a_s and a clash because the suffix is
    // removed before names are compared.
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              (std::vector<std::string>{"empty row in row NO.2 of Config/T.xml",
                                        "Key 1 already exist in Config/T.xml",
                                        "empty row in row NO.4 of Config/T.xml",
                                        "Key a already exist, index 3 of <a>dup</a>."}));
}

TEST(XMLParser, UnreadableTextIsAnErrorNotACrash) {
    // Each text is paired with a part of its message. Ids are stricter than other numbers: "1.0"
    // is refused rather than rounded, and 2147483648 is one more than an int32 can hold.
    const std::pair<const char*, const char*> cases[] = {
        {"<t><r><id>1</id></r>", "Config/T.xml(1,20): "},   // unclosed root
        {"", "Config/T.xml(1,1): No document element"},     //
        {"plain text", "No document element"},              //
        {"<t><r><id>x</id></r></t>", "'x'"},                // id not a number
        {"<t><r><id/></r></t>", "row NO.1"},                // id without text
        {"<t><r><id>2147483648</id></r></t>", "row NO.1"},  // beyond 32 bits
        {"<t><r><id>1.0</id></r></t>", "'1.0'"},            // strict integer
        {"<t>\n<r><id>1</id></r>\n<r><a></b></r></t>", "Config/T.xml(3,"},
    };
    for (auto [xml, part] : cases) {
        LogCapture log;
        EXPECT_FALSE(Parse(xml)) << xml;
        const auto errors = log.Messages(LogLevel::Error);
        // One fault gives one message, even when the parser could find more wrong after it.
        ASSERT_EQ(errors.size(), 1u) << xml;
        EXPECT_NE(errors[0].find(part), std::string::npos) << errors[0];
    }
    LogCapture log;
    // Starts with a table present, so the check below proves that a failed load clears the
    // caller's variable.
    std::optional<XmlTable> map = XmlTable{};
    EXPECT_FALSE(XMLParser::LoadText(std::nullopt, "Config/None.xml", map));
    EXPECT_FALSE(map);
    EXPECT_TRUE(log.Contains("Config/None.xml", LogLevel::Error));
}

class XMLParserFiles : public ::testing::Test {
protected:
    void SetUp() override {
        brio::test::UseTempPlatform(root, {.data = "persist", .packageIsDataPath = false});
        FileUtil::ResetCachedDirs();
    }
    // The hook outlives the fixture; left on, it would make later tests look for sealed files.
    void TearDown() override { FileUtil::IsEncryptConfigFileFlag = nullptr; }
    brio::test::TempDir root;
};

TEST_F(XMLParserFiles, ReadsTheCacheFirstThenThePackage) {
    root.Write("pkg/Config/A.xml", "<t><r><id>1</id><v>package</v></r></t>");
    std::optional<XmlTable> map;
    ASSERT_TRUE(XMLParser::LoadXmlFile("Config/A.xml", map));
    EXPECT_EQ(map->at(1).at("v"), "package");

    root.Write("persist/Cache/Config/A.xml", "<t><r><id>1</id><v>cache</v></r></t>");
    // The same variable is used again and must hold only the new table afterwards.
    ASSERT_TRUE(XMLParser::LoadXmlFile("Config/A.xml", map));
    EXPECT_EQ(map->at(1).at("v"), "cache");

    LogCapture log;
    // The variable still holds the cache's table here, and a failure must not leave that behind as
    // if it were the answer.
    EXPECT_FALSE(XMLParser::LoadXmlFile("Config/Missing.xml", map));
    EXPECT_FALSE(map);
    EXPECT_TRUE(log.Contains("Config/Missing.xml", LogLevel::Error));
}

TEST_F(XMLParserFiles, SealedFilesOpenWhileTheFlagIsOn) {
    // Stands in for the hook that SystemConfig installs, so this test needs no flag table.
    FileUtil::IsEncryptConfigFileFlag = [] { return true; };
    const std::string xml = "<t><r><id>4</id><v>sealed</v></r></t>";
    root.Write("pkg/Config/A.xml.bytes", Custom::DESCrypto::Encrypt(xml, FileUtil::EncryptKey()));
    std::optional<XmlTable> map;
    ASSERT_TRUE(XMLParser::LoadXmlFile("Config/A.xml", map));
    EXPECT_EQ(map->at(4).at("v"), "sealed");

    // A sealed file that does not open is an unreadable table, not an exception.
    root.Write("persist/Cache/Config/B.xml.bytes", "not sealed at all");
    // The earlier load left a table in map, so the check for an empty result below is a real one.
    LogCapture log;
    EXPECT_FALSE(XMLParser::LoadXmlFile("Config/B.xml", map));
    EXPECT_FALSE(map);
    EXPECT_TRUE(log.Contains("XMLParser.LoadXmlFile:Config/B.xml", LogLevel::Error));
}

TEST_F(XMLParserFiles, ReadsTheBuiltInResourceStore) {
    root.Write("res/Config/R.xml", "<t><r><id>9</id><v>res</v></r></t>");
    // Sets the root for the whole process, not just for this fixture.
    engine::Resources::SetRoot(root.Str() + "/res");
    std::optional<XmlTable> map;
    ASSERT_TRUE(XMLParser::LoadXmlFileFromResources("Config/R", map));
    EXPECT_EQ(map->at(9).at("v"), "res");
    // The extension is optional: both spellings find the same R.xml.
    ASSERT_TRUE(XMLParser::LoadXmlFileFromResources("Config/R.xml", map));
    LogCapture log;
    EXPECT_FALSE(XMLParser::LoadXmlFileFromResources("Config/None", map));
}
