// Members of numbers, booleans and enums called without Variants: the same
// results, errors and guarantees as the generic dispatcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "tests/script/LuaTestState.h"

namespace directtest {

enum class Mode { Off = 0, Slow = 1, Fast = 2 };

class Gauge : public engine::Component {
public:
    int level = 0;
    float ratio = 0;
    bool on = false;
    Mode mode = Mode::Off;
    uint8_t small = 0;
    int clamped = 0;
    static inline int total = 0;
    static inline lua_State* caller = nullptr;

    void SetLevel(int v) { level = v; }
    int Level() const { return level; }
    double Scale(double f) const { return level * f; }
    void SetMode(Mode m) { mode = m; }
    bool Toggle() { return on = !on; }
    void Boom() { throw std::runtime_error("gauge failure"); }
    // Notes the thread of the script call running now.
    int Probe() {
        caller = brio::lua::LuaState::CallingThread();
        return 1;
    }
    // Destroys its own node and reads itself afterwards: the call's hold keeps
    // the memory until the call has returned.
    int Vanish() {
        engine::World::Instance().DestroyImmediate(GetNode());
        return level + 1;
    }
    static int Twice(int v) { return v * 2; }
    int Pick(int) const { return 1; }
    int Pick(double) const { return 2; }
    int Pick(int, const engine::Variant&) const { return 3; }
    int Pick(const std::string&, int) const { return 4; }

    static void Reflect(engine::TypeBuilder<Gauge>& t) {
        t.Name("Gauge", "Test")
            .Base<engine::Component>()
            .Field("level", &Gauge::level)
            .Field("ratio", &Gauge::ratio)
            .Field("mode", &Gauge::mode)
            .Field("small", &Gauge::small)
            .Field("clamped", &Gauge::clamped)
            .StaticField("total", &total)
            .Property("on", [](const Gauge& g) { return g.on; })
            .Property("Level", &Gauge::Level, &Gauge::SetLevel)
            .StaticProperty(
                "Doubled", [] { return total * 2; }, [](int v) { total = v / 2; })
            .Method("SetLevel", &Gauge::SetLevel)
            .Method("Scale", &Gauge::Scale)
            .Method("SetMode", &Gauge::SetMode)
            .Method("Toggle", &Gauge::Toggle)
            .Method("Boom", &Gauge::Boom)
            .Method("Probe", &Gauge::Probe)
            .Method("Vanish", &Gauge::Vanish)
            .Method("Twice", &Gauge::Twice)
            .MethodOf("Add", [](Gauge& g, int v) { return g.level += v; })
            .Method("Pick", static_cast<int (Gauge::*)(int) const>(&Gauge::Pick))
            .Method("Pick", static_cast<int (Gauge::*)(double) const>(&Gauge::Pick))
            .Method("Pick",
                    static_cast<int (Gauge::*)(int, const engine::Variant&) const>(&Gauge::Pick))
            .Method("Pick",
                    static_cast<int (Gauge::*)(const std::string&, int) const>(&Gauge::Pick));
        // A setter replaced after the builder made the field (as clamping fields do).
        t.Info().fields[4].set = [](void* self, const engine::Variant& v) {
            static_cast<Gauge*>(static_cast<engine::Object*>(self))->clamped =
                std::min<int>(static_cast<int>(v.AsInt()), 10);
        };
    }
};

// Methods only: its objects find them without a call.
class Tally {
public:
    int n = 0;
    int Bump(int by) { return n += by; }
    static void Reflect(engine::TypeBuilder<Tally>& t) {
        t.Name("Tally", "Test").Constructor<>().Method("Bump", &Tally::Bump);
    }
};

}  // namespace directtest

namespace engine {
template <>
struct Reflect<directtest::Mode> {
    static void Describe(TypeBuilder<directtest::Mode>& t) {
        t.Name("Mode", "Test")
            .Value("Off", directtest::Mode::Off)
            .Value("Slow", directtest::Mode::Slow)
            .Value("Fast", directtest::Mode::Fast);
    }
};
}  // namespace engine

