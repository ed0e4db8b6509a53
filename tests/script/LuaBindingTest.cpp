// The binding's Lua conventions over the type registry.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "engine/Node.h"
#include "engine/World.h"
#include "script/BindSupport.h"
#include "script/LuaFunction.h"
#include "script/LuaThunk.h"
#include "tests/script/LuaTestState.h"

namespace bindtest {

// Runs small Lua scripts against C++ types registered for the purpose and checks both what the
// scripts see and the text of the errors they get. Counter, Probe and the enum are described to
// the type registry, then a LuaTestState is opened over that registry and each script runs in it
// through Ok, Run or Eval. The registry and Counter's static members outlive a single test, while
// the Lua state and the world are discarded at its end. Later tests repeat bound calls with the
// heap nearly full, and replay one table of member calls on the main thread, in coroutines and in
// ScriptThread routines.
enum class Shade { Red = 1, Green = 2, Blue = 4 };

// Target of most scripts here. Its methods return values from which a test can tell which overload
// ran, in what order the arguments arrived and which object was used, so keep the results distinct
// when adding members.
class Counter {
public:
    Counter() = default;
    explicit Counter(int start) : value(start) {}

    // Starts at 0 and is changed by Add, so the numbers expected in a script depend on the calls
    // made before on the same object.
    int value = 0;
    // Reflected twice: as the plain field label and through the property Label, whose setter adds
    // angle brackets. The two names differ only in case, which shows that lookup respects case.
    std::string label = "c";
    int64_t big = 0;
    std::vector<int> items;
    std::map<std::string, int> tags;
    Shade shade = Shade::Red;
    // An empty optional reads as nil in Lua, and assigning nil empties it again.
    std::optional<std::string> note;
    engine::Vector3 where;
    static inline int created = 0;
    // Shared by every test in the process. Scripts overwrite it, so a test that expects "count"
    // depends on no earlier test in the same process having changed it.
    static inline std::string motto = "count";
    // Registered with a false flag, and the scripts expect to read nil under this name.
    static inline int secret = 7;

    // Returns the new total, not the amount added: from 0, Add(2) gives 2 and a following Add(3,
    // 4) gives 9. The overloads differ in argument count alone.
    int Add(int n) { return value += n; }
    int Add(int a, int b) { return value += a + b; }
    // The three Describe overloads take one argument each, so only its type can choose between
    // them. The prefix in the result, or the bare yes or no, shows which one ran.
    std::string Describe(int n) const { return "int " + std::to_string(n); }
    std::string Describe(const std::string& s) const { return "text " + s; }
    std::string Describe(bool b) const { return b ? "yes" : "no"; }
    double Scale(double f) const { return value * f; }
    // The factor of ten makes swapped arguments visible: Mix(1, 2) is 12, while Mix(2, 1) would be
    // 21.
    double Mix(double a, double b) const { return a * 10 + b; }
    // The explicit length of 4 keeps the zero byte and what follows it; built from the pointer
    // alone, the string would end after "a". The last byte, 255, is not valid UTF-8, so the result
    // must cross as raw bytes.
    static std::string Bytes() { return std::string("a\0b\xff", 4); }
    static int64_t Length(const std::string& s) { return static_cast<int64_t>(s.size()); }
    static int64_t Echo64(int64_t v) { return v; }
    // Lua integers are signed 64-bit, so values from 2^63 up have no positive form there. A script
    // passes -1, which is the largest uint64 by its bits, and expects -1 back.
    static uint64_t EchoU64(uint64_t v) { return v; }
    // Calls f before returning, so a Lua function passed here runs while the bound call is still
    // on the stack, and an error in it has to travel through this C++ frame.
    int Apply(std::function<int(int)> f, int x) { return f(x); }
    // Captures k by value, because the returned function is called after MakeAdder has returned.
    static std::function<int(int)> MakeAdder(int k) {
        return [k](int x) { return x + k; };
    }
    // Stores the function in kept and returns it from there, since f has been moved from by then.
    // The script compares the result with what it passed in.
    engine::FunctionPtr Keep(engine::FunctionPtr f) { return kept = std::move(f); }
    // The exception must become a Lua error. The script sees this text behind its own position and
    // the member's name, as in "test.lua:1: Test.Counter.Fail: native failure".
    void Fail() { throw std::runtime_error("native failure"); }
    // Elements are multiples of ten so that an index cannot be mistaken for its value: Range(3) is
    // 0, 10, 20. Zero or a negative n gives an empty list.
    std::vector<int> Range(int n) const {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(i * 10);
        return out;
    }
    static int StaticSum(int a, int b) { return a + b; }
    // n must not be negative: the cast would turn it into a huge size, and std::string throws for
    // that. The memory tests pass 3000 so that the result needs a sizeable allocation in Lua.
    static std::string Text(int n) { return std::string(static_cast<size_t>(n), 't'); }
    // Hands out the same object on every call, so a script can check that one C++ object keeps one
    // identity. It lives until the process ends and is shared between tests, which only read its
    // value of 99.
    static std::shared_ptr<Counter> Shared() {
        static auto one = std::make_shared<Counter>(99);
        return one;
    }
    std::string ShadeName(Shade s) const { return s == Shade::Green ? "green" : "other"; }
    engine::FunctionPtr kept;

