// Sign-in and score posts of PlatformManager over the desktop games-services
// client; sharing, the battery level and the 64-bit query.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "platform/BatteryLevel.h"
#include "platform/DesktopBatteryPlugin.h"
#include "platform/DesktopGamesServices.h"
#include "platform/DesktopHostActivity.h"
#include "platform/IOSTool.h"
#include "platform/PlatformManager.h"
#include "platform/QuorvikUtil.h"
#include "support/TempDir.h"

namespace {

using Custom::DesktopGamesServices;
using Custom::PlatformManager;
using engine::LogCapture;
using engine::LogLevel;
using ::testing::ElementsAre;
using Strings = std::vector<std::string>;

class GamesServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Settings::Instance().Clear();
        engine::Settings::Instance().Set(DesktopGamesServices::DelaySetting, "0.1");
        engine::Platform::Instance().Reset();
        // The system flags without a package: IsShowLog on.
        Custom::SystemConfig::LoadFromText("<r><row><id>0</id><IsShowLog>1</IsShowLog></row></r>",
                                           "Config/SystemConfig.xml");
        Custom::SystemConfig::IsInit = true;
        client = std::make_shared<DesktopGamesServices>();
        Custom::GamesServices::Install(client);
        // A fresh manager: the best posted score belongs to one run.
        if (PlatformManager::HasInstance())
            engine::DestroyImmediate(PlatformManager::Instance()->GetNode());
        manager = PlatformManager::Instance();
    }
    void TearDown() override {
        Custom::GamesServices::Install(nullptr);
        engine::Settings::Instance().Clear();
    }
    void Settle() { engine::World::Instance().RunFrames(4, 0.05); }
    void SignIn() {
        manager->Authenticate(nullptr);
        Settle();
        ASSERT_TRUE(manager->Authenticated());
    }
    std::vector<std::pair<std::string, int64_t>> Posted() const {
        std::vector<std::pair<std::string, int64_t>> out;
        for (const auto& p : client->PostedScores()) out.emplace_back(p.leaderboardId, p.score);
        return out;
    }

    std::shared_ptr<DesktopGamesServices> client;
    PlatformManager* manager = nullptr;
};

TEST_F(GamesServicesTest, SignInAnswersLaterAndRepeatedCallsAreIgnored) {
    LogCapture log;
    std::vector<bool> first, second;
    manager->Authenticate([&](bool ok) { first.push_back(ok); });
    EXPECT_TRUE(manager->mAuthenticating);
    EXPECT_TRUE(manager->Authenticating());
    EXPECT_FALSE(manager->Authenticated());
    EXPECT_TRUE(client->IsVerbose());  // IsShowLog
    EXPECT_TRUE(client->IsActive());
    manager->Authenticate([&](bool ok) { second.push_back(ok); });
    Settle();
    EXPECT_THAT(first, ElementsAre(true));
    EXPECT_TRUE(second.empty());
    EXPECT_FALSE(manager->mAuthenticating);
    EXPECT_TRUE(manager->Authenticated());

    manager->Authenticate([&](bool ok) { second.push_back(ok); });  // signed in already
    Settle();
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(log.Count("Ignoring repeated call to Authenticate().", LogLevel::Warning), 2u);
    EXPECT_EQ(log.Count("===PlatFormManager--->Start Authenticate===", LogLevel::Info), 1u);
    EXPECT_EQ(log.Count("Platform Login successful!", LogLevel::Info), 1u);

    // Signed out, the screens show nothing.
    manager->SignOut();
    EXPECT_FALSE(manager->Authenticated());
    manager->ShowLeaderboardUI();
    manager->ShowAchievementsUI();
    const Strings calls = client->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowLeaderboardUI()"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "AuthenticateLocalUser()"), 1);
}

TEST_F(GamesServicesTest, AFailedSignInWarnsAndAnswersFalse) {
    enum class Why { Setting, Call, Offline, SignedOutMeanwhile };
    for (Why why : {Why::Setting, Why::Call, Why::Offline, Why::SignedOutMeanwhile}) {
        SCOPED_TRACE(static_cast<int>(why));
        SetUp();
        LogCapture log;
        std::vector<bool> answers;
        if (why == Why::Setting)
            engine::Settings::Instance().Set(DesktopGamesServices::SignInSetting, "fail");
        if (why == Why::Call) client->SetSignInFails(true);
        if (why == Why::Offline)
            engine::Platform::Instance().internetReachability =
                engine::NetworkReachability::NotReachable;
        manager->Authenticate([&](bool ok) { answers.push_back(ok); });
        if (why == Why::SignedOutMeanwhile) manager->SignOut();
        Settle();
        EXPECT_THAT(answers, ElementsAre(false));
        EXPECT_FALSE(manager->mAuthenticating);
        EXPECT_FALSE(manager->Authenticated());
        EXPECT_TRUE(log.Contains("Failed to sign in with Google Play Games.", LogLevel::Warning));
        // A later sign-in may try again.
        engine::Settings::Instance().Remove(DesktopGamesServices::SignInSetting);
        client->SetSignInFails(false);
        engine::Platform::Instance().Reset();
        manager->Authenticate([&](bool ok) { answers.push_back(ok); });
        Settle();
        EXPECT_THAT(answers, ElementsAre(false, true));
    }
}

