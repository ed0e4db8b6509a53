// The scripts' beats: several handlers, safe removal, errors contained.
#include "script/LuaLooper.h"

#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/World.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

TEST(LuaLooper, RaisesTheBeatsWithHandlersAddedAndRemoved) {
    auto lua = std::make_unique<LuaTestState>();
    std::shared_ptr<lua::LuaState> state(lua->state.get(), [](lua::LuaState*) {});
    engine::Node* host = engine::Node::Create("Host");
    host->AddComponent<lua::LuaLooper>()->SetState(state);
    lua->Ok(R"(
        log = {}
        local obj = { name = "obj" }
        function obj.OnFrame(self, dt) log[#log + 1] = self.name end
        local function a(dt) log[#log + 1] = "a" .. dt end
        local function once() log[#log + 1] = "once"; Looper.Frame:Remove(once) end
        local function late() log[#log + 1] = "late" end
        local function bad() error("beat failed") end
        Looper.Frame:Add(a)
        Looper.Frame:Add(bad)
        Looper.Frame:Add(once)
        Looper.Frame:Add(obj.OnFrame, obj)
        Looper.AfterFrame:Add(late)
        Looper.PhysicsStep:Add(function(dt) log[#log + 1] = "step" .. dt end)
        function RemoveA() Looper.Frame:Remove(a) end
    )");
    engine::LogCapture log;
    engine::World::Instance().RunFrame(0.05);
    EXPECT_EQ(lua->Eval("table.concat(log, ' ')").AsString(),
              "step0.02 step0.02 a0.05 once obj late");
    EXPECT_EQ(log.Count("test.lua:8: beat failed", engine::LogLevel::Exception), 1u) << log.Dump();
    EXPECT_EQ(lua->Eval("Looper.Frame:Count()").AsInt(), 3);
    lua->Ok("log = {} RemoveA() Looper.PhysicsStep:Clear()");
    engine::World::Instance().RunFrame(0.05);
    EXPECT_EQ(lua->Eval("table.concat(log, ' ')").AsString(), "obj late");
    EXPECT_NE(lua->Run("Looper.Frame:Add(42)"), "");
    engine::World::Reset();
}

}  // namespace
}  // namespace brio::test
