// Lua values given where C++ takes any value (event payloads, posted actions,
// reflection arguments, Variant members) cross as themselves: held by a
// registry reference, released with the last C++ holder, on the main thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "engine/Debug.h"
#include "engine/World.h"
#include "net/EventDispatcher.h"
#include "net/GlobalEventServer.h"
#include "net/ThreadCommunicationEventServer.h"
#include "tests/script/LuaTestState.h"

namespace valuestest {

// Keeps any value, and hands it back.
class Holder {
public:
    // Takes any value, so a Lua table stored here stays the same table.
    engine::Variant value;
    // Has a fixed element type, so a Lua table written to it must be converted. The tests set this
    // against `value`.
    std::vector<int> items;
    // Takes and returns a Variant, so one call carries a value from Lua to C++ and back.
    static engine::Variant Echo(engine::Variant v) { return v; }
    engine::Variant Get() const { return value; }
    static void Reflect(engine::TypeBuilder<Holder>& t) {
        // Scripts create the type as `Holder`, while the reflection calls look it up by its full
        // name, `Test.Holder`.
        t.Name("Holder", "Test")
            .Constructor<>()
            .Field("value", &Holder::value)
            .Field("items", &Holder::items)
            .Method("Echo", &Holder::Echo)
            .Method("Get", &Holder::Get);
    }
};

}  // namespace valuestest

