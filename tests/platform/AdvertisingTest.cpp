// The advertising facade over the desktop SDK, and its configuration table.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "platform/DesktopAdSDK.h"
#include "platform/YoMobConfig.h"
#include "platform/YoMobManager.h"
#include "support/TempDir.h"

namespace {

using Custom::AdEvent;
using Custom::DesktopAdSDK;
using Custom::YoMobConfig;
using Custom::YoMobManager;
using Custom::YoMobPlatform;
using engine::LogCapture;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// ---- Configuration table ----------------------------------------------------------

TEST(YoMobConfigTest, RecordsAndTheFallbacksOfAMissingPlatform) {
    YoMobConfig::LoadFromText(R"(<root>
        <row><id_i>0</id_i><appid_s>IOSAPPID</appid_s><ReviveSceneID_s>r0</ReviveSceneID_s>
             <GiftSceneID_s>g0</GiftSceneID_s></row>
        <row><id_i>1</id_i><appid_s>GOOGLEID</appid_s><ReviveSceneID_s>r1</ReviveSceneID_s>
             <GiftSceneID_s>g1</GiftSceneID_s></row>
    </root>)",
                              "Config/YoMobConfig.xml");
    EXPECT_EQ(YoMobConfig::GetAppID(YoMobPlatform::IOS), "IOSAPPID");
    EXPECT_EQ(YoMobConfig::GetReviveSceneID(YoMobPlatform::Google), "r1");
    EXPECT_EQ(YoMobConfig::GetGiftSceneID(YoMobPlatform::Google), "g1");

    LogCapture log;
    EXPECT_EQ(YoMobConfig::GetAppID(YoMobPlatform::InLand), "BrioDesktopAdApp0001");
    EXPECT_TRUE(log.Entries().empty()) << log.Dump();
    EXPECT_EQ(YoMobConfig::GetReviveSceneID(YoMobPlatform::InLand), "*");
    EXPECT_EQ(YoMobConfig::GetGiftSceneID(YoMobPlatform::InLand), "*");
    EXPECT_THAT(log.Messages(LogLevel::Error),
                ElementsAre("YoMobConfig.GetReviveSceneID:获取复活场景ID失败",
                            "YoMobConfig.GetGiftSceneID:获取礼物广告ID失败"));

    engine::Settings::Instance().Set(YoMobConfig::DefaultAppIDSetting, "FromTheSettings");
    EXPECT_EQ(YoMobConfig::GetAppID(YoMobPlatform::InLand), "FromTheSettings");
    EXPECT_EQ(YoMobConfig::GetAppID(YoMobPlatform::IOS), "IOSAPPID");
}

// ---- The facade over the desktop SDK ----------------------------------------------

class AdvertisingTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings::Instance().Clear();
        engine::Settings::Instance().Set(DesktopAdSDK::DelaySetting, "0.1");
        sdk = std::make_shared<DesktopAdSDK>();
        Custom::AdSDK::Install(sdk);
        auto record = [this](const char* kind) {
            return [this, kind](const std::string& report) {
                events.push_back(std::string(kind) + " " + report);
            };
        };
        YoMobManager::SetSDKInitFinishedCallback(record("init"));
        YoMobManager::SetPreloadAdSuccessCallback(record("preloaded"));
        YoMobManager::SetPreloadAdFailedCallback(record("preloadFailed"));
        YoMobManager::SetVideoAdLoadedCallback(record("video"));
        YoMobManager::SetCPAdLoadedCallback(record("cp"));
        YoMobManager::SetAdShowSuccessCallback(record("shown"));
        YoMobManager::SetAdShowFailedCallback(record("showFailed"));
        YoMobManager::SetAdCompleteCallback(record("complete"));
        YoMobManager::SetAdRewardSuccessCallback(record("reward"));
        YoMobManager::SetAdRewardFailedCallback(record("noReward"));
        YoMobManager::SetAdCloseCallback(record("close"));
        YoMobManager::SetAdClickCallback(record("click"));
    }
    void TearDown() override {
        Custom::AdSDK::Install(nullptr);
        engine::Settings::Instance().Clear();
    }
    // Enough game time for every pending answer of one step.
    void Settle() { engine::World::Instance().RunFrames(4, 0.05); }
    void Ready() {
        YoMobManager::Initialize("APPID");
        Settle();
        YoMobManager::PreloadAd();
        Settle();
        events.clear();
    }
    Strings Take() { return std::exchange(events, {}); }

    std::shared_ptr<DesktopAdSDK> sdk;
    Strings events;
};

