#include <gtest/gtest.h>

#include <filesystem>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "storage/DESCrypto.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "update/LocalVersionInfoConfig.h"
#include "update/SDKConfig.h"
#include "update/UpdateProgressBar.h"

using Custom::LocalVersionInfoConfig;
using Custom::SDKConfig;

namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        brio::test::UseTempPlatform(dir, {.packageIsDataPath = false});
        // Must follow the redirection, or directories remembered from an earlier test would still
        // be used.
        Custom::FileUtil::ResetCachedDirs();
    }
    brio::test::TempDir dir;
};

}  // namespace

TEST_F(ConfigTest, VariantsByNameAndCredentialsStayOutOfTheLog) {
    dir.Write("pkg/Config/LocalVersionInfoConfig.xml", R"(<root>
      <R><id>0</id><VersionName>Current</VersionName><CurrentVersionName>A</CurrentVersionName></R>
      <R><id>1</id><VersionName>A</VersionName><WechatAppSecret>wx-secret-1</WechatAppSecret>
         <ShareSDKAppSecret>share-secret-1</ShareSDKAppSecret><VoiceSDKAppID>12</VoiceSDKAppID></R>
      <R><id>2</id><VersionName>B</VersionName><VoiceSDKAppID>not a number</VoiceSDKAppID>
         <WechatAppSecret>wx-secret-2</WechatAppSecret></R>
    </root>)");
    engine::LogCapture log;
    // The record named Current only points to a version and is left out of the list.
    EXPECT_EQ(LocalVersionInfoConfig::GetVersionNameList(), (std::vector<std::string>{"A", "B"}));
    auto a = LocalVersionInfoConfig::GetLocalVersionInfoConfig("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->WechatAppSecret, "wx-secret-1");
    EXPECT_EQ(a->VoiceSDKAppID, 12u);
    // Names are matched with regard to case.
    EXPECT_EQ(LocalVersionInfoConfig::GetLocalVersionInfoConfig("a"), nullptr);
    EXPECT_TRUE(log.Contains("VoiceSDKAppID")) << log.Dump();  // the bad field is reported
    // The credential values in the XML share this lower-case word, while the field names spell it
    // with a capital, so only a leaked value can match.
    EXPECT_EQ(log.Dump().find("secret"), std::string::npos) << log.Dump();
}

TEST_F(ConfigTest, SaveConfigWritesBothCopiesWhenConfigFilesAreSealed) {
    // The flag has to be in place before saving, since it decides that a sealed copy is written
    // too.
    dir.Write("pkg/Config/SystemConfig.xml",
              "<root><R><id>0</id><IsEncryptConfigFile>true</IsEncryptConfigFile></R></root>");
    SDKConfig config;
    config.VersionName = "Demo";
    config.VersionResPath = "Res/Demo";
    config.WechatAppSecret = "s3cret";
    // Beyond the signed 32-bit range, so the number must stay unsigned when written and parsed.
    config.VoiceSDKAppID = 4000000000u;
    SDKConfig::SaveConfig(config);
    std::string plain = dir.Read("pkg/Config/SDKConfig.xml");
    std::string sealed = dir.Read("pkg/Config/SDKConfig.xml.bytes");
    EXPECT_EQ(Custom::DESCrypto::Decrypt(sealed, Custom::FileUtil::EncryptKey()), plain);
    EXPECT_NE(plain.find("<Root>"), std::string::npos);
    EXPECT_LT(plain.find("<id>0</id>"), plain.find("<VersionName>Demo</VersionName>"));
    EXPECT_NE(plain.find("<VoiceSDKAppID>4000000000</VoiceSDKAppID>"), std::string::npos);

    // Read back (sealed, as the flag says): the same record.
    auto back = SDKConfig::Instance();
    ASSERT_TRUE(back);
    EXPECT_EQ(SDKConfig::GetCurrentVersionName(), "Demo");
    EXPECT_EQ(SDKConfig::GetCurrentVersionResPath(), "Res/Demo");
    EXPECT_EQ(back->WechatAppSecret, "s3cret");
    EXPECT_EQ(back->VoiceSDKAppID, 4000000000u);
}

TEST(UpdateProgressBar, LineShowsBytesRateAndPackage) {
    Custom::UpdateProgress p{3, 20, "ui.zip", 1u << 20, 2u << 20, 10u << 20, 50u << 20};
    EXPECT_EQ(Custom::UpdateProgressBar::Line(p, 5.0 * (1 << 20), 10),
              "[##--------] 11.0/50.0 MiB 5.0 MiB/s package 3/20 ui.zip");
    // A 256 kbit/s link is slow, not stalled.
    EXPECT_EQ(Custom::UpdateProgressBar::Line(p, 32000, 10),
              "[##--------] 11.0/50.0 MiB 31.2 KiB/s package 3/20 ui.zip");
}
