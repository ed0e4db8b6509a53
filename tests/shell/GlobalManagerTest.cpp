/*
 * Drives the boot chain with recording stages in place of the real ones and checks which stages
 * run, in what order and with what progress values. Set-up fills the shared stage table with
 * lambdas that write into the fixture, and Boot() adds the component and runs one frame. The
 * update stage keeps its finish callback instead of calling it, so the chain stops there until
 * FinishUpdate() lets it go on. With the update skipped, the whole chain completes inside Boot().
 */
#include "shell/GlobalManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Platform.h"
#include "engine/World.h"

namespace {

using Custom::GlobalManager;
using engine::World;

// An empty component, so that the script host stage has something real to put on the boot node and
// return.
class ScriptHostStub : public engine::Component {};

// Boot stages that record what the chain asks of them, in order.
class GlobalManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        World::Reset();  // no boot component of an earlier case
        // The table is static and shared by all boot components, so it must be filled before
        // Boot() creates one.
        auto& s = GlobalManager::Stages();
        s.prepareCache = [this] { calls.push_back("prepareCache"); };
        s.readStoredLanguage = [this] {
            calls.push_back("readLanguage");
            return stored;
        };
        s.addLocalizationManager = [this](engine::Node&) { calls.push_back("addLocalization"); };
        // Adding 100 shows that an id came from the device language and not from stored text such
        // as "2".
        s.languageIdForDevice = [](engine::SystemLanguage l) { return 100 + static_cast<int>(l); };
        // The language is kept apart from the call list, so the expected sequences below do not
        // contain it.
        s.setLanguage = [this](int id) { language = id; };
        // Kept twice: as a number for exact comparison, and as text to show its place among the
        // other calls.
        s.updateFirstLoading = [this](float p) {
            progress.push_back(p);
            calls.push_back(engine::Format("progress {0:F1}", p));
        };
        s.openUpdateWindow = [this] { calls.push_back("openUpdate"); };
        s.closeUpdateWindow = [this] { calls.push_back("closeUpdate"); };
        s.isAutoUpdate = [this] { return autoUpdate; };
        s.updateGame = [this](std::function<void(bool)> finish) {
            calls.push_back("updateGame");
            // Held rather than called, as a real update would finish some frames later.
            updateFinish = std::move(finish);
        };
        s.initResources = [this](std::function<void(bool)> finish) {
            calls.push_back("initResources");
            // Answers inside the call, so resource loading never makes the chain wait; resourcesOk
            // chooses success or failure.
            finish(resourcesOk);
        };
        s.initAtlases = [this] { calls.push_back("initAtlases"); };
        s.addScriptHost = [this](engine::Node& boot,
                                 std::function<void()> initFinish) -> engine::Component* {
            calls.push_back("addScriptHost");
            auto* host = boot.AddComponent<ScriptHostStub>();
            // Called before the host is returned, so whatever the chain does on it happens before
            // it has the host pointer.
            initFinish();
            return host;
        };
        s.authenticate = [this] { calls.push_back("authenticate"); };
        s.initTweens = [this] { calls.push_back("initTweens"); };
        s.dispatchNet = [this] { ++dispatches; };
        s.closeAllNet = [this] { calls.push_back("closeAllNet"); };
        // Together with autoUpdate being true, a reachable network makes the update stage run
        // unless a test changes one of them.
        engine::Platform::Instance().internetReachability =
            engine::NetworkReachability::ReachableViaLocalAreaNetwork;
    }
    // The lambdas hold a pointer to this fixture, which dies with the test, while the table lives
    // on. Emptying it keeps a later call from reaching a dead object.
    void TearDown() override { GlobalManager::Stages() = {}; }

    GlobalManager* Boot() {
        auto* g = engine::Node::Create("Boot")->AddComponent<GlobalManager>();
        // This frame already dispatches network messages once, which the dispatch counts below
        // include.
        World::Instance().RunFrames(1);
        return g;
    }
    // The update flow reports back.
    void FinishUpdate() {
        ASSERT_TRUE(updateFinish);
        // The member is emptied before the call, so finishing the same update twice fails the
        // assertion above. The chain goes on although the value passed is false.
        std::exchange(updateFinish, nullptr)(false);
    }

    // Without a value it stands for a language that was never stored, which differs from a stored
    // empty text.
    std::optional<std::string> stored;
    bool autoUpdate = true;
    bool resourcesOk = true;
    int language = -1;
    int dispatches = 0;
    std::vector<float> progress;
    std::vector<std::string> calls;
    std::function<void(bool)> updateFinish;
};

TEST_F(GlobalManagerTest, BootChainRunsStagesInOrder) {
    // The chain stops at the update, but the boot code after it does not: authenticate and
    // initTweens run while the update is still waiting.
    GlobalManager* g = Boot();
    EXPECT_EQ(GlobalManager::Instance.Get(), g);
    EXPECT_TRUE(g->GetNode()->SurvivesSceneChange());
    EXPECT_TRUE(engine::Platform::Instance().runInBackground);
    // An interrupted install is completed before anything reads the cache.
    EXPECT_EQ(calls, (std::vector<std::string>{"prepareCache", "readLanguage", "addLocalization",
                                               "progress 0.0", "openUpdate", "updateGame",
                                               "authenticate", "initTweens"}));
    // Emptied so that the next list holds just what the end of the update sets off.
    calls.clear();
    FinishUpdate();
    EXPECT_EQ(calls, (std::vector<std::string>{"closeUpdate", "progress 0.2", "initResources",
                                               "progress 0.5", "initAtlases", "addScriptHost",
                                               "progress 1.0"}));
    EXPECT_EQ(progress, (std::vector<float>{0, 0.2f, 0.5f, 1}));
    EXPECT_NE(g->m_LuaManager.Get(), nullptr);
    // The host that the stage returned is the one kept, and it lives on the boot node itself.
    EXPECT_EQ(g->m_LuaManager->GetNode(), g->GetNode());

    World::Instance().RunFrames(3);
    EXPECT_EQ(dispatches, 4);  // every frame, the boot frame included
}