TEST_F(AdvertisingTest, InitialisePreloadAndShowARewardedAd) {
    YoMobManager::SetDebugMode(true);
    YoMobManager::Initialize("APPID");
    EXPECT_TRUE(events.empty());  // answers come later, in game time
    Settle();
    EXPECT_THAT(Take(), ElementsAre("init APPID"));
    EXPECT_FALSE(YoMobManager::CouldShowAd("revive"));

    YoMobManager::PreloadAd();
    Settle();
    EXPECT_THAT(Take(), ElementsAre("preloaded desktop", "video desktop", "cp desktop"));
    EXPECT_TRUE(YoMobManager::CouldShowAd("revive"));
    EXPECT_TRUE(YoMobManager::CouldShowAd("revive", "Desktop"));
    EXPECT_FALSE(YoMobManager::CouldShowAd("revive", "othernet"));
    EXPECT_FALSE(YoMobManager::CouldShowAd(""));

    YoMobManager::ShowAd("revive");
    EXPECT_FALSE(YoMobManager::CouldShowAd("revive"));  // shown: the next one loads
    EXPECT_TRUE(YoMobManager::CouldShowAd("gift"));
    engine::World::Instance().RunFrames(3, 0.05);
    EXPECT_TRUE(sdk->Click());
    Settle();
    EXPECT_THAT(Take(), ElementsAre("shown revive", "click revive", "complete revive",
                                    "reward revive", "close revive"));
    EXPECT_FALSE(sdk->Click());  // nothing on screen
    Settle();
    EXPECT_THAT(Take(), ElementsAre("video desktop"));
    EXPECT_TRUE(YoMobManager::CouldShowAd("revive"));

    const Strings calls = sdk->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowAd(revive)"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CouldShowAd(revive, Desktop)"), 1);
    EXPECT_EQ(calls.front(), "SetSDKInitFinishedCallback(function)");
}

TEST_F(AdvertisingTest, SettingAKindAgainReplacesItsCallback) {
    Ready();
    Strings first, second;
    YoMobManager::SetAdShowFailedCallback([&](const std::string& r) { first.push_back(r); });
    YoMobManager::SetAdShowFailedCallback([&](const std::string& r) { second.push_back(r); });
    YoMobManager::ShowAd("");
    Settle();
    EXPECT_TRUE(first.empty());
    EXPECT_THAT(second, ElementsAre(""));

    // The callback set when the answer comes is the one called.
    YoMobManager::ShowAd("gift");
    YoMobManager::SetAdShowSuccessCallback([&](const std::string& r) { first.push_back(r); });
    Settle();
    EXPECT_THAT(first, ElementsAre("gift"));

    // An empty callback clears the kind; the others stay.
    YoMobManager::SetAdCloseCallback(nullptr);
    Settle();
    EXPECT_THAT(Take(), ElementsAre("complete gift", "reward gift"));
    EXPECT_THAT(sdk->Events(), ::testing::Contains("AdClose(gift)"));

    // A replaced callback is released at once (a script reference is dropped then).
    auto held = std::make_shared<int>(0);
    YoMobManager::SetAdClickCallback([held](const std::string&) {});
    EXPECT_EQ(held.use_count(), 2);
    YoMobManager::SetAdClickCallback([](const std::string&) {});
    EXPECT_EQ(held.use_count(), 1);
}

TEST_F(AdvertisingTest, CallsBeforeInitialisationReportWithoutCrashing) {
    LogCapture log;
    YoMobManager::PreloadAd();
    YoMobManager::ShowAd("revive");
    YoMobManager::ShowAdScene("revive");
    YoMobManager::ShowCPView("gift");
    YoMobManager::ReportCPClose("gift");
    YoMobManager::ReportAdRejected("revive");
    YoMobManager::ShowTestView("revive");
    EXPECT_FALSE(YoMobManager::CouldShowAd("revive"));
    EXPECT_FALSE(YoMobManager::CouldShowAd("revive", "desktop"));
    EXPECT_EQ(YoMobManager::GetCPImagePath("gift"), std::nullopt);
    Settle();
    const Strings got = Take();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_THAT(got[0], HasSubstr("preloadFailed the SDK is not initialised"));
    EXPECT_THAT(Strings(got.begin() + 1, got.end()),
                ElementsAre("showFailed revive", "showFailed revive", "showFailed gift"));
    EXPECT_EQ(log.Count("is not initialised", LogLevel::Warning), 4u) << log.Dump();
    EXPECT_TRUE(log.Contains("test view of scene \"revive\""));

    // Preloading is needed after initialisation too.
    YoMobManager::Initialize("APPID");
    YoMobManager::Initialize("APPID");  // a second request is ignored
    Settle();
    EXPECT_THAT(Take(), ElementsAre("init APPID"));
    YoMobManager::ShowAd("revive");
    Settle();
    EXPECT_THAT(Take(), ElementsAre("showFailed revive"));
    EXPECT_TRUE(log.Contains("call YoMobManager.PreloadAd() first", LogLevel::Warning));
}

