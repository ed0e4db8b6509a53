// The atlas stage of the boot chain, and sprite atlases from Lua over the demo
// package's atlas bundle.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "shell/GlobalManager.h"
#include "shell/ShellTypes.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "tests/script/DemoPackageTest.h"
#include "tests/script/ScriptRun.h"
#include "ui/UIAtlasTool.h"

namespace brio {
void InstallBootStages();
}

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The platform stays LinuxPlayer (its default): the atlas bundle comes from the
// demo package's Linux folder.
class AtlasScriptTest : public DemoPackageTest {};

TEST_F(AtlasScriptTest, TheBootLoadsTheAtlasTableAfterTheResourcesAndBeforeTheScripts) {
    engine::Platform::Instance().internetReachability = engine::NetworkReachability::NotReachable;
    InstallBootStages();
    auto& stages = Custom::GlobalManager::Stages();
    std::vector<std::string> order;
    stages.updateFirstLoading = [&](float p) { order.push_back(engine::Format("{0:F1}", p)); };
    auto atlases = stages.initAtlases;
    ASSERT_TRUE(atlases);
    stages.initAtlases = [&] {
        atlases();
        order.push_back(engine::Format(
            "atlases: {0}",
            Custom::UIAtlasTool::Instance()->dictCacheConfig.at("atlas/uiatlas").size()));
    };
    stages.addScriptHost = [&](engine::Node&, std::function<void()> initFinish) {
        order.push_back("scripts");
        initFinish();
        return nullptr;
    };
    stages.authenticate = nullptr;
    engine::Node::Create("Boot")->AddComponent<Custom::GlobalManager>();
    for (int i = 0; i < 300 && order.size() < 6; ++i) engine::World::Instance().RunFrame(1.0 / 60);
    EXPECT_THAT(order, ElementsAre("0.0", "0.2", "0.5", "atlases: 14", "scripts", "1.0"));
    // The tool's node outlives scene changes, with the sprites it keeps.
    EXPECT_EQ(Custom::UIAtlasTool::Instance()->GetNode()->GetScene(),
              engine::World::Instance().DontDestroyScene());
}

TEST_F(AtlasScriptTest, AGameCutsSpritesFromTheDemoAtlas) {
    for (const char* mode : {"main", "coroutine"}) {
        SCOPED_TRACE(mode);
        engine::LogCapture log;
        auto r = RunScriptFile(ScriptFixture("atlas.lua"), {mode}, SourceDir() + "/demo/BrioDemo");
        EXPECT_EQ(r.status, 0) << r.out << r.err << log.Dump();
        engine::World::Reset();
        if (r.out.find("SKIP:") != std::string::npos) {
            std::cout << "[ NOTE ] " << r.out;
            continue;
        }
        EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out << r.err << log.Dump();
        EXPECT_TRUE(
            log.Contains("UIAtlasTool.GetAtlasConfig:加载AssetBundle名为atlas/"
                         "uiatlas,Sprite名为NoSuchSprite的图片失败",
                         engine::LogLevel::Error))
            << log.Dump();
        EXPECT_TRUE(log.Contains("UIAtlasTool.GetTexture:加载资源Atlas/Nowhere 图片失败",
                                 engine::LogLevel::Error));
    }
}

}  // namespace
}  // namespace brio::test