// A game going back to its first scene loads the boot node again: the copy
// removes itself and the chain does not run twice.
TEST_F(GlobalManagerTest, TheFirstSceneLoadedAgainDoesNotBootTwice) {
    // With no update to wait for, the first boot is complete before the copy arrives, so any
    // further call must come from the copy.
    autoUpdate = false;
    GlobalManager* g = Boot();
    ASSERT_NE(g->m_LuaManager.Get(), nullptr);
    calls.clear();
    engine::Ref<engine::Node> copy(engine::Node::Create("Boot"));
    copy->AddComponent<GlobalManager>();
    // Two frames on top of the boot frame make 3 dispatches; a copy that stayed alive would raise
    // the number.
    World::Instance().RunFrames(2);
    EXPECT_TRUE(calls.empty()) << calls.front();
    EXPECT_FALSE(copy) << "the copy's node is gone";
    EXPECT_EQ(GlobalManager::Instance.Get(), g);
    EXPECT_EQ(dispatches, 3) << "one boot component dispatches, once a frame";
}

TEST_F(GlobalManagerTest, UpdateStageIsSkippedWithoutNetworkOrAutoUpdate) {
    struct Case {
        const char* name;
        engine::NetworkReachability reach;
        bool autoUpdate;
    };
    for (const Case& c :
         {Case{"unreachable", engine::NetworkReachability::NotReachable, true},
          Case{"auto-update off", engine::NetworkReachability::ReachableViaCarrierDataNetwork,
               false}}) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not per loop round, so the world and the lists are cleared
        // here.
        World::Reset();
        calls.clear();
        progress.clear();
        engine::Platform::Instance().internetReachability = c.reach;
        autoUpdate = c.autoUpdate;
        Boot();
        // The chain now runs to its end without waiting, so authenticate and initTweens come last.
        // The update window is closed although it was never opened.
        EXPECT_EQ(calls,
                  (std::vector<std::string>{
                      "prepareCache", "readLanguage", "addLocalization", "progress 0.0",
                      "closeUpdate", "progress 0.2", "initResources", "progress 0.5", "initAtlases",
                      "addScriptHost", "progress 1.0", "authenticate", "initTweens"}));
    }
}

TEST_F(GlobalManagerTest, FailedResourceInitStillStartsScripts) {
    // The failure must not hold the chain: progress still reaches 1 and the script host is added
    // once.
    resourcesOk = false;
    autoUpdate = false;
    Boot();
    EXPECT_EQ(progress, (std::vector<float>{0, 0.2f, 0.5f, 1}));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "addScriptHost"), 1);
}

TEST_F(GlobalManagerTest, QuitClosesConnectionsBeforeBootHasFinished) {
    engine::LogCapture log;
    Boot();  // waits in the update flow
    ASSERT_TRUE(updateFinish);
    // At this point neither resources nor the script host have been set up, and quitting must
    // still close the connections.
    World::Instance().Quit();
    EXPECT_EQ(calls.back(), "closeAllNet");
    EXPECT_TRUE(log.Contains("GlobalManager.OnApplicationQuit", engine::LogLevel::Info));
}

TEST_F(GlobalManagerTest, StoredLanguageWinsOverTheDeviceLanguage) {
    const int device = 100 + static_cast<int>(engine::SystemLanguage::Japanese);
    struct Case {
        std::optional<std::string> stored;
        int expected;
    };
    // Only text that is a whole number counts as a stored language. "0" is a valid id, while no
    // value, empty text, "zh" and "2x" with its trailing letter all fall back to the device.
    for (const Case& c : {Case{"2", 2}, Case{"0", 0}, Case{std::nullopt, device}, Case{"", device},
                          Case{"zh", device}, Case{"2x", device}}) {
        SCOPED_TRACE(c.stored.value_or("(absent)"));
        World::Reset();
        // Boot() reads the device language, so it has to be set before that call.
        engine::Platform::Instance().systemLanguage = engine::SystemLanguage::Japanese;
        stored = c.stored;
        // Reset so that a round in which no language is set cannot pass on the value of the round
        // before.
        language = -1;
        progress.clear();
        autoUpdate = false;
        Boot();
        EXPECT_EQ(language, c.expected);
        EXPECT_EQ(progress.back(), 1.0f);  // never stuck on the loading panel
    }
}

TEST_F(GlobalManagerTest, CheckNetworkStateWithoutCallbackDoesNothingWhenReachable) {
    // A null callback is allowed, and with a reachable network nothing is recorded.
    GlobalManager::CheckNetworkState(nullptr);
    EXPECT_TRUE(calls.empty());
    int called = 0;
    GlobalManager::CheckNetworkState([&] { ++called; });
    // The callback has run before the function returns, with no frame in between.
    EXPECT_EQ(called, 1);
}

}  // namespace
