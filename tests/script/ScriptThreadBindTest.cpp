// The routine host from Lua: routines written in Lua with their waits, Stop,
// and actions that fail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/World.h"
#include "shell/ScriptThread.h"
#include "tests/script/LuaTestState.h"

namespace brio::test {
namespace {

// Holds a Lua state and drives the engine's frames by hand. Game time moves only through `Frames`,
// so the tests can expect exact frame numbers.
class ScriptThreadBind : public ::testing::Test {
protected:
    void SetUp() override { lua = std::make_unique<LuaTestState>(); }
    // Every test must leave the Lua stack empty, which catches values left behind by a binding.
    // The state is destroyed before the world is reset.
    void TearDown() override {
        if (lua) EXPECT_EQ(lua_gettop(lua->state->L()), 0);
        lua.reset();
        engine::World::Reset();
    }
    // With the default step a frame lasts 0.1 game seconds, and the waits in the tests are chosen
    // to fit that.
    void Frames(int n, double dt = 0.1) {
        lua::LuaState::TopLevelScope top(*lua->state);
        engine::World::Instance().RunFrames(n, dt);
    }
    std::unique_ptr<LuaTestState> lua;
};

TEST_F(ScriptThreadBind, LuaRoutinesWaitForWhatTheyYield) {
    // Traced at 0.1 s a frame: `inner` waits 0.25 s from time 0 and wakes at 0.3, in frame 3.
    // `outer` starts its 0.3 s wait in frame 1 and wakes at 0.4, in frame 4. A condition that
    // already holds, or a routine that is already done, still costs one frame, which gives 5 and
    // 6.
    lua->Ok(R"(
        log = {}
        local function note(s) log[#log + 1] = s .. "@" .. Time.frameCount end
        flag = false
        inner = ScriptThread.Start(function() coroutine.yield(0.25); note("inner") end)
        outer = ScriptThread.Start(function()
            note("start")
            coroutine.yield()             -- the next frame
            note("frame")
            coroutine.yield(0.3)          -- game seconds
            note("seconds")
            coroutine.yield(function() return flag end)
            note("condition")
            coroutine.yield(inner)        -- another routine (already done)
            note("routine")
        end)
        assert(log[1] == "start@0", "runs to its first wait at once")
    )");
    Frames(2);
    // The flag is set after frame 2, well before `outer` gets to its condition in frame 4.
    lua->Ok("flag = true");
    Frames(6);
    EXPECT_EQ(lua->Eval("table.concat(log, ' ')").AsString(),
              "start@0 frame@1 inner@3 seconds@4 condition@5 routine@6");
    EXPECT_TRUE(lua->Eval("outer.IsFinished").AsBool());
}

TEST_F(ScriptThreadBind, StopEndsARoutineAndACoroutineCanBeStarted) {
    lua->Ok(R"(
        n = 0
        r = ScriptThread.Start(coroutine.create(function() while true do n = n + 1; coroutine.yield() end end))
    )");
    Frames(3);
    lua->Ok("ScriptThread.Stop(r)");
    Frames(3);
    // The first step runs inside `Start`, then one in each of three frames, which makes 4. The
    // three frames after `Stop` add nothing.
    EXPECT_EQ(lua->Eval("n").AsInt(), 4);
    EXPECT_TRUE(lua->Eval("r.IsFinished").AsBool());
    EXPECT_THAT(lua->Run("ScriptThread.Start(42)"),
                ::testing::HasSubstr("a routine is a Lua function or a Lua coroutine"));
    // The coroutine has an empty body, so the one resume finishes it and `Start` is given a dead
    // one.
    EXPECT_THAT(lua->Run("local co = coroutine.create(function() end); coroutine.resume(co); "
                         "ScriptThread.Start(co)"),
                ::testing::HasSubstr("the coroutine is dead or running"));
}

TEST_F(ScriptThreadBind, AFailingActionIsLoggedOnceAndItsRoutineEnds) {
    struct Case {
        const char* start;
    };
    // Each entry counts the call before it fails, and each would repeat or go on if the error did
    // not end it, except for the single `DoAction`.
    for (const Case& c : {
             Case{"ScriptThread.RepeatDoAction(function() calls = calls + 1; error('boom') end, "
                  "0.1)"},
             Case{"ScriptThread.DoActionEverySecond(function() calls = calls + 1; error('boom') "
                  "end)"},
             Case{"ScriptThread.DoAction(function() calls = calls + 1; error('boom') end, 0.1)"},
             Case{"ScriptThread.Start(function() while true do calls = calls + 1; "
                  "coroutine.yield(0.1); error('boom') end end)"},
         }) {
        engine::LogCapture log;
        lua->Ok("calls = 0");
        lua->Ok(c.start);
        // Forty frames are 4 game seconds, enough for even the once-a-second action to come round
        // again if it were still alive.
        Frames(40);
        EXPECT_EQ(lua->Eval("calls").AsInt(), 1) << c.start;
        EXPECT_EQ(log.Count("boom", engine::LogLevel::Exception), 1u) << c.start << log.Dump();
        // Clears away whatever is left, so that no routine of this case can add to `calls` in the
        // next.
        Custom::ScriptThread::StopAll();
    }
}

// `first` has to exist beforehand, since only a later ScriptThread removes itself. The new
// component, or the copy, is already destroyed when the call returns, so Lua gets nil and not an
// object that is dead on arrival.
TEST_F(ScriptThreadBind, ACallThatDestroysWhatItReturnsGivesNone) {
    // A second ScriptThread destroys its own node as it is created.
    lua->Ok(R"(
        local first = ScriptThread.Instance
        local other = Node.New("Other")
        local added = other:AddComponent(typeof("Custom.ScriptThread"))
        assert(added == nil and IsNull(other), "the node went with it")
        assert(Object.Instantiate(first.node) == nil, "the copy destroyed itself")
        assert(ScriptThread.Instance == first)
    )");
}

}  // namespace
}  // namespace brio::test