TEST_F(AdvertisingTest, StepsFailOnRequest) {
    struct Case {
        const char* setting;  // DesktopAdSDK.Fail
        const char* overrideStep;
        Strings events;  // from Initialize, PreloadAd and ShowAd("revive"), settled
    };
    const Strings fine = {"init A",       "preloaded desktop", "video desktop", "cp desktop",
                          "shown revive", "complete revive",   "reward revive", "close revive"};
    const Case cases[] = {
        {"", nullptr, fine},
        {"init", nullptr, {"preloadFailed", "showFailed revive"}},
        {"Preload", nullptr, {"init A", "preloadFailed", "showFailed revive"}},
        {"show",
         nullptr,
         {"init A", "preloaded desktop", "video desktop", "cp desktop", "showFailed revive"}},
        {"reward, show",
         "show",  // the call overrides the setting: show succeeds
         {"init A", "preloaded desktop", "video desktop", "cp desktop", "shown revive",
          "complete revive", "noReward revive", "close revive"}},
        {"all", nullptr, {"preloadFailed", "showFailed revive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        SetUp();
        LogCapture log;
        engine::Settings::Instance().Set(DesktopAdSDK::FailSetting, c.setting);
        if (c.overrideStep) EXPECT_TRUE(sdk->SetFail(c.overrideStep, false));
        YoMobManager::Initialize("A");
        Settle();
        YoMobManager::PreloadAd();
        Settle();
        YoMobManager::ShowAd("revive");
        Settle();
        Settle();
        Strings got;
        for (auto& e : Take())
            got.push_back(e.rfind("preloadFailed", 0) == 0 ? "preloadFailed" : e);
        EXPECT_EQ(got, c.events);
    }
    EXPECT_FALSE(sdk->SetFail("fly", true));
}

TEST_F(AdvertisingTest, ImageAdsHaveAPictureInsideTheirFolder) {
    brio::test::TempDir tmp;
    engine::Platform::Instance().temporaryCachePath = tmp.Str();
    EXPECT_EQ(YoMobManager::GetCPImagePath("gift"), std::nullopt);  // nothing loaded yet
    Ready();
    const std::string huge(1 << 20, 'x');
    for (const std::string& scene :
         {std::string("gift"), std::string("../../etc/passwd"), std::string("a/b\\c"), huge}) {
        SCOPED_TRACE(scene.substr(0, 20));
        auto path = YoMobManager::GetCPImagePath(scene);
        ASSERT_TRUE(path);
        EXPECT_EQ(std::filesystem::path(*path).parent_path(), tmp.Path() / "DesktopAdSDK");
        std::ifstream in(*path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(engine::DecodeImage(bytes).width, 64);
    }
    // The records stay small; the callbacks get the whole id.
    EXPECT_LT(sdk->Calls().back().size(), 400u);
    YoMobManager::ShowAd(huge);
    Settle();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "shown " + huge);
    engine::World::Instance().RunFrames(20, 0.05);  // played, closed and loaded again
    events.clear();
    YoMobManager::ShowCPView("gift");
    Settle();
    EXPECT_THAT(Take(), ElementsAre("shown gift"));
    EXPECT_TRUE(sdk->Click());
    YoMobManager::ReportCPClose("gift");
    EXPECT_FALSE(sdk->Click());
    EXPECT_THAT(Take(), ElementsAre("click gift"));
}

TEST_F(AdvertisingTest, AReplacedSDKAnswersNoMore) {
    YoMobManager::Initialize("APPID");
    const DesktopAdSDK* old = sdk.get();
    sdk.reset();
    Custom::AdSDK::Install(std::make_shared<DesktopAdSDK>());
    Settle();
    EXPECT_TRUE(events.empty());  // the old SDK's answer is dropped with it
    EXPECT_NE(DesktopAdSDK::Current(), old);
    EXPECT_FALSE(DesktopAdSDK::Current()->IsInitialized());
}

}  // namespace