    // Declares the members under the names scripts use. Overloaded functions need the static_cast,
    // because the bare address of Add or Describe is ambiguous; repeating a name adds an overload
    // to it. A trailing false keeps a member, such as secret or Hidden, out of the scripts' reach.
    static void Reflect(engine::TypeBuilder<Counter>& t) {
        t.Name("Counter", "Test")
            .Constructor<>()
            .Constructor<int>()
            .Field("value", &Counter::value)
            .Field("label", &Counter::label)
            .Field("big", &Counter::big)
            .Field("items", &Counter::items)
            .Field("tags", &Counter::tags)
            .Field("shade", &Counter::shade)
            .Field("note", &Counter::note)
            .Field("where", &Counter::where)
            .StaticField("created", &created)
            .StaticField("motto", &motto)
            .StaticField("secret", &secret, false)
            .Property("Doubled", [](const Counter& c) { return c.value * 2; })
            .Property(
                "Label", [](const Counter& c) { return c.label; },
                [](Counter& c, std::string v) { c.label = "<" + v + ">"; })
            .Method("Add", static_cast<int (Counter::*)(int)>(&Counter::Add))
            .Method("Add", static_cast<int (Counter::*)(int, int)>(&Counter::Add))
            .Method("Describe",
                    static_cast<std::string (Counter::*)(int) const>(&Counter::Describe))
            .Method("Describe", static_cast<std::string (Counter::*)(const std::string&) const>(
                                    &Counter::Describe))
            .Method("Describe",
                    static_cast<std::string (Counter::*)(bool) const>(&Counter::Describe))
            .Method("Scale", &Counter::Scale)
            .Method("Bytes", &Counter::Bytes)
            .Method("Length", &Counter::Length)
            .Method("Echo64", &Counter::Echo64)
            .Method("EchoU64", &Counter::EchoU64)
            .Method("Apply", &Counter::Apply)
            .Method("MakeAdder", &Counter::MakeAdder)
            .Method("Keep", &Counter::Keep)
            .Method("Fail", &Counter::Fail)
            .Method("Range", &Counter::Range)
            .Method("StaticSum", &Counter::StaticSum)
            .Method("Text", &Counter::Text)
            .Method("Shared", &Counter::Shared)
            .Method("ShadeName", &Counter::ShadeName)
            .Method(
                "Hidden", [] { return 1; }, false);
        // The member pointer is a template argument, so the thunk is compiled for this one
        // function. Scripts call Mix like the methods above and must get the same error texts from
        // it.
        brio::lua::BindMethod<&Counter::Mix>(t, "Mix");
        // Text is bound a second time under another name, so the memory tests can drive the same
        // function through both the ordinary path and the thunk.
        brio::lua::BindStatic<&Counter::Text>(t, "FastText");
    }
};

// A component belongs to a node, so C++ can destroy it while a script still holds its userdata.
// The destroyed-object tests need that, and a Counter created by a script does not offer it.
class Probe : public engine::Component {
public:
    // Read from both sides: the script checks p1.hits and C++ checks probe->hits, which proves
    // that calls reach the real object and not a copy.
    int hits = 0;
    void Hit() { ++hits; }
    static void Reflect(engine::TypeBuilder<Probe>& t) {
        t.Name("Probe")
            .Base<engine::Component>()
            .Field("hits", &Probe::hits)
            .Method("Hit", &Probe::Hit);
    }
};

}  // namespace bindtest

namespace engine {
// An enum cannot hold a static Reflect function as the classes above do, so its description is
// given from outside by specializing the engine's template.
template <>
struct Reflect<bindtest::Shade> {
    // The names registered here serve both directions: Shade.Green reads as the number 2, and the
    // text "Green" is accepted where a Shade is expected. A name not listed, such as "Purple", is
    // an error.
    static void Describe(TypeBuilder<bindtest::Shade>& t) {
        t.Name("Shade", "Test")
            .Value("Red", bindtest::Shade::Red)
            .Value("Green", bindtest::Shade::Green)
            .Value("Blue", bindtest::Shade::Blue);
    }
};
}  // namespace engine

