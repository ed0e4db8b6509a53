// The component driver forwards its node's engine events to script callbacks.
#include "script/ComponentDriver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/World.h"
#include "support/TempDir.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

using Custom::ComponentDriver;

class ComponentDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::TypeRegistry::EnsureRegistered<ComponentDriver>();
        lua = std::make_unique<LuaTestState>();
        root.Write("A.scene.json", R"({"nodes": [{"name": "A"}]})");
        root.Write("B.scene.json", R"({"nodes": [{"name": "B"}]})");
        engine::World::Instance().SetBuildScenes(
            {{"A", root.Str() + "/A.scene.json"}, {"B", root.Str() + "/B.scene.json"}});
        lua->Ok(R"(
            log = {}
            function note(s) log[#log + 1] = s end
            function Log() local s = table.concat(log, ","); log = {}; return s end
        )");
    }
    void TearDown() override {
        lua.reset();
        engine::World::Reset();
    }
    std::string Log() { return lua->Eval("Log()").AsString(); }

    TempDir root;
    std::unique_ptr<LuaTestState> lua;
};

TEST_F(ComponentDriverTest, GetAndNewInstance) {
    lua->Ok(R"(
        local node = Node.New("Hero")
        local d = ComponentDriver.Get(node)
        assert(d ~= nil and ComponentDriver.Get(node) == d, "Get adds one driver only")
        assert(#node:GetComponents(ComponentDriver) == 1)
        local e = ComponentDriver.NewInstance()
        assert(e.node.name == "New Node" and e ~= d)
        assert(ComponentDriver.Get(nil) == nil)
    )");
}

TEST_F(ComponentDriverTest, CallbacksAreReadWhenTheirEventHappens) {
    auto& w = engine::World::Instance();
    lua->Ok(R"(
        d = ComponentDriver.NewInstance()
        d.m_OnCreate = function() note("create") end      -- too late: creation happened inside NewInstance
        d.m_OnBegin = function() note("begin") end
        d.m_OnFrame = function() note("frame") end
        d.m_OnAfterFrame = function() note("after") end
        d.m_OnPhysicsStep = function() note("physics") end
    )");
    w.RunFrame(0.02);
    EXPECT_EQ(Log(), "begin,physics,frame,after");
    lua->Ok("d.m_OnFrame = nil; d.m_OnAfterFrame = nil; d.m_OnPhysicsStep = nil");
    w.RunFrame(0.02);
    EXPECT_EQ(Log(), "");
    // Unset, the driver left the frame lists; a callback set again brings it back,
    // also one set while the driver is disabled.
    w.RunFrame(0.02);
    lua->Ok(R"(
        d.m_OnFrame = function() note("frame") end
        d.enabled = false
        d.m_OnAfterFrame = function() note("after") end
        d.enabled = true
    )");
    w.RunFrame(0.02);
    EXPECT_EQ(Log(), "frame,after");
    lua->Ok("d.m_OnFrame = nil; d.m_OnAfterFrame = nil");
    w.RunFrame(0.02);
    EXPECT_EQ(Log(), "");
    lua->Ok(R"(
        d.m_OnActivate = function() note("on") end
        d.m_OnDeactivate = function() note("off") end
        d.m_OnAppFocus = function(f) note("focus " .. tostring(f)) end
        d.m_OnAppPause = function(p) note("pause " .. tostring(p)) end
        d.m_OnAppQuit = function() note("quit") end
        d.node:SetActive(false)
        d.node:SetActive(true)
        d.enabled = false
    )");
    w.SetFocus(false);
    w.SetPaused(true);  // disabled: no pause event
    lua->Ok("d.enabled = true");
    w.SetPaused(false);
    w.Quit();
    EXPECT_EQ(Log(), "off,on,off,on,pause false,quit");
    EXPECT_TRUE(lua->Eval("d.m_OnBegin").Kind() == engine::VariantKind::Function);
}

TEST_F(ComponentDriverTest, SceneEventsOnlyBetweenFirstFrameAndDestruction) {
    auto& w = engine::World::Instance();
    lua->Ok(R"(
        d = ComponentDriver.NewInstance()
        Object.DontDestroyOnLoad(d.node)
        d.m_OnSceneLoaded = function(scene, mode) note("loaded " .. scene.name .. " " .. mode) end
        d.m_OnSceneUnloaded = function(scene) note("unloaded " .. scene.name) end
        d.m_OnActiveSceneChanged = function(a, b) note("active " .. b.name) end
        d.m_OnRemoved = function() note("removed") end
    )");
    ASSERT_TRUE(w.LoadScene(0));
    EXPECT_EQ(Log(), "");  // before the first frame: not subscribed
    w.RunFrame(0.02);
    ASSERT_TRUE(w.LoadScene(1));
    EXPECT_EQ(Log(), "unloaded A,active B,loaded B " +
                         std::to_string(static_cast<int>(engine::LoadSceneMode::Single)));
    // The handlers scripts may call themselves.
    lua->Ok(R"(
        d.m_OnAfterDraw = function() note("drawn") end
        d:OnPostRender()
        d:OnActiveSceneChanged(SceneManager.GetActiveScene(), SceneManager.GetActiveScene())
        Object.DestroyImmediate(d)
    )");
    EXPECT_EQ(Log(), "drawn,active B,removed");
    ASSERT_TRUE(w.LoadScene(0));
    EXPECT_EQ(Log(), "");
}

TEST_F(ComponentDriverTest, ContactTriggerVisibilityAndCameraEvents) {
    auto& w = engine::World::Instance();
    lua->Ok(R"(
        d = ComponentDriver.NewInstance()
        other = Node.New("Other")
        d.m_OnContactBegin = function(c) note("hit " .. c.node.name .. " " .. c.point.x) end
        d.m_OnContactStay2D = function(c) note("stay2d " .. c.point.y) end
        d:SetZoneEnter(function(col) note("zone " .. col.node.name) end)
        d.m_OnZoneExit2D = function(col) note("zone2d " .. tostring(col.isTrigger)) end
        d.m_OnParticleHit = function(n) note("particle " .. n.name) end
        d.m_OnShown = function() note("shown") end
        d.m_OnHidden = function() note("hidden") end
        d.m_OnBeforeObjectDraw = function() note("willrender") end
        d.m_OnBeforeCull = function() note("cull") end
        d.m_OnBeforeDraw = function() note("predraw") end
        d.m_OnAfterDraw = function() note("postdraw") end
        d.m_OnImageFilter = function(src, dst) note("filter " .. src.width .. " " .. tostring(dst)) end
        d.m_OnObjectDraw = function() note("objectdraw") end
    )");
    engine::Node* node = lua->Eval("d.node").AsObjectOf<engine::Node>();
    engine::Node* other = lua->Eval("other").AsObjectOf<engine::Node>();
    ASSERT_TRUE(node && other);
    auto* collider = other->AddComponent<engine::Collider>();
    auto* collider2d = other->AddComponent<engine::Collider2D>();
    collider2d->isTrigger = true;
    w.RaiseCollision(node, engine::Collision{other, collider, {1.5f, 0, 0}, {}}, 0);
    w.RaiseCollision2D(node, engine::Collision2D{other, collider2d, {0, 2.5f}, {}}, 1);
    w.RaiseTrigger(node, collider, 0);
    w.RaiseTrigger2D(node, collider2d, 2);
    w.RaiseParticleCollision(node, other);
    w.RaiseVisibility(node, true);
    w.RaiseVisibility(node, false);
    w.RaiseWillRenderObject(node);
    engine::Texture source;
    source.width = 4;
    w.RaiseCameraDraw(node, &source, nullptr);
    EXPECT_EQ(Log(),
              "hit Other 1.5,stay2d 2.5,zone Other,zone2d true,particle "
              "Other,shown,hidden,willrender,cull,predraw,"
              "postdraw,filter 4 nil,objectdraw");
}

TEST_F(ComponentDriverTest, AnErrorInACallbackIsLoggedAndTheFrameGoesOn) {
    lua->Ok(R"(
        bad = ComponentDriver.NewInstance()
        bad.m_OnFrame = function() error("frame failed") end
        good = ComponentDriver.NewInstance()
        good.m_OnFrame = function() note("good") end
    )");
    engine::LogCapture log;
    engine::World::Instance().RunFrames(2, 0.02);
    EXPECT_EQ(Log(), "good,good");
    EXPECT_EQ(log.Count("test.lua:3: frame failed", engine::LogLevel::Exception), 2u) << log.Dump();
}

}  // namespace
}  // namespace brio::test
