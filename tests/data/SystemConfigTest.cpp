/*
 * Tests the start-up flags, which are read from row 0 of one XML table and kept as a single shared
 * object. Instance loads the package's plain file, turns to the sealed ".bytes" file if the plain
 * one is missing, and falls back to all flags off. It also installs the hook through which
 * FileUtil asks whether configuration files are sealed, so it has to run before other sealed
 * tables are read. IsInit, the cached table and that hook are static; the tests depend on their
 * state at the start and reset them where they load more than once.
 */
#include "data/SystemConfig.h"

#include <gtest/gtest.h>

#include "data/XMLParser.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "storage/DESCrypto.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"

using Custom::FileUtil;
using Custom::SystemConfig;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// Row 0 mixes suffixed and plain tags and several spellings of true and false. Row 1 turns on a
// flag that row 0 lacks, so a loader that merged rows would be noticed.
const char* kFlags = R"(<?xml version="1.0" encoding="utf-8"?>
<SystemConfig>
  <item>
    <id_i>0</id_i>
    <IsUseAssetBundle_i>1</IsUseAssetBundle_i>
    <IsAutoUpdate>true</IsAutoUpdate>
    <IsEncryptConfigFile>1</IsEncryptConfigFile>
    <IsShowLog> False </IsShowLog>
    <IsOpenHeartBeatCheck>TRUE</IsOpenHeartBeatCheck>
  </item>
  <item><id>1</id><IsLuaUseZip>1</IsLuaUseZip></item>
</SystemConfig>)";

class SystemConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        brio::test::UseTempPlatform(root, {.data = "persist", .packageIsDataPath = false});
        FileUtil::ResetCachedDirs();
    }
    // The hook is static and would otherwise stay on for the next test, whose files are plain.
    void TearDown() override { FileUtil::IsEncryptConfigFileFlag = nullptr; }

    // Shared by the plain and the sealed test, so both ways of loading must give the same flags.
    static void ExpectFlags(const SystemConfig& c) {
        EXPECT_TRUE(c.IsUseAssetBundle);
        EXPECT_TRUE(c.IsAutoUpdate);
        EXPECT_TRUE(c.IsEncryptConfigFile);
        EXPECT_TRUE(c.IsOpenHeartBeatCheck);
        EXPECT_FALSE(c.IsShowLog);
        // Absent from row 0 (row 1 does not count).
        EXPECT_FALSE(c.IsLuaUseZip);
        EXPECT_FALSE(c.IsEncryptLuaCode);
        EXPECT_FALSE(c.IsUseLuaBytecode);
        EXPECT_FALSE(c.CanLoginManual);
    }

    brio::test::TempDir root;
};

}  // namespace

TEST_F(SystemConfigTest, FlagsComeFromRowZeroOfThePackageNeverTheCache) {
    root.Write("pkg/Config/SystemConfig.xml", kFlags);
    // This copy turns a flag off that the package turns on. Most tables prefer the cache, but here
    // it must have no effect.
    root.Write("persist/Cache/Config/SystemConfig.xml",
               "<t><r><id>0</id><IsUseAssetBundle>0</IsUseAssetBundle></r></t>");
    // Holds only in a process where nothing has asked for the flags yet.
    EXPECT_FALSE(SystemConfig::IsInit);
    const auto config = SystemConfig::Instance();
    ASSERT_TRUE(config);
    EXPECT_TRUE(SystemConfig::IsInit);
    ExpectFlags(*config);
    EXPECT_EQ(SystemConfig::Instance(), config);  // loaded once
    // The table keeps both rows, although the flags are taken from row 0 alone.
    EXPECT_EQ(SystemConfig::dataMap()->size(), 2u);
}

TEST_F(SystemConfigTest, TheSealedFileStandsInForAMissingPlainOne) {
    root.Write("pkg/Config/SystemConfig.xml.bytes",
               Custom::DESCrypto::Encrypt(kFlags, FileUtil::EncryptKey()));
    LogCapture log;
    const auto config = SystemConfig::Instance();
    ExpectFlags(*config);
    // The plain reader reports the missing plain file itself.
    EXPECT_EQ(log.Count("Config/SystemConfig.xml", LogLevel::Error), 1u) << log.Dump();
}

TEST_F(SystemConfigTest, TheFlagTellsFileUtilToOpenSealedConfiguration) {
    root.Write("pkg/Config/SystemConfig.xml", kFlags);
    root.Write("pkg/Config/Other.xml.bytes",
               Custom::DESCrypto::Encrypt("<t><r><id>1</id><v>sealed</v></r></t>",
                                          FileUtil::EncryptKey()));
    // Until Instance has run there is no hook at all, so Other.xml, which exists only in sealed
    // form, is loaded after it.
    EXPECT_FALSE(FileUtil::IsEncryptConfigFileFlag);
    SystemConfig::Instance();
    ASSERT_TRUE(FileUtil::IsEncryptConfigFileFlag);
    EXPECT_TRUE(FileUtil::IsEncryptConfigFileFlag());
    std::optional<Custom::XmlTable> map;
    ASSERT_TRUE(Custom::XMLParser::LoadXmlFile("Config/Other.xml", map));
    EXPECT_EQ(map->at(1).at("v"), "sealed");
}

TEST_F(SystemConfigTest, WithoutAUsableTableEveryFlagIsOff) {
    struct Case {
        const char* name;
        std::string plain;
        std::string sealed;
    };
    // An empty text means that the file is not written, so the first case has neither file and the
    // second only a sealed one that does not open.
    const Case cases[] = {
        {"nothing", "", ""},
        {"broken sealed file", "", "12345678"},
        {"no row 0", "<t><r><id>1</id><IsAutoUpdate>1</IsAutoUpdate></r></t>", ""},
        {"not xml", "<t>", ""},
    };
    for (const auto& c : cases) {
        // Each case is a fresh start of the flags.
        SystemConfig::IsInit = false;
        // Dropping the table matters as much as clearing IsInit: a cached table would be used
        // again and the new files would never be read.
        SystemConfig::SetDataMap(nullptr);
        // Removes the previous case's files, so that a plain file left behind cannot hide the
        // sealed one.
        std::filesystem::remove_all(root.Path() / "pkg");
        if (!c.plain.empty()) root.Write("pkg/Config/SystemConfig.xml", c.plain);
        if (!c.sealed.empty()) root.Write("pkg/Config/SystemConfig.xml.bytes", c.sealed);
        LogCapture log;
        const auto config = SystemConfig::Instance();
        ASSERT_TRUE(config) << c.name;
        // A failed load counts as initialised too; the caller gets an object with every flag at
        // its default, never null.
        EXPECT_TRUE(SystemConfig::IsInit) << c.name;
        EXPECT_FALSE(config->IsAutoUpdate || config->IsEncryptConfigFile ||
                     config->IsUseAssetBundle)
            << c.name;
        // The hook is installed even when loading fails, and then answers false.
        EXPECT_FALSE(FileUtil::IsEncryptConfigFileFlag()) << c.name;
        EXPECT_GE(log.Messages(LogLevel::Error).size(), 1u) << c.name;
    }
}