namespace brio::test {
namespace {

using ::testing::HasSubstr;

class LuaDirectCalls : public ::testing::Test {
protected:
    void SetUp() override {
        engine::TypeRegistry::EnsureRegistered<directtest::Mode>();
        engine::TypeRegistry::EnsureRegistered<directtest::Gauge>();
        engine::TypeRegistry::EnsureRegistered<directtest::Tally>();
        lua = std::make_unique<LuaTestState>();
        node = engine::Node::Create("Dial");
        gauge = node->AddComponent<directtest::Gauge>();
        lua->state->Binding().PushObject(gauge);
        lua_setglobal(lua->state->L(), "g");
    }
    void TearDown() override {
        EXPECT_EQ(lua_gettop(lua->state->L()), 0);
        lua.reset();
        engine::World::Reset();
        directtest::Gauge::total = 0;
    }
    std::unique_ptr<LuaTestState> lua;
    engine::Node* node = nullptr;
    directtest::Gauge* gauge = nullptr;
};

TEST_F(LuaDirectCalls, ConvertAsTheGenericPathDoes) {
    lua->Ok(R"(
        g:SetLevel(3.0)                  -- an integral float for an integer
        assert(g.level == 3 and math.type(g.level) == "integer")
        assert(g:Scale(2) == 6.0 and math.type(g:Scale(2)) == "float")
        g.ratio = 1                      -- an integer for a float
        assert(g.ratio == 1.0 and math.type(g.ratio) == "float")
        g.small = 300                    -- narrowed as C++ narrows
        assert(g.small == 44)
        g:SetMode(2); assert(g.mode == Mode.Fast)
        g:SetMode("Slow"); assert(g.mode == Mode.Slow)   -- an enum's name
        g.mode = "Off"; assert(g.mode == 0)
        assert(g:Toggle() == true and g.on == true and g:Toggle() == false)
        g.Level = 7; assert(g.Level == 7 and g:Add(2) == 9)
        assert(Gauge.Twice(21) == 42)
        Gauge.total = 4; assert(Gauge.total == 4 and Gauge.Doubled == 8)
        Gauge.Doubled = 20; assert(Gauge.total == 10)
        g.clamped = 50; assert(g.clamped == 10, "the replacing setter runs")
        local v = Vector3.New(1, 2.5, -3)
        assert(v.x == 1 and v.y == 2.5 and v.z == -3)
        assert(Vector3.New() == Vector3.New(0, 0, 0) and v ~= Vector3.New(1, 2.5, 3))
        v.z = 4; assert(v.z == 4.0)
        -- Overloads: the closest fit, as scored, whichever way the call goes.
        assert(g:Pick(1) == 1 and g:Pick(1.5) == 2 and g:Pick(2.0) == 2)
        assert(g:Pick(1, "x") == 3 and g:Pick(1, nil) == 3 and g:Pick("a", 2) == 4)
    )");
    EXPECT_EQ(gauge->level, 9);
    EXPECT_EQ(gauge->clamped, 10);
}

TEST_F(LuaDirectCalls, WhatTheyDoNotTakeGetsTheGenericErrors) {
    const std::pair<const char*, const char*> cases[] = {
        {"g:SetLevel(2.5)", "Test.Gauge.SetLevel: no overload takes (number); expected (int32)"},
        {"g:SetLevel('3')", "Test.Gauge.SetLevel: no overload takes (string); expected (int32)"},
        {"g:SetLevel(1, 2)", "Test.Gauge.SetLevel: no overload takes (integer, integer)"},
        {"g.SetLevel(3)", "(call instance methods with ':')"},
        {"g:SetMode('Loud')", "Test.Gauge.SetMode: no overload takes (string)"},
        {"g:Boom()", "test.lua:1: Test.Gauge.Boom: gauge failure"},
        {"g.level = 'x'", "Test.Gauge.level"},
        {"g.on = true", "Test.Gauge.on is read-only"},
        {"Vector3.New(1, 2)",
         "Vector3.New: no constructor takes (integer, integer); expected () "
         "or (float, float, float)"},
        {"Vector3.New('1', 2, 3)", "Vector3.New: no constructor takes (string, integer, integer)"},
    };
    for (const auto& [code, error] : cases) EXPECT_THAT(lua->Run(code), HasSubstr(error)) << code;
    // A type with methods only words a missing member the same way.
    lua->Ok("tally = Tally.New() assert(tally:Bump(2) == 2 and tally:Bump(3) == 5)");
    const std::pair<const char*, const char*> missing[] = {
        {"local x = tally.nope", "test.lua:1: Test.Tally has no member 'nope'"},
        {"local x = tally[1]", "test.lua:1: Test.Tally cannot be indexed with a number"},
        {"tally.nope = 1", "test.lua:1: Test.Tally has no member 'nope'"},
        {"tally.Bump = 1", "Test.Tally.Bump is a method and cannot be assigned"},
        {"tally:Bump('x')", "Test.Tally.Bump: no overload takes (string); expected (int32)"},
    };
    for (const auto& [code, error] : missing) EXPECT_THAT(lua->Run(code), HasSubstr(error)) << code;
    // Nothing above changed the gauge.
    EXPECT_EQ(gauge->level, 0);
    engine::World::Instance().DestroyImmediate(node);
    for (const char* code : {"g:SetLevel(1)", "local x = g.level", "g.level = 1", "g:Toggle()"})
        EXPECT_THAT(lua->Run(code), HasSubstr("the Test.Gauge object has been destroyed")) << code;
}

TEST_F(LuaDirectCalls, RunOnTheCallingCoroutineAndKeepWhatTheCallDestroys) {
    lua->Ok(R"(
        co = coroutine.create(function() g:Probe() end)
        assert(coroutine.resume(co))
    )");
    lua_State* L = lua->state->L();
    lua_getglobal(L, "co");
    EXPECT_EQ(directtest::Gauge::caller, lua_tothread(L, -1));
    lua_pop(L, 1);
    // Under the sanitizer a freed gauge read by Vanish would be reported.
    gauge->level = 4;
    lua->Ok("assert(g:Vanish() == 5 and IsNull(g))");
}

// A memory error at each allocation of these calls skips no destructor and
// leaves the stack as it was (the sanitizer build reports a leak otherwise).
TEST_F(LuaDirectCalls, AFullHeapAtAnyAllocationIsAMemoryError) {
    lua->Ok(R"(
        cases = {
            function() return Vector3.New(1, 2, 3) end,
            function() local v = Vector3.New(1, 2, 3); v.x = 2; return v.x end,
            function() g:SetLevel(2); g.level = 3; return g.level, g:Scale(1.5), Gauge.Doubled end,
        }
    )");
    lua::LuaState& s = *lua->state;
    lua_State* L = s.L();
    engine::LogCapture quiet;
    lua_getglobal(L, "cases");
    const int cases = lua_gettop(L);
    for (int i = 1; i <= static_cast<int>(lua_rawlen(L, cases)); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        SweepHeapFull(s, [&] {
            lua_rawgeti(L, cases, i);
            try {
                s.Call(0, 0);
            } catch (const lua::LuaError& e) {
                EXPECT_THAT(e.Message(), HasSubstr("memory"));
            }
            EXPECT_EQ(lua_gettop(L), cases);
        });
    }
    lua_settop(L, 0);
    lua->Ok("assert(Vector3.New(1, 2, 3).z == 3 and g.level == 3)");
}

}  // namespace
}  // namespace brio::test