namespace brio::test {
namespace {

using Bridge = net::ThreadCommunicationEventServer;

// Several tests leave callbacks in event servers that outlive the Lua state, so most of the work
// here is clearing them up in the right order.
class ScriptValues : public ::testing::Test {
protected:
    // `Holder` is registered before the state is made, so that scripts can use it from the start.
    void SetUp() override {
        engine::TypeRegistry::EnsureRegistered<valuestest::Holder>();
        lua = std::make_unique<LuaTestState>();
    }
    // The bridge, the global event server and the dispatcher are shared by the process and may
    // still hold Lua functions, so they are emptied while the state is alive. Listeners go before
    // the queue is drained: an event left over then finds no callback, which matters because some
    // callbacks refer to locals of a finished test.
    void TearDown() override {
        Bridge::Clear();
        Bridge::DrainQueue();
        net::GlobalEventServer::Instance().mEventServer.Clear();
        net::EventDispatcher::Cleanup();
        if (lua) EXPECT_EQ(lua_gettop(lua->state->L()), 0);
        lua.reset();
        engine::World::Reset();
    }
    std::unique_ptr<LuaTestState> lua;
};

// Each way in: `send(t, H)` hands `t` to C++, which hands it to `H`.
struct Route {
    const char* name;
    // Lua code placed into the test script after `t` and `H` have been defined.
    const char* send;
};
// The last two entries use the same code. Their names select a different value to send, so
// renaming them means changing the test below.
const Route kRoutes[] = {
    {"EventServer.Fire", "local s = EventServer.New(); s:Register('e', H); s:Fire('e', t)"},
    {"GlobalEventServer",
     "local s = GlobalEventServer.Instance.mEventServer; s:Register('g', H); s:Fire('g', t)"},
    {"bridge Fire",
     "ThreadCommunicationEventServer.Register('b', H); "
     "ThreadCommunicationEventServer.Fire('b', t); "
     "ThreadCommunicationEventServer.DrainQueue()"},
    {"bridge DoAction",
     "ThreadCommunicationEventServer.DoAction(H, t); "
     "ThreadCommunicationEventServer.DrainQueue()"},
    {"EventDispatcher",
     "EventDispatcher.AddEventListener('d', H); "
     "EventDispatcher.TriggerEvent('d', t)"},
    {"reflection argument", "H(ReflectionTool.CallStaticFunction('Test.Holder', 'Echo', { t }))"},
    {"reflection instance call",
     "local h = Holder.New(); h.value = t; H(ReflectionTool.CallInstanceFunction(h, 'Get', nil))"},
    {"Variant field", "local h = Holder.New(); h.value = t; H(h.value)"},
    {"coroutine", "H(Holder.Echo(t))"},
    {"foreign userdata", "H(Holder.Echo(t))"},
};

TEST_F(ScriptValues, ReachTheReceiverAsTheSameValue) {
    // The table mixes list items, a string key, a boolean key and a metatable. Converting it to a
    // C++ list or map and back would lose some of these.
    lua->Ok(R"(
        mt = { __index = function(_, k) return "meta " .. k end }
        function Fresh() return setmetatable({ 10, 20, x = "y", [true] = "b" }, mt) end
    )");
    for (const Route& r : kRoutes) {
        std::string name = r.name;
        std::string value = name == "coroutine"          ? "coroutine.create(function() end)"
                            : name == "foreign userdata" ? "io.stdout"
                                                         : "Fresh()";
        // `rawequal` compares identity, so an equal copy would not pass. `H` writes its mark only
        // into tables, since a coroutine or a file handle cannot take a new field.
        std::string code = "local t = " + value + R"(
            local got
            local function H(obj)
                got = obj
                if type(obj) == "table" then obj.seen = true end
            end
            )" + r.send + R"(
            assert(rawequal(got, t), "the same value, got " .. tostring(got))
            if type(t) == "table" then
                assert(getmetatable(got) == mt and got.missing == "meta missing")
                assert(#got == 2 and got[1] == 10 and got.x == "y" and got[true] == "b")
                assert(t.seen, "the receiver's change is seen by the sender")
            end
        )";
        // `Run` returns the error text, and an empty string when the script succeeded.
        EXPECT_EQ(lua->Run(code), "") << name;
    }
}

TEST_F(ScriptValues, TypedReceiversStillGetConvertedValues) {
    // The converted list counts from 0, so `{ 4, 5, 6 }` has its last element at `items[2]`. An
    // element of the wrong type raises an error that names both types.
    lua->Ok(R"(
        -- A list or a map parameter of reflection converts the table.
        local h = Holder.New()
        assert(XMLUtils.PackList({ 1, 2, 3 }) == "1,2,3")
        assert(XMLUtils.PackMap({ a = 1 }) == "a:1")
        local m = XMLUtils.ParseMap("a:1,b:2")
        local packed = XMLUtils.PackMap(m)
        assert(packed == "a:1,b:2", packed)
        -- Reflection takes its values untyped; a typed member written with a table converts it.
        ReflectionTool.SetInstanceFieldValue(h, "items", { 4, 5, 6 })
        assert(h.items.Count == 3 and h.items[2] == 6)
        local ok, e = pcall(ReflectionTool.SetInstanceFieldValue, h, "items", { "x" })
        assert(not ok and e:find("expected integer, got string"), e)
    )");
}

TEST_F(ScriptValues, TheReferenceGoesWithTheLastCppHolder) {
    // The weak table does not keep its key alive, so its entry shows whether anything else does.
    // Once the `do` block ends, the C++ field is the only holder, and setting it to nil must let
    // the table be collected.
    lua->Ok(R"(
        holder = Holder.New()
        weak = setmetatable({}, { __mode = "k" })
        do
            local t = {}
            weak[t] = true
            holder.value = t
        end
        collectgarbage(); collectgarbage()
        assert(next(weak) ~= nil, "C++ holds it")
        holder.value = nil
        collectgarbage(); collectgarbage()
        assert(next(weak) == nil, "released with its holder")
    )");
}

TEST_F(ScriptValues, ADropOnAnotherThreadWaitsForTheMainThread) {
    lua->Ok("weak = setmetatable({}, { __mode = 'k' }) local t = {} weak[t] = true held = t");
    engine::Variant v = lua->Eval("held");
    // The Variant holds a reference to the table, not a converted copy; otherwise the rest of the
    // test would prove nothing.
    ASSERT_EQ(v.Kind(), engine::VariantKind::Script);
    // Removes Lua's own strong reference, leaving `v` as the only holder.
    lua->Ok("held = nil");
    // The value is moved into the thread, so its last holder goes away there and not here. A Lua
    // state must not be used from two threads at once, so the reference can only be queued for
    // release. The join makes sure the drop has happened before the check.
    std::thread([v = std::move(v)]() mutable { v = engine::Variant(); }).join();
    lua->Ok("collectgarbage(); collectgarbage(); assert(next(weak) ~= nil, 'not released there')");
    // Gives up the queued references on this thread, after which the collector can take the table.
    lua->state->ReleasePendingReferences();
    lua->Ok("collectgarbage(); collectgarbage(); assert(next(weak) == nil, 'released here')");
}

TEST_F(ScriptValues, AnErrorInABridgeCallbackIsAFireError) {
    engine::LogCapture log;
    lua->Ok(R"(
        ran = {}
        ThreadCommunicationEventServer.Register("e", function() ran[#ran + 1] = "first"; error("boom") end)
        ThreadCommunicationEventServer.Register("e", function() ran[#ran + 1] = "second" end)
        ThreadCommunicationEventServer.Register("next", function() ran[#ran + 1] = "next" end)
        ThreadCommunicationEventServer.Fire("e", 1)
        ThreadCommunicationEventServer.Fire("next", 2)
    )");
    Bridge::DrainQueue();  // from the frame loop, as a booted game drains
    // The first listener fails, so the second one for `e` is skipped. The drain still goes on to
    // the next event.
    EXPECT_EQ(lua->Eval("table.concat(ran, ',')").AsString(), "first,next");
    EXPECT_EQ(log.Count("EventServer.Fire: EventID e", engine::LogLevel::Error), 1u) << log.Dump();
    EXPECT_TRUE(log.Contains("boom"));
}

TEST_F(ScriptValues, TheDrainRunsCallbacksWithoutItsLock) {
    // A callback that waits for a worker which posts meanwhile: the post must not wait.
    std::atomic<bool> posted{false};
    Bridge::Register(
        "wait", net::EventCallback([&](const engine::Variant&) {
            std::thread worker([] { Bridge::Fire("later", engine::Variant(1)); });
            // The deadline bounds the wait for the worker's post to show up in the queue.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // This works only because the drain takes the `wait` event off the queue before
            // running its callback. If it were still counted, the loop would end at once.
            while (Bridge::QueuedCount() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Read before the join, so it records that the post got through while this callback
            // was still running.
            posted = Bridge::QueuedCount() > 0;
            worker.join();
        }));
    int later = 0;
    Bridge::Register("later", net::EventCallback([&](const engine::Variant&) { ++later; }));
    Bridge::Fire("wait", engine::Variant());
    // A single call runs `wait` and then goes on to `later`, which was queued in the meantime.
    Bridge::DrainQueue();
    EXPECT_TRUE(posted);
    EXPECT_EQ(later, 1);  // and it ran in the same drain
}

}  // namespace
}  // namespace brio::test
