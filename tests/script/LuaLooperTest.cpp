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

// Removal finds each handler through its index, also after holes were compacted away:
// the survivors keep their order, and one of several equal handlers goes at a time.
TEST(LuaLooper, RemovesManyHandlersKeepingTheOrder) {
    auto lua = std::make_unique<LuaTestState>();
    std::shared_ptr<lua::LuaState> state(lua->state.get(), [](lua::LuaState*) {});
    engine::Node* host = engine::Node::Create("Host");
    host->AddComponent<lua::LuaLooper>()->SetState(state);
    lua->Ok(R"(
        log = {}
        local C = {}
        function C.OnFrame(self) log[#log + 1] = self.id end
        local objs, fns = {}, {}
        for i = 1, 300 do
            if i % 3 == 0 then
                objs[i] = { id = i }
                Looper.Frame:Add(C.OnFrame, objs[i])
            else
                fns[i] = function() log[#log + 1] = i end
                Looper.Frame:Add(fns[i])
            end
        end
        local twice = function() log[#log + 1] = "twice" end
        Looper.Frame:Add(twice)
        Looper.Frame:Add(twice)
        -- Everything but every tenth handler goes, in a scrambled order.
        for k = 0, 299 do
            local i = (k * 7) % 300 + 1
            if i % 10 ~= 0 then
                if objs[i] then Looper.Frame:Remove(C.OnFrame, objs[i])
                else Looper.Frame:Remove(fns[i]) end
            end
        end
        Looper.Frame:Remove(twice)
        Looper.Frame:Remove(C.OnFrame, { id = 30 })  -- another object: nothing goes
        Looper.Frame:Remove(fns[1])                  -- gone already
    )");
    EXPECT_EQ(lua->Eval("Looper.Frame:Count()").AsInt(), 31);
    engine::World::Instance().RunFrame(0.05);
    std::string expected;
    for (int i = 10; i <= 300; i += 10) expected += std::to_string(i) + " ";
    EXPECT_EQ(lua->Eval("table.concat(log, ' ')").AsString(), expected + "twice");
    // Removing during a raise skips the handler at once; adding runs from the next beat.
    lua->Ok(R"(
        log = {}
        Looper.Frame:Clear()
        local b
        local function a() log[#log + 1] = "a" Looper.Frame:Remove(b) Looper.Frame:Add(function() log[#log + 1] = "new" end) end
        b = function() log[#log + 1] = "b" end
        Looper.Frame:Add(a)
        Looper.Frame:Add(b)
    )");
    engine::World::Instance().RunFrame(0.05);
    EXPECT_EQ(lua->Eval("table.concat(log, ' ')").AsString(), "a");
    engine::World::Reset();
}

}  // namespace
}  // namespace brio::test
