// The platform services from Lua (the fixture drives them as a game does) and
// the boot chain's sign-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "platform/DesktopGamesServices.h"
#include "platform/PlatformManager.h"
#include "script/ScriptTypes.h"
#include "shell/GlobalManager.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "tests/script/ScriptRun.h"

namespace brio {
void InstallBootStages();
}

namespace brio::test {
namespace {

using ::testing::HasSubstr;

class PlatformScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        brio::test::UseTempPlatform(root, {.cache = "tmp"});
        root.Write("pkg/Config/SystemConfig.xml",
                   "<r><row><id>0</id><IsShowLog>1</IsShowLog></row></r>");
        Custom::FileUtil::ResetCachedDirs();
        brio::RegisterScriptTypes();
    }
    void TearDown() override {
        Custom::GlobalManager::Stages() = {};
        engine::Settings::Instance().Clear();
        engine::World::Reset();
    }

    TempDir root;
};

// Each mode in a process of its own: the desktop backends keep their state.
void RunPlatformFixture(const std::string& packageDir, const char* mode) {
    engine::LogCapture log;
    auto r = RunScriptFile(ScriptFixture("platform.lua"), {mode}, packageDir);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out << r.err << log.Dump();
}

TEST_F(PlatformScriptTest, AGameUsesAdsLeaderboardAndDeviceFromACoroutine) {
    RunPlatformFixture(root.Str() + "/pkg", "coroutine");
}

TEST_F(PlatformScriptTest, AGameUsesAdsLeaderboardAndDeviceOnTheMainThread) {
    RunPlatformFixture(root.Str() + "/pkg", "main");
}

TEST_F(PlatformScriptTest, TheBootChainSignsInOnceTheChainIsUnderWay) {
    engine::Settings::Instance().Set(Custom::DesktopGamesServices::DelaySetting, "0.1");
    InstallBootStages();
    Custom::GlobalManager::Stages().addScriptHost = nullptr;  // no entry script here
    engine::LogCapture log;
    engine::Node::Create("Boot")->AddComponent<Custom::GlobalManager>();
    engine::World::Instance().RunFrames(1);

    ASSERT_TRUE(Custom::PlatformManager::HasInstance());
    auto* manager = Custom::PlatformManager::Instance();
    EXPECT_TRUE(manager->mAuthenticating);
    EXPECT_TRUE(Custom::DesktopGamesServices::Current()->IsVerbose());  // IsShowLog
    // With nothing to wait for, the chain has run through before the sign-in starts.
    std::vector<std::string> info = log.Messages(engine::LogLevel::Info);
    auto at = [&](const std::string& m) { return std::find(info.begin(), info.end(), m); };
    EXPECT_LT(at("GlobalManager.InitLuaManager"), at("===PlatFormManager--->Start Authenticate==="))
        << log.Dump();

    engine::World::Instance().RunFrames(5, 0.05);
    EXPECT_TRUE(manager->Authenticated());
    EXPECT_FALSE(manager->mAuthenticating);
    EXPECT_TRUE(log.Contains("Platform Login successful!", engine::LogLevel::Info));
}

}  // namespace
}  // namespace brio::test