// "always" keeps an offline run's sign-in from failing, with no warning.
TEST_F(GamesServicesTest, SignInAlwaysSucceedsOffline) {
    LogCapture log;
    engine::Settings::Instance().Set(DesktopGamesServices::SignInSetting, "always");
    engine::Platform::Instance().internetReachability = engine::NetworkReachability::NotReachable;
    std::vector<bool> answers;
    manager->Authenticate([&](bool ok) { answers.push_back(ok); });
    Settle();
    EXPECT_THAT(answers, ElementsAre(true));
    EXPECT_TRUE(manager->Authenticated());
    EXPECT_TRUE(log.Messages(LogLevel::Warning).empty()) << log.Dump();
}

TEST_F(GamesServicesTest, OnlyScoresAboveTheBestPostedAreSentWhileSignedIn) {
    const std::string other(PlatformManager::kOtherLeaderboardDefault);
    const std::string mode2(PlatformManager::kMode2LeaderboardDefault);
    struct Post {
        int32_t score, mode;
    };
    struct Case {
        const char* name;
        bool signedIn;
        std::vector<Post> posts;
        std::vector<std::pair<std::string, int64_t>> sent;
        Strings warnings;
    };
    const Case cases[] = {
        {"first score 0", true, {{0, 1}}, {}, {"Not reporting score, auth = True 0 <= 0"}},
        {"10, 10, 12",
         true,
         {{10, 1}, {10, 1}, {12, 1}},
         {{other, 10}, {other, 12}},
         {"Not reporting score, auth = True 10 <= 10"}},
        {"mode 2 and the others",
         true,
         {{5, 2}, {6, 0}, {7, -3}, {8, 2}},
         {{mode2, 5}, {other, 6}, {other, 7}, {mode2, 8}},
         {}},
        {"lower after higher",
         true,
         {{50, 2}, {-5, 1}, {49, 1}},
         {{mode2, 50}},
         {"Not reporting score, auth = True -5 <= 50",
          "Not reporting score, auth = True 49 <= 50"}},
        {"signed out", false, {{5, 1}}, {}, {"Not reporting score, auth = False 5 <= 0"}},
        {"largest score",
         true,
         {{std::numeric_limits<int32_t>::max(), 1}},
         {{other, std::numeric_limits<int32_t>::max()}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.signedIn) SignIn();
        LogCapture log;
        for (const Post& p : c.posts) manager->PostToLeaderboard(p.score, p.mode);
        EXPECT_EQ(Posted(), c.sent);
        EXPECT_EQ(log.Messages(LogLevel::Warning), c.warnings);
    }

    // The best posted score stays when the report fails later; the ids are settings.
    SetUp();
    SignIn();
    engine::Settings::Instance().Set(PlatformManager::Mode2LeaderboardSetting, "BOARD2");
    manager->PostToLeaderboard(3, 2);
    EXPECT_EQ(manager->mHighestPostedScore, 3);
    manager->SignOut();
    Settle();
    EXPECT_EQ(manager->mHighestPostedScore, 3);
    EXPECT_EQ(Posted(), (std::vector<std::pair<std::string, int64_t>>{{"BOARD2", 3}}));
}

TEST_F(GamesServicesTest, TheLeaderboardScreenShowsTheBestScores) {
    SignIn();
    LogCapture log;
    manager->ShowLeaderboardUI();
    manager->PostToLeaderboard(4, 2);
    manager->PostToLeaderboard(9, 1);
    manager->ShowLeaderboardUI();
    manager->ShowAchievementsUI();
    EXPECT_THAT(log.Messages(LogLevel::Info),
                ::testing::IsSupersetOf({"DesktopGamesServices: leaderboards: no scores yet",
                                         "DesktopGamesServices: leaderboards: CgkIbrio00EAIQAQ 9; "
                                         "CgkIbrio00EAIQAg 4",
                                         "DesktopGamesServices: achievements: none on desktop"}));
    EXPECT_EQ(PlatformManager::IOS_leaderboard_classic_mode_top_score(), "classic_mode_top_score");
    engine::Settings::Instance().Set(PlatformManager::SpeedModeSetting, "speed.top");
    EXPECT_EQ(PlatformManager::IOS_leaderboard_speed_mode_top_score(), "speed.top");
}

// ---- Device ----------------------------------------------------------------------

class FixedBattery : public Custom::IBatteryPlugin {
public:
    explicit FixedBattery(double f, bool* released) : m_F(f), m_Released(released) {}
    ~FixedBattery() override { *m_Released = true; }
    double GetBatteryPct() override {
        if (std::isinf(m_F)) throw std::runtime_error("plug-in class not found");
        return m_F;
    }

private:
    double m_F;
    bool* m_Released;
};

TEST(DeviceTest, BatteryLevelFromThePlugInOnAndroidOnly) {
    struct Case {
        engine::RuntimePlatform platform;
        double fraction;  // infinity: the plug-in throws
        int32_t level;
        const char* message;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {engine::RuntimePlatform::Android, 0.559, 55, nullptr},
        {engine::RuntimePlatform::Android, 1.0, 100, nullptr},
        {engine::RuntimePlatform::Android, 0.0, 0, nullptr},
        {engine::RuntimePlatform::Android, 1.7, 100, nullptr},
        {engine::RuntimePlatform::Android, inf, 100,
         "Failed to read battery power; plug-in class not found"},
        {engine::RuntimePlatform::Android, nan, 100,
         "Failed to read battery power; the plug-in gave"},
        {engine::RuntimePlatform::LinuxPlayer, 0.3, 100, nullptr},
        {engine::RuntimePlatform::IPhonePlayer, 0.3, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.platform) << " " << c.fraction);
        engine::Platform::Instance().platform = c.platform;
        bool made = false, released = false;
        Custom::HostActivity::InstallBatteryPlugin([&](Custom::IHostActivity&) {
            made = true;
            return std::make_unique<FixedBattery>(c.fraction, &released);
        });
        LogCapture log;
        EXPECT_EQ(Custom::BatteryLevel::GetBatteryLevel(), c.level);
        EXPECT_EQ(made, c.platform == engine::RuntimePlatform::Android);
        EXPECT_EQ(released, made);  // released on the failing paths too
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << log.Dump();
        else
            EXPECT_TRUE(log.Entries().empty()) << log.Dump();
    }
    Custom::HostActivity::InstallBatteryPlugin(nullptr);
    EXPECT_FALSE(Custom::IOSTool::Is64BitOS());
}