namespace brio::test {
namespace {

using ::testing::HasSubstr;

// Gives each test its own Lua state over the shared registry. Tests declared with plain TEST set
// up and tear down by hand, because they need other options or must act before the state opens.
class LuaBinding : public ::testing::Test {
protected:
    // The types are registered before the state is created, since opening it already works through
    // the registry: contradictory definitions make the constructor throw.
    void SetUp() override {
        engine::TypeRegistry::EnsureRegistered<bindtest::Shade>();
        engine::TypeRegistry::EnsureRegistered<bindtest::Counter>();
        engine::TypeRegistry::EnsureRegistered<bindtest::Probe>();
        lua = std::make_unique<LuaTestState>();
    }
    // An empty stack at the end shows that no bound call left a value behind. The state is closed
    // before the world is reset, so the reset runs with none of this test's scripts alive.
    void TearDown() override {
        if (lua) EXPECT_EQ(lua_gettop(lua->state->L()), 0);
        lua.reset();
        engine::World::Reset();
    }
    std::unique_ptr<LuaTestState> lua;
};

// The lower-case field is stored as given, while the property runs its setter, so assigning "x" to
// Label leaves "<x>" in label. Adding Counter.Extra works, yet assigning an unknown name on an
// instance is an error.
TEST_F(LuaBinding, ClassTablesFieldsAndProperties) {
    lua->Ok(R"(
        assert(Test.Counter == Counter, "namespaced classes also answer to their bare name")
        local c = Test.Counter.New()
        assert(c.value == 0 and c.label == "c")
        c.value = 5
        assert(c.value == 5 and c.Doubled == 10)
        c.Label = "x"
        assert(c.label == "<x>")
        local d = Counter.New(3)
        assert(d.value == 3)
        assert(Counter.motto == "count")
        Counter.motto = "more"
        assert(Counter.motto == "more")
        assert(Counter.secret == nil, "non-public members stay hidden")
        assert(Counter.Hidden == nil)
        function Counter.Extra() return "scripts may add to class tables" end
        assert(Counter.Extra())
    )");
    // Confirms that the assignment reached the C++ variable. A value merely stored in the class
    // table would satisfy the script but not this check.
    EXPECT_EQ(bindtest::Counter::motto, "more");
    struct Case {
        const char* code;
        const char* error;
    };
    // Run returns the error text of a failed script and an empty string on success. Only a part is
    // compared, because the message also carries the script's position.
    for (const Case& c : {
             Case{"Counter.New().Doubled = 1", "Test.Counter.Doubled is read-only"},
             Case{"local x = Counter.New().nope", "Test.Counter has no member 'nope'"},
             Case{"Counter.New().nope = 1", "Test.Counter has no member 'nope'"},
             Case{"Counter.New().Add = 1", "Test.Counter.Add is a method and cannot be assigned"},
             Case{"Counter.New().value = 'text'",
                  "Test.Counter.value: expected integer, got string"},
             Case{"Counter.value = 1", "Test.Counter.value is an instance member"},
             Case{"Counter.New('x')",
                  "Test.Counter.New: no constructor takes (string); expected () or (int32)"},
         })
        EXPECT_THAT(lua->Run(c.code), HasSubstr(c.error)) << c.code;
}

// One object is used throughout, so the order matters: Add(2) and Add(3, 4) bring it to 9, which
// gives 18.0 for Scale(2) and 4.5 for Scale(0.5), and the last Add makes 10.
TEST_F(LuaBinding, OverloadsByCountAndTypeWithClearErrors) {
    lua->Ok(R"(
        local c = Counter.New()
        assert(c:Add(2) == 2 and c:Add(3, 4) == 9)
        assert(c:Describe(5) == "int 5")
        assert(c:Describe("s") == "text s")
        assert(c:Describe(true) == "yes")
        assert(c:Scale(2) == 18.0 and c:Scale(0.5) == 4.5)
        assert(Counter.StaticSum(2, 3) == 5)
        assert(Counter.Add(c, 1) == 10, "instance methods through the class table")
    )");
    struct Case {
        const char* code;
        const char* error;
    };
    // Add(1.5) is refused instead of being cut to 1. Calling an instance method with a dot and no
    // object gets a hint about the colon, because the first argument is then not a Counter.
    for (const Case& c : {
             Case{"Counter.New():Add('x')",
                  "Test.Counter.Add: no overload takes (string); expected (int32) or (int32, "
                  "int32)"},
             Case{"Counter.New():Add(1.5)", "Test.Counter.Add: no overload takes (number)"},
             Case{"Counter.New():Describe({})", "Test.Counter.Describe: no overload takes (table)"},
             Case{"Counter.Add(1)", "(call instance methods with ':')"},
             Case{"Counter.StaticSum(1)",
                  "Test.Counter.StaticSum: no overload takes (integer); expected (int32, int32)"},
             Case{"Counter.New():Fail()", "test.lua:1: Test.Counter.Fail: native failure"},
         })
        EXPECT_THAT(lua->Run(c.code), HasSubstr(c.error)) << c.code;
}

// 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passing through one
// would yield ...992. The extremes of int64 must return unchanged for the same reason.
TEST_F(LuaBinding, EnumsBytesAndWideIntegers) {
    lua->Ok(R"(
        assert(Test.Shade.Green == 2 and Shade.Blue == 4)
        local c = Counter.New()
        c.shade = Shade.Blue
        assert(c.shade == 4)
        c.shade = "Green"
        assert(c.shade == 2)
        assert(c:ShadeName(Shade.Green) == "green" and c:ShadeName("Green") == "green")
        local b = Counter.Bytes()
        assert(#b == 4 and b:byte(2) == 0 and b:byte(4) == 255)
        assert(Counter.Length("x\0y") == 3)
        assert(Counter.Echo64(math.maxinteger) == math.maxinteger)
        assert(Counter.Echo64(math.mininteger) == math.mininteger)
        assert(Counter.EchoU64(-1) == -1, "the upper half of uint64 crosses as negative integers")
        c.big = 9007199254740993
        assert(c.big == 9007199254740993)
        assert(c.note == nil)
        c.note = "n"
        assert(c.note == "n")
        c.note = nil
        assert(c.note == nil)
    )");
    EXPECT_THAT(lua->Run("Counter.New().shade = 'Purple'"),
                HasSubstr("Test.Shade has no value 'Purple'"));
}

// A Vector3 read from a field is a copy, so setting w.y to 50 leaves c.where.y at 5. Containers
// behave differently: a list read from a field writes its changes back.
TEST_F(LuaBinding, ValueTypes) {
    lua->Ok(R"(
        local v = Vector3.New(1, 2, 3)
        assert(v.x == 1 and v.z == 3)
        assert(v == Vector3.New(1, 2, 3) and v ~= Vector3.New(1, 2, 4))
        local c = Counter.New()
        c.where = { x = 4, y = 5, z = 6 }
        assert(c.where.y == 5)
        local w = c.where
        w.y = 50
        assert(c.where.y == 5, "values are copies")
        assert(tostring(Vector3.New(1, 2, 3)):find("Vector3"))
    )");
    // A table assigned to a value type is matched by field name, and an unknown key is reported
    // instead of being skipped.
    EXPECT_THAT(lua->Run("Counter.New().where = { nope = 1 }"),
                HasSubstr("Vector3 has no writable field 'nope'"));
}

// Covers a Lua function called by C++, a C++ function called by Lua, and a Lua function that goes
// through C++ and returns. In the last case it must be the same function, not a wrapper around it.
TEST_F(LuaBinding, CallbacksBothWays) {
    lua->Ok(R"(
        local c = Counter.New()
        assert(c:Apply(function(x) return x * 3 end, 7) == 21)
        local add5 = Counter.MakeAdder(5)
        assert(add5(1) == 6)
        local f = function() return "me" end
        assert(c:Keep(f) == f, "a Lua function comes back as itself")
    )");
    // A Lua error inside a callback reaches the calling script with its place.
    std::string err =
        lua->Run("local c = Counter.New()\nc:Apply(function(x)\n  error('inner')\nend, 1)");
    EXPECT_THAT(err, HasSubstr("test.lua:3: inner"));
    // An empty result means that the script ran to its end, so pcall caught the callback's error.
    // The function is read from one Counter and called on another, which works because the object
    // is an ordinary first argument.
    EXPECT_EQ(lua->Run("local ok, e = pcall(Counter.New().Apply, Counter.New(), function() "
                       "error('x') end, 1)\n"
                       "assert(not ok and e:find('x'))"),
              "");
}

// Starting from 10, Add(2, 3) gives 15, which is also the value yielded. The callback receives 4,
// its inner coroutine returns 4 + 1, and doubling makes 10, so three Lua threads are involved in a
// single Apply.
TEST_F(LuaBinding, CallsFromCoroutinesUseTheirOwnStack) {
    // Arguments are read from, and results pushed to, the calling coroutine's
    // stack, also around a callback into Lua made from C++ during the call.
    lua->Ok(R"(
        local results = {}
        local co = coroutine.wrap(function(a)
            local c = Counter.New(a)
            results[1] = c:Add(2, 3)
            results[2] = c:Describe("x")
            c.label = "set"
            results[3] = c.label
            results[4] = c:Apply(function(x)
                local inner = coroutine.wrap(function() return Counter.StaticSum(x, 1) end)
                return inner() * 2
            end, 4)
            results[5] = c:Mix(1, 2)
            results[6] = #c:Range(3)
            results[7] = Counter.Shared().value
            coroutine.yield(c.value)
            return "done"
        end)
        assert(co(10) == 15)
        assert(co() == "done")
        assert(results[1] == 15 and results[2] == "text x" and results[3] == "set", tostring(results[2]))
        assert(results[4] == 10 and results[5] == 12 and results[6] == 3 and results[7] == 99)
    )");
}

// Proxies count from 0, while ToTable gives an ordinary Lua table that counts from 1. Reading past
// the end yields nil. Writing at exactly Count appends: after Add(7) the list has one element, so
// items[1] = 8 makes it two. Assigning nil to a map key removes it, leaving 2 + 3 = 5 for the
// final sum.
TEST_F(LuaBinding, ContainerProxies) {
    lua->Ok(R"(
        local c = Counter.New()
        local r = c:Range(3)
        assert(r.Count == 3 and #r == 3)
        assert(r[0] == 0 and r[2] == 20 and r[3] == nil)
        local seen = {}
        for i, v in pairs(r) do seen[#seen + 1] = i .. "=" .. v end
        assert(table.concat(seen, ",") == "0=0,1=10,2=20")
        r:Add(30)
        assert(r.Count == 4 and r:IndexOf(30) == 3 and r:Contains(10))
        -- A list read from a field writes its changes back.
        local items = c.items
        items:Add(7)
        items[1] = 8
        assert(c.items.Count == 2 and c.items[1] == 8)
        c.items = { 1, 2, 3 }
        assert(c.items.Count == 3 and c.items[0] == 1)
        local t = c.items:ToTable()
        assert(#t == 3 and t[1] == 1)
        -- Maps.
        c.tags = { a = 1, b = 2 }
        local tags = c.tags
        assert(tags.Count == 2 and tags.a == 1 and tags:Get("b") == 2)
        tags.c = 3
        assert(c.tags.Count == 3 and c.tags:ContainsKey("c"))
        tags.a = nil
        assert(c.tags.Count == 2 and not c.tags:ContainsKey("a"))
        local n = 0
        for k, v in pairs(c.tags) do n = n + v end
        assert(n == 5)
    )");
    // Index 5 lies beyond the append position of a one-element list, so the write is refused
    // instead of filling the gap.
    EXPECT_THAT(lua->Run("local r = Counter.New():Range(1); r[5] = 1"),
                HasSubstr("List index 5 is out of range"));
    EXPECT_THAT(lua->Run("local r = Counter.New():Range(1); r:RemoveAt(-1)"),
                HasSubstr("out of range"));
}

// Lua finds table keys by raw equality, so t[p2] can find the entry stored under p1 only if both
// pushes give the very same userdata.
TEST_F(LuaBinding, OneUserdataPerObjectAndDestroyedObjects) {
    engine::Node* node = engine::Node::Create("Target");
    auto* probe = node->AddComponent<bindtest::Probe>();
    // Each push leaves one value on the stack and lua_setglobal pops it, which keeps the stack
    // empty for the check in TearDown.
    lua->state->Binding().PushObject(probe);
    lua_setglobal(lua->state->L(), "p1");
    lua->state->Binding().PushObject(probe);
    lua_setglobal(lua->state->L(), "p2");
    lua->Ok(R"(
        assert(rawequal(p1, p2) and p1 == p2)
        local t = { [p1] = "found" }
        assert(t[p2] == "found")
        p1:Hit(); p2:Hit()
        assert(p1.hits == 2)
        assert(p1.node.name == "Target")
        assert(p1.node:GetComponent(Probe) == p1)
        assert(not IsNull(p1) and IsNull(nil))
        assert(Counter.Shared() == Counter.Shared() and rawequal(Counter.Shared(), Counter.Shared()))
    )");
    EXPECT_EQ(probe->hits, 2);
    // From here on probe and node are dangling in C++ and must not be used. The script still holds
    // p1, which has to notice the loss by itself.
    engine::World::Instance().DestroyImmediate(node);
    lua->Ok("assert(IsNull(p1))");
    EXPECT_THAT(lua->Run("p1:Hit()"),
                HasSubstr("Probe.Hit: the Probe object has been destroyed (test it with IsNull)"));
    EXPECT_THAT(lua->Run("local h = p1.hits"),
                HasSubstr("Probe.hits: the Probe object has been destroyed"));
    // Unlike calls and field reads, tostring must not raise an error on a destroyed object, so
    // that logging one still works.
    EXPECT_THAT(lua->Eval("tostring(p1)").AsString(), HasSubstr("(destroyed)"));
}

// With a start of 10, the first resume yields 15. The failed c.Add through pcall must leave the
// value alone and the coroutine usable, since the second resume adds 1 and returns 16.
TEST_F(LuaBinding, CallsFromCoroutinesUseTheCoroutinesOwnStack) {
    // Arguments, results, fields, callbacks and errors, with something on the main
    // stack below so a call reading the wrong stack would see it.
    lua->Ok(R"(
        local co = coroutine.create(function(start)
            local c = Counter.New(start)
            assert(c:Add(2, 3) == start + 5)
            assert(c:Describe("x") == "text x" and c:Describe(true) == "yes")
            assert(c:Apply(function(x) return x * 2 end, 21) == 42)
            c.label = "from a coroutine"
            assert(c.label == "from a coroutine")
            local r = c:Range(3)
            assert(r[1] == 10 and c:Mix(1, 2) == 12)
            assert(Counter.Shared().value == 99)
            local ok, err = pcall(c.Add, c, "nope")
            assert(not ok and err:find("no overload takes"), err)
            coroutine.yield(c.value)
            return c:Add(1)
        end)
        local ok, v = coroutine.resume(co, 10)
        assert(ok and v == 15, tostring(v))
        local ok2, v2 = coroutine.resume(co)
        assert(ok2 and v2 == 16, tostring(v2))
    )");
}

TEST_F(LuaBinding, ADestroyedObjectSaysWhyWhenItsOwnerToldWhy) {
    engine::Node* node = engine::Node::Create("Target");
    auto* probe = node->AddComponent<bindtest::Probe>();
    lua->state->Binding().PushObject(probe);
    lua_setglobal(lua->state->L(), "p");
    // The reason has to be set while the object is alive, because Life() is reached through probe.
    // The error text then shows it in place of the IsNull hint.
    probe->Life()->epitaph = "asset 'Probe' of bundle 'a.bundle' was unloaded with its bundle";
    engine::World::Instance().DestroyImmediate(node);
    EXPECT_THAT(lua->Run("p:Hit()"),
                HasSubstr("the Probe object has been destroyed (asset 'Probe' of bundle 'a.bundle' "
                          "was unloaded with its bundle)"));
}

// The sum of i * 10 + 1 for i from 1 to 100 is 50500 + 100 = 50600, so a single wrong call in the
// loop changes the result.
TEST_F(LuaBinding, NativeThunkFastPathAndFallback) {
    lua->Ok(R"(
        local c = Counter.New()
        local s = 0
        for i = 1, 100 do s = s + c:Mix(i, 1) end
        assert(s == 50600)
    )");
    // An argument that does not fit must produce the same message as a method bound the ordinary
    // way, including the full list of argument types.
    EXPECT_THAT(lua->Run("Counter.New():Mix('a', 1)"),
                HasSubstr("Test.Counter.Mix: no overload takes (string, integer)"));
    EXPECT_THAT(lua->Run("Counter.Mix(1, 2)"), HasSubstr("(call instance methods with ':')"));
}

// Every binding path that allocates, called again and again at the edge of the
// state's memory limit: each call succeeds or fails with a memory error, and
// no C++ object is skipped (LeakSanitizer checks at exit) nor anything broken.
TEST(LuaBindingMemory, MemoryErrorsInBoundCallsSkipNoDestructor) {
    // There is no fixture here to register the type, so it is done before the state opens.
    engine::TypeRegistry::EnsureRegistered<bindtest::Counter>();
    lua::LuaStateOptions options;
    // Small enough for the script to fill quickly with its own strings, yet large enough for the
    // state to open with its libraries and bindings.
    options.memoryLimit = 6 * 1024 * 1024;
    LuaTestState lua(options);
    // The hog table fills the heap with strings of about a kilobyte; the appended counter makes
    // each one distinct. Every round then frees one slot, and every fourth also runs a collection
    // step, so the room left varies and calls both pass and fail. Each failure must mention
    // memory, and at least one call of each outcome is required, or the limit was not really
    // tested.
    lua.Ok(R"(
        local calls = {
            function() return Counter.Text(3000) end,           -- a text result
            function() return Counter.FastText(3000) end,       -- the same through a thunk
            function() return Counter.New(1) end,               -- a new userdata
            function() return Counter.New():Range(100) end,     -- a list proxy
            function() return Counter.New():Range(40):ToTable() end,
            function() return Counter.New():Describe(string.rep("a", 500)) end,
            function() return Counter.New():Apply(function(x) return #string.rep("y", 900) + x end, 1) end,
            function() local c = Counter.New(); c.tags = { a = 1, b = 2 }; return c.tags end,
            function() return EventServer.New():Fire("x", { 1, 2 }) end,
            function() return tostring(Counter.New()) end,
        }
        local hog, ok, failed = {}, 0, 0
        pcall(function() while true do hog[#hog + 1] = string.rep("x", 1024) .. #hog end end)
        for round = 1, 400 do
            hog[#hog] = nil
            if round % 4 == 0 then collectgarbage("step") end
            for _, call in ipairs(calls) do
                local good, err = pcall(call)
                if good then ok = ok + 1 else
                    failed = failed + 1
                    assert(tostring(err):find("not enough memory") or tostring(err):find("memory"), tostring(err))
                end
            end
        end
        hog = nil
        collectgarbage()
        assert(ok > 0 and failed > 0, ok .. " calls passed, " .. failed .. " failed")
        assert(Counter.New(2):Add(3) == 5, "the state still works")
    )");
    EXPECT_EQ(lua_gettop(lua.state->L()), 0);
    // Closed by hand in the same order as in the fixture: first the state, then the world.
    lua.state.reset();
    engine::World::Reset();
}

// The same rule at every allocation point: each call runs once with the heap
// full at its first allocation, once at its second, and so on. A C++ object
// jumped over (a container's handle, a Variant) stays allocated and the leak
// check of the sanitizer build reports it at exit.
TEST(LuaBindingMemory, AFullHeapAtAnyAllocationOfABoundCallSkipsNoDestructor) {
    engine::TypeRegistry::EnsureRegistered<bindtest::Counter>();
    LuaTestState lua;
    // The table is a global so that C++ can fetch it after the script has ended. Each entry must
    // be repeatable and build its own objects, because it runs many times and may be cut short at
    // any allocation.
    lua.Ok(R"(
        local function handler(v) return v.Count end
        cases = {
            function() return Counter.Text(3000) end,
            function() return Counter.FastText(3000) end,
            function() return Counter.New(1) end,
            function() return Counter.New():Range(100) end,
            function() return Counter.New():Range(40):ToTable() end,
            function() return Counter.New():Describe(string.rep("a", 500)) end,
            function() return Counter.New():Apply(function(x) return #string.rep("y", 900) + x end, 1) end,
            function() local c = Counter.New(); c.tags = { a = 1, b = 2 }; return c.tags end,
            function() local c = Counter.New(); c.items = { 1, 2 }; local l = c.items; l:Add(3); return l[2] end,
            function() local c = Counter.New(); c.tags = { a = 1 }; local m = c.tags
                m.b = 2; for k, v in pairs(m) do assert(m[k] == v) end; return m:Keys(), m:ToTable() end,
            function() return EventServer.New():Fire("x", { 1, 2 }) end,
            -- A container handed to a script callback is pushed inside the call.
            function() local s = EventServer.New(); s:Register("x", handler)
                s:Fire("x", Counter.New():Range(3)) end,
            function() return tostring(Counter.New()), tostring(Counter.New():Range(2)) end,
        }
    )");
    lua::LuaState& s = *lua.state;
    lua_State* L = s.L();
    engine::LogCapture quiet;
    lua_getglobal(L, "cases");
    // The table stays at this stack position for the whole test, so the number is both its index
    // and the height the stack must return to after each call.
    const int cases = lua_gettop(L);
    const auto n = static_cast<int>(lua_rawlen(L, cases));
    for (int i = 1; i <= n; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // The sweep runs the lambda repeatedly, with the heap full at a later allocation each
        // time, and its result is checked below as the number of failing runs.
        const int failing = SweepHeapFull(s, [&] {
            // Pushed anew on each run, because the call consumes the function whether it succeeds
            // or fails.
            lua_rawgeti(L, cases, i);
            try {
                s.Call(0, 0);
            } catch (const lua::LuaError& e) {
                // A run without an error is fine too, but any error other than a memory error
                // means that a failed allocation was reported as something else.
                EXPECT_THAT(e.Message(), HasSubstr("memory"));
            }
            // Checked after successes and failures alike: a value left behind by a failed call
            // would pile up over the sweep.
            EXPECT_EQ(lua_gettop(L), cases);
        });
        // With no failing run, the case never met a full heap and would have proved nothing.
        EXPECT_GT(failing, 0);
    }
    // Drops the cases table, so that the final script starts on an empty stack.
    lua_settop(L, 0);
    lua.Ok("assert(Counter.New(2):Add(3) == 5, 'the state still works')");
    lua.state.reset();
    engine::World::Reset();
}

// The additions are made before the state opens, so the scripts see the merged members. With a
// value of 2, Scale(3) must be 6.0 and not the -1.0 of the duplicate, Scale(3, 4) uses the new
// overload for 24.0, and value stays 2 instead of -1.
TEST(LuaBindingSetUp, ABinderAddsOverloadsToTheOwnersNames) {
    brio::lua::Binder<bindtest::Counter> b;
    // Another signature under a name Reflect declared: one more overload.
    b.MethodOf("Scale", [](bindtest::Counter& c, double f, double g) { return c.value * f * g; })
        // The owner's signature again: the owner's stays.
        .MethodOf("Scale", [](bindtest::Counter&, double) { return -1.0; });
    // A field of the owner's type again: the owner's stays.
    b.Property("value", [](const bindtest::Counter&) { return -1; });
    LuaTestState lua;
    lua.Ok(R"(
        local c = Counter.New(2)
        assert(c:Scale(3) == 6.0 and c:Scale(3, 4) == 24.0)
        assert(c.value == 2)
    )");
    // Another type under a field's name is a start-up error.
    b.Property("label", [](const bindtest::Counter&) { return 1.5; });
    EXPECT_THROW(engine::TypeRegistry::Instance().Validate(), engine::TypeDefinitionError);
}

TEST_F(LuaBinding, EveryTypeIsThereWhenTheHostIsSetUp) {
    // Nothing in this process has touched these; the host's set-up registered them.
    for (const char* name :
         {"Custom.ScriptThread", "EventID", "EventParam", "EventEntry", "Routine", "TCP_Info",
          "LuaValueInfo", "LuaDebugTool", "TimeManager", "ComponentDriver", "IsShowLog"}) {
        // Checked on both sides: the C++ registry must know the name, and typeof must find it from
        // a script.
        EXPECT_NE(engine::TypeRegistry::Instance().FindByName(name), nullptr) << name;
        EXPECT_TRUE(lua->Eval(std::string("typeof('") + name + "') ~= nil").AsBool()) << name;
    }
    // Passing nil as the argument list means no arguments. The table given to Fire must arrive as
    // the same table, and a later Fire without a payload must reset got to nil, which also proves
    // that the handler ran again.
    lua->Ok(R"(
        assert(Custom.Util.CreateInstance("EventParam", nil) ~= nil, "a nil list is no arguments")
        assert(ReflectionTool.CreateInstance("LuaDebugTool", nil) ~= nil)
        local t = {}
        local got
        local s = EventServer.New()
        s:Register("e", function(v) got = v end)
        ReflectionTool.CallInstanceFunction(s, "Fire", { "e", t })
        assert(rawequal(got, t), "Fire through reflection is one method")
        s:Fire("e")
        assert(got == nil, "the payload may be left out")
    )");
}

// The second loop overwrites the entries in byName, so the last check sees the state after the
// assignment. An unset callback is still listed, with the text "Null", a single space as its type
// and isValue false.
TEST_F(LuaBinding, UnsetCallbackFieldsListAsNull) {
    lua->Ok(R"(
        local driver = ComponentDriver.NewInstance()
        local byName = {}
        for _, v in pairs(LuaDebugTool.getUserDataInfo(driver)) do byName[v.name] = v end
        local onFrame = byName.m_OnFrame
        assert(onFrame and onFrame.valueStr == "Null" and onFrame.valueType == " " and not onFrame.isValue)
        driver.m_OnFrame = function() end
        for _, v in pairs(LuaDebugTool.getUserDataInfo(driver)) do byName[v.name] = v end
        assert(byName.m_OnFrame.valueStr ~= "Null")
    )");
}

TEST(LuaBindingStartUp, ContradictoryMembersStopTheBindingWithAClearError) {
    // Declares Count as a field and again as a method. A script could not tell which one is meant,
    // so the binding has to refuse the type.
    struct Bad {
        int Count = 0;
        static void Reflect(engine::TypeBuilder<Bad>& t) {
            t.Name("Bad", "Test").Field("Count", &Bad::Count).MethodOf("Count", [](Bad& b) {
                return b.Count;
            });
        }
    };
    // Stays outside the try block because registering alone is expected to succeed; the
    // contradiction is found when the state opens.
    engine::TypeRegistry::EnsureRegistered<Bad>();
    try {
        LuaTestState lua;
        // Reached only if the constructor returned normally, which would mean that the
        // contradiction went unnoticed.
        ADD_FAILURE() << "the binding opened";
    } catch (const engine::TypeDefinitionError& e) {
        EXPECT_THAT(e.what(),
                    HasSubstr("Test.Bad.Count is declared both as a field and as a method"));
    }
}

// The table contains itself, so a conversion that followed nested tables would never end. The
// error must come from the first element, which is a table and not an integer. io.stdout is
// userdata made by Lua's io library, which the binding must not take for one of its own objects.
TEST_F(LuaBinding, NonNativeUserdataAndTablesOfTheWrongShapeAreRefused) {
    EXPECT_THAT(lua->Run("local t = {} t[1] = t; Counter.New().items = t"),
                HasSubstr("Test.Counter.items: expected integer, got table"));
    EXPECT_THAT(lua->Run("Counter.New():Keep(io.stdout)"),
                HasSubstr("no overload takes (userdata)"));
}

}  // namespace
}  // namespace brio::test

namespace brio::test {
namespace {

// Every kind of member, as the calls a script makes. `Y()` yields where the
// context allows it, so a case spans resumptions; `ON` is the thread the
// script runs on, which callbacks from C++ must run on too.
struct MemberCase {
    // Labels the case in failure messages. It is placed between [[ and ]] in the generated script,
    // so it must not contain a closing ]].
    const char* kind;
    // Body of a Lua function that receives Y, ON and check as parameters. Lua strings inside it
    // use single quotes, which need no escaping in the C++ literal.
    const char* code;
};
// Y() may be called at any point of a case's own code, since Lua allows a yield across pcall. It
// is not called inside the function given to Apply, because a yield cannot cross the C++ frame in
// between. Each case creates the objects it needs, so a failure in one does not disturb the next.
const MemberCase kMemberCases[] = {
    {"field get/set", "local c = Counter.New(); Y(); c.value = 5; Y(); check(c.value == 5)"},
    {"property get/set",
     "local c = Counter.New(2); c.Label = 'x'; Y(); check(c.Label == '<x>' and c.Doubled == 4)"},
    {"static field", "Counter.motto = 'm'; Y(); check(Counter.motto == 'm')"},
    {"method", "local c = Counter.New(); Y(); check(c:Add(2) == 2 and c:Add(3, 4) == 9)"},
    {"native thunk", "local c = Counter.New(); Y(); check(c:Mix(1, 2) == 12)"},
    {"static method", "check(Counter.StaticSum(2, 3) == 5)"},
    {"overload",
     "local c = Counter.New(); check(c:Describe(5) == 'int 5'); Y(); "
     "check(c:Describe('s') == 'text s' and c:Describe(true) == 'yes')"},
    {"constructor", "local c = Counter.New(3); Y(); check(c.value == 3)"},
    {"enum",
     "local c = Counter.New(); c.shade = Shade.Blue; Y(); check(c.shade == 4 and "
     "c:ShadeName('Green') == 'green')"},
    {"text and bytes", "local b = Counter.Bytes(); Y(); check(#b == 4 and b:byte(4) == 255)"},
    {"node members",
     "local root = Node.New('root'); local kid = Node.New('kid', root); Y(); "
     "check(root.name == 'root' and root.childCount == 1); "
     "check(kid:GetPath() == 'root/kid' and root:Find('kid') == kid)"},
    {"container proxy",
     "local r = Counter.New():Range(3); Y(); check(r.Count == 3 and #r == 3 and r[2] == 20); "
     "local n = 0; for i, v in pairs(r) do n = n + v; Y() end; check(n == 30); "
     "local c = Counter.New(); c.tags = { a = 1 }; Y(); check(c.tags.a == 1 and c.tags.Count == "
     "1)"},
    {"callback into Lua",
     "local c = Counter.New(); check(c:Apply(function(x) check(coroutine.running() == ON); "
     "return x * 3 end, 7) == 21)"},
    {"callback from Lua", "local add5 = Counter.MakeAdder(5); Y(); check(add5(1) == 6)"},
    {"Lua function comes back",
     "local c = Counter.New(); local f = function() end; Y(); check(c:Keep(f) == f)"},
    {"destroyed object",
     "local n = Node.New('gone'); Object.DestroyImmediate(n); Y(); check(IsNull(n)); "
     "local ok, e = pcall(function() return n.name end); check(not ok and e:find('destroyed'))"},
    {"bad argument",
     "local ok, e = pcall(Counter.New().Add, Counter.New(), 'x'); Y(); "
     "check(not ok and e:find('no overload takes %(string%)'))"},
};

// Turns the array into Lua source, one entry per case, for example { kind = [[method]], run =
// function(Y, ON, check) ... end }. The result declares a local table, so it must be in the same
// chunk as the code that reads it.
std::string CaseTable() {
    std::string s = "local cases = {\n";
    for (const MemberCase& c : kMemberCases)
        s += "  { kind = [[" + std::string(c.kind) + "]], run = function(Y, ON, check) " + c.code +
             " end },\n";
    return s + "}\n";
}

// Runs every case with `Y` and collects the failures into the global `failures`.
std::string Runner() {
    // RunCases takes ON from the thread it is running on, not from the one that loaded the chunk.
    // The error level 2 in check points at the failing case. The Y() after each case yields even
    // when the case itself does not, and done is set last, so it stays nil if the run stops
    // midway.
    return CaseTable() + R"(
failures = {}
function RunCases(Y)
    local ON = coroutine.running()
    for _, case in ipairs(cases) do
        local function check(ok)
            if not ok then error("check failed", 2) end
        end
        local ok, err = pcall(case.run, Y, ON, check)
        if not ok then failures[#failures + 1] = case.kind .. ": " .. tostring(err) end
        Y()
    end
    done = true
end
)";
}

// Loads the case table once for each test; the tests differ only in the thread that calls RunCases
// and in what they pass as Y.
class MemberKinds : public LuaBinding {
protected:
    void SetUp() override {
        // The base class creates the Lua state, so it has to run before the script is loaded.
        LuaBinding::SetUp();
        lua->Ok(Runner());
    }
    // Checks done first, because an interrupted run may also have an empty failure list. Joining
    // the failures puts each failing kind and its message into the test output.
    void ExpectNoFailures() {
        EXPECT_EQ(lua->Eval("done").IsBool(), true);
        EXPECT_EQ(lua->Eval("table.concat(failures, '\\n')").AsString(), "");
    }
};

TEST_F(MemberKinds, OnTheMainThread) {
    // The main thread cannot yield, so Y does nothing here.
    lua->Ok("RunCases(function() end)");
    ExpectNoFailures();
}

// The yield after each of the 17 cases would by itself give 18 resumes, so more than 20 steps are
// reached only if cases also yield in the middle.
TEST_F(MemberKinds, InsideACoroutineAcrossYields) {
    lua->Ok(R"(
        local co = coroutine.wrap(function() RunCases(coroutine.yield) end)
        local steps = 0
        while not done do co(); steps = steps + 1 end
        assert(steps > 20, "the cases yield")
    )");
    ExpectNoFailures();
}

TEST_F(MemberKinds, InsideAScriptThreadRoutine) {
    // Start returns before the cases are finished, because the first yield suspends the routine.
    // It is kept in a global so that its state can be read after the frames have run.
    lua->Ok(R"(
        routine = Custom.ScriptThread.Start(function() RunCases(coroutine.yield) end)
        assert(not done and not routine.IsFinished)
    )");
    // Each frame lets the routine continue. The loop ends as soon as done is set, and the limit of
    // 200 frames keeps a stuck routine from hanging the test.
    for (int i = 0; i < 200 && !lua->Eval("done").IsBool(); ++i)
        engine::World::Instance().RunFrames(1);
    ExpectNoFailures();
    // RunCases is the last thing the routine does, so once done is set the routine itself must
    // report that it has ended.
    EXPECT_TRUE(lua->Eval("routine.IsFinished").AsBool());
}

TEST_F(MemberKinds, InsideADelayedActionOfScriptThread) {
    // Y does nothing here, so all cases run within the one delayed action, with callbacks expected
    // on whichever thread runs it.
    lua->Ok("Custom.ScriptThread.DoActionInNextFrame(function() RunCases(function() end) end)");
    engine::World::Instance().RunFrames(2);
    ExpectNoFailures();
}

}  // namespace
}  // namespace brio::test
