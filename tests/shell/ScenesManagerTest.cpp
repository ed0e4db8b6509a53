/*
 * Checks direct and background scene loading and when the callbacks of the latter run. The fixture
 * writes a small project of three scenes to a temporary folder, each with one node named after it,
 * and starts in Boot. A direct load is complete on return, while a background load needs frames to
 * be run before the scene, the log lines and the callback can be checked. Callbacks come in two
 * kinds, a C++ function and a script function, and the second is disposed after its call.
 */
#include "shell/ScenesManager.h"

#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/World.h"
#include "support/TempDir.h"

namespace {

using Custom::ScenesManager;
using engine::World;

// A script function stand-in: counts calls and refuses calls once disposed.
class ScriptFunction : public engine::Function {
public:
    int calls = 0;
    bool disposed = false;
    engine::Variant Invoke(std::span<const engine::Variant>) override {
        // Makes a call in the wrong order fail loudly instead of being counted.
        if (disposed) throw std::logic_error("called after dispose");
        ++calls;
        return {};
    }
    void Dispose() override { disposed = true; }
    bool IsDisposed() const override { return disposed; }
};

class ScenesManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The settings list the scenes by path, while the tests load them by short name.
        m_Dir.Write(
            "Scenes/BuildSettings.json",
            R"({"scenes": ["Scenes/Boot.scene.json", "Scenes/Lobby.scene.json", "Scenes/Fight.scene.json"]})");
        for (const char* name : {"Boot", "Lobby", "Fight"})
            m_Dir.Write(std::string("Scenes/") + name + ".scene.json",
                        std::string(R"({"nodes": [{"name": "In)") + name + R"("}]})");
        // Without the scene list no load below could be judged, so set-up stops here if it cannot
        // be read.
        ASSERT_TRUE(World::Instance().LoadBuildSettings(m_Dir.Str()));
        World::Instance().LoadScene("Boot");
    }
    static std::string ActiveScene() { return World::Instance().GetActiveScene()->name; }
    brio::test::TempDir m_Dir;
};

TEST_F(ScenesManagerTest, LoadSceneSwitchesAtOnce) {
    ScenesManager::Instance()->LoadScene("Lobby");
    // No frame has been run, so the switch must have happened inside the call.
    EXPECT_EQ(ActiveScene(), "Lobby");
    EXPECT_NE(World::Instance().FindNode("InLobby"), nullptr);
    EXPECT_EQ(World::Instance().FindNode("InBoot"), nullptr);
}

TEST_F(ScenesManagerTest, AsyncLoadWithoutCallbackLogsThreeLines) {
    engine::LogCapture log;
    ScenesManager::Instance()->LoadSceneAsync("Lobby");
    World::Instance().RunFrames(5);
    EXPECT_EQ(ActiveScene(), "Lobby");
    EXPECT_EQ(log.Messages(engine::LogLevel::Info),
              (std::vector<std::string>{"[ScenesManager]-->loadasync-->Lobby",
                                        "[ScenesManager]Lobby-->LoadSceneImp-->Action",
                                        "[ScenesManager]Lobby-->Loaded"}))
        << log.Dump();
}

TEST_F(ScenesManagerTest, CallbackRunsOnceAfterTheSceneHasLoaded) {
    int calls = 0;
    bool loadedWhenCalled = false;
    ScenesManager* m = ScenesManager::Instance();
    m->LoadSceneAsync("Lobby", [&] {
        ++calls;
        loadedWhenCalled = World::Instance().FindNode("InLobby") != nullptr;
    });
    // Directly after the call the load is only pending: its routine is held by the manager and the
    // callback has not run.
    EXPECT_NE(m->m_loadRoutine, nullptr);
    EXPECT_EQ(calls, 0);
    // The lambda refers to local variables, so the load has to finish before this test returns.
    World::Instance().RunFrames(6);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(loadedWhenCalled);
}

TEST_F(ScenesManagerTest, SecondLoadReplacesTheFirstAndOnlyItsCallbackRuns) {
    int first = 0, second = 0;
    ScenesManager* m = ScenesManager::Instance();
    m->LoadSceneAsync("Lobby", [&] { ++first; });
    // Started before any frame has run, so the first load is still pending; it is dropped together
    // with its callback.
    m->LoadSceneAsync("Fight", [&] { ++second; });
    World::Instance().RunFrames(6);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(ActiveScene(), "Fight");
}

TEST_F(ScenesManagerTest, ScriptFunctionCallbackIsCalledOnceAndDisposed) {
    engine::LogCapture log;
    // The test keeps its own share of the function, so the call count and the disposed state can
    // still be read after the manager is done with it.
    auto fn = std::make_shared<ScriptFunction>();
    ScenesManager::Instance()->LoadSceneAsync("Lobby", engine::FunctionPtr(fn));
    World::Instance().RunFrames(6);
    EXPECT_EQ(fn->calls, 1);
    EXPECT_TRUE(fn->IsDisposed());
    // The log line tells the two callback kinds apart: "LuaFunction" here, "Action" for a C++
    // callback or none.
    EXPECT_TRUE(log.Contains("[ScenesManager]Lobby-->LoadSceneImp-->LuaFunction")) << log.Dump();
}

TEST_F(ScenesManagerTest, UnknownSceneStillReportsCompletion) {
    engine::LogCapture log;
    int calls = 0;
    // A scene that cannot be loaded must not leave the caller waiting: the callback runs, the
    // active scene stays Boot and the error names the missing scene.
    ScenesManager::Instance()->LoadSceneAsync("Nowhere", [&] { ++calls; });
    World::Instance().RunFrames(4);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ActiveScene(), "Boot");
    EXPECT_TRUE(log.Contains("Nowhere", engine::LogLevel::Error)) << log.Dump();
}

}  // namespace