TEST(DeviceTest, TheDesktopPlugInReadsTheMachinesBattery) {
    brio::test::TempDir sys;
    Custom::DesktopBatteryPlugin none(sys.Str());
    EXPECT_EQ(none.GetBatteryPct(), 1.0);  // no battery
    Custom::DesktopBatteryPlugin missing(sys.Str() + "/absent");
    EXPECT_EQ(missing.GetBatteryPct(), 1.0);

    sys.Write("AC/type", "Mains\n");
    sys.Write("AC/capacity", "7\n");
    sys.Write("BAT0/type", "Battery\n");
    sys.Write("BAT0/capacity", "40\n");
    sys.Write("BAT1/type", "Battery\n");
    sys.Write("BAT1/capacity", "61\n");
    sys.Write("BAT2/type", "Battery\n");
    sys.Write("BAT2/capacity", "garbage\n");
    Custom::DesktopBatteryPlugin machine(sys.Str());
    EXPECT_DOUBLE_EQ(machine.GetBatteryPct(), 0.505);

    // Standing in for the battery, through the Android path.
    engine::Platform::Instance().platform = engine::RuntimePlatform::Android;
    engine::Settings::Instance().Set(Custom::DesktopBatteryPlugin::PercentSetting, "15");
    EXPECT_EQ(Custom::BatteryLevel::GetBatteryLevel(), 15);
    engine::Settings::Instance().Set(Custom::DesktopBatteryPlugin::PercentSetting, "150");
    LogCapture log;
    EXPECT_EQ(Custom::BatteryLevel::GetBatteryLevel(), 100);
    EXPECT_TRUE(log.Contains("Failed to read battery power; setting DesktopBatteryPlugin.Percent"));
    engine::Settings::Instance().Clear();
}

TEST(DeviceTest, ShareHandsTheTextToTheActivity) {
    LogCapture log;
    Custom::QuorvikUtil::Share("My score: 12 ✓");
    EXPECT_THAT(Custom::DesktopHostActivity::Current()->Shared(), ElementsAre("My score: 12 ✓"));
    EXPECT_TRUE(log.Contains("DesktopHostActivity.share: My score: 12 ✓", LogLevel::Info));
    Custom::QuorvikUtil::Share(std::string(10 << 20, 's'));  // kept and logged cut short
    EXPECT_EQ(
        Custom::DesktopHostActivity::Current()->Shared().back().size(),
        Custom::DesktopHostActivity::kMaxSharedBytes + std::string("... (10485760 bytes)").size());

    class Broken : public Custom::IHostActivity {
        void Share(const std::string&) override { throw std::runtime_error("no activity"); }
    };
    Custom::HostActivity::Install(std::make_shared<Broken>());
    Custom::QuorvikUtil::Share("x");
    EXPECT_TRUE(log.Contains("QuorvikUtil.Share: no activity", LogLevel::Error));
    EXPECT_EQ(Custom::DesktopHostActivity::Current(), nullptr);
    Custom::HostActivity::Install(nullptr);
}

}  // namespace
