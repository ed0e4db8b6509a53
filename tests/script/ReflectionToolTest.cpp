// The reflection bridge and the debug inspector, driven from Lua.
#include "script/ReflectionTool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/World.h"
#include "script/LuaDebugTool.h"
#include "tests/script/LuaTestState.h"

namespace refltest {

class Animal {
public:
    virtual ~Animal() = default;
    std::string name = "animal";
    int legs = 4;
    std::string Speak(const std::string& to) const { return name + " greets " + to; }
    static int Count() { return 3; }
    engine::Event<int> onFed;
    static inline engine::Event<> onAny;
    static inline int hidden = 11;
    static void Reflect(engine::TypeBuilder<Animal>& t) {
        t.Name("Animal", "Zoo")
            .Constructor<>()
            .Field("name", &Animal::name)
            .Field("legs", &Animal::legs)
            .Property(
                "Loud", [](const Animal& a) { return a.name + "!"; },
                [](Animal& a, std::string v) { a.name = v; })
            .StaticProperty("Kingdom", [] { return std::string("animalia"); })
            .StaticField("hidden", &hidden, false)
            .Method("Speak", &Animal::Speak)
            .Method("Count", &Animal::Count)
            .Method("Twice", [](int x) { return 2 * x; })
            .Method("Twice", [](int x, int y) { return 2 * (x + y); })
            .Event("OnFed", &Animal::onFed)
            .StaticEvent("OnAny", &onAny);
    }
};

class Dog : public Animal {
public:
    Dog() { name = "dog"; }
    std::optional<std::string> owner;
    std::vector<int> tricks{1, 2};
    static void Reflect(engine::TypeBuilder<Dog>& t) {
        t.Name("Dog", "Zoo")
            .Base<Animal>()
            .Constructor<>()
            .Field("owner", &Dog::owner)
            .Field("tricks", &Dog::tricks);
    }
};

}  // namespace refltest

namespace brio::test {
namespace {

using ::testing::HasSubstr;

class ReflectionToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::TypeRegistry::EnsureRegistered<refltest::Dog>();
        lua = std::make_unique<LuaTestState>();
    }
    void TearDown() override {
        lua.reset();
        engine::World::Reset();
    }
    std::unique_ptr<LuaTestState> lua;
};

TEST_F(ReflectionToolTest, MembersByNameUpTheBaseChain) {
    lua->Ok(R"(
        local R = ReflectionTool
        local dog = R.CreateInstance("Zoo.Dog", {})
        assert(dog.name == "dog")
        assert(R.CallInstanceFunction(dog, "Speak", { "you" }) == "dog greets you", "inherited method")
        assert(R.CallStaticFunction("Zoo.Animal", "Count", {}) == 3)
        assert(R.CallStaticFunction(Zoo.Animal, "Count", {}) == 3)
        assert(R.GetStaticFieldValue("Zoo.Animal", "hidden") == 11, "non-public static field")
        R.SetStaticFieldValue(Zoo.Animal, "hidden", 12)
        assert(R.GetStaticFieldValue(Zoo.Dog, "hidden") == 12)
        assert(R.GetInstanceFieldValue(dog, "legs") == 4)
        R.SetInstanceFieldValue(dog, "legs", 3)
        assert(dog.legs == 3)
        assert(R.GetInstancePropertyValue(dog, "Loud") == "dog!")
        R.SetInstancePropertyValue(dog, "Loud", "rex")
        assert(dog.name == "rex")
        assert(R.GetStaticPropertyValue("Animal", "Kingdom") == "animalia")
        local m = R.GetMethodInfo(Zoo.Dog, "Speak")
        assert(m.Name == "Speak" and not m.IsStatic and m:Invoke(dog, { "me" }) == "rex greets me")
        assert(R.GetMethodInfo(Zoo.Dog, "speak") == nil, "method names match exactly")
        local e = R.GetEventInfo(Zoo.Dog, "onfed")
        assert(e and e.Name == "OnFed", "event names ignore letter case")
        assert(R.GetInstanceEventInfo(Zoo.Dog, "ONFED") and not R.GetStaticEventInfo(Zoo.Dog, "OnFed"))
        assert(R.GetStaticEventInfo(Zoo.Animal, "onany").IsStatic)
        FED = 0
        ID = e:AddEventHandler(dog, function(n) FED = FED + n end)
        D = dog
        assert(typeof(dog).FullName == "Zoo.Dog" and typeof(dog).BaseType.FullName == "Zoo.Animal")
        assert(typeof("Zoo.Dog"):IsA(Zoo.Animal))
    )");
    auto* dog = static_cast<refltest::Dog*>(lua->Eval("D").AsBoxed().ptr.get());
    dog->onFed.Raise(5);
    dog->onFed.Raise(2);
    EXPECT_EQ(lua->Eval("FED").AsInt(), 7);
    lua->Ok("ReflectionTool.GetEventInfo(Zoo.Dog, 'OnFed'):RemoveEventHandler(D, ID)");
    dog->onFed.Raise(5);
    EXPECT_EQ(lua->Eval("FED").AsInt(), 7);
}

TEST_F(ReflectionToolTest, FailuresRaiseExceptInstanceCalls) {
    struct Case {
        const char* code;
        const char* error;
    };
    for (const Case& c : {
             Case{"ReflectionTool.CreateInstance('Zoo.Cat', {})", "no type is named 'Zoo.Cat'"},
             Case{"ReflectionTool.CreateInstance('Zoo.Dog', { 1 })",
                  "parameterless constructor; 1 arguments"},
             Case{"ReflectionTool.CallStaticFunction('Zoo.Animal', 'Nope', {})",
                  "Zoo.Animal has no method 'Nope'"},
             Case{"ReflectionTool.CallStaticFunction('Zoo.Animal', 'Twice', { 1 })",
                  "Zoo.Animal.Twice matches 2 methods"},
             Case{"ReflectionTool.CallStaticFunction('Zoo.Animal', 'Count', { 1 })",
                  "expected 0 arguments, got 1"},
             Case{"ReflectionTool.GetStaticFieldValue('Zoo.Animal', 'legs')",
                  "has no static field 'legs'"},
             Case{"ReflectionTool.GetInstanceFieldValue(ReflectionTool.CreateInstance('Zoo.Dog', "
                  "{}), 'Loud')",
                  "has no instance field 'Loud'"},
         })
        EXPECT_THAT(lua->Run(c.code), HasSubstr(c.error)) << c.code;
    engine::LogCapture log;
    lua->Ok(R"(
        local dog = ReflectionTool.CreateInstance("Zoo.Dog", {})
        assert(ReflectionTool.CallInstanceFunction(dog, "Nope", {}) == nil)
        assert(ReflectionTool.CallInstanceFunction(dog, "Speak", {}) == nil)
    )");
    EXPECT_EQ(log.Count("", engine::LogLevel::Exception), 2u) << log.Dump();
    EXPECT_TRUE(log.Contains("Zoo.Dog has no method 'Nope'"));
}

TEST_F(ReflectionToolTest, UtilCreateInstanceAndIsTypeAction) {
    engine::LogCapture log;
    lua->Ok(R"(
        assert(Custom.Util.CreateInstance("Zoo.Dog").name == "dog")
        assert(Custom.Util.CreateInstance("NoSuchType") == nil)
        assert(Custom.Util.IsTypeAction(typeof(Zoo.Animal)) == false)
    )");
    EXPECT_TRUE(log.Contains("LuaDynamicImportTool.CreateInstance:获取Type NoSuchType失败",
                             engine::LogLevel::Error));
    const auto& fn = engine::TypeRegistry::Get<std::function<void(int)>>();
    EXPECT_TRUE(Custom::ReflectionTool::UtilIsTypeAction(Custom::ReflectionTool::TypeOf(&fn)));
    EXPECT_TRUE(Custom::ReflectionTool::UtilIsTypeAction(
        Custom::ReflectionTool::TypeOf(&engine::TypeRegistry::Get<engine::FunctionPtr>())));
}

TEST_F(ReflectionToolTest, DebugToolListsValues) {
    lua->Ok(R"(
        local T = LuaDebugTool
        assert(T.checkIsValue("string") == false and T.checkIsValue(typeof(LoadSceneMode)) == false)
        assert(T.checkIsValue("int32") == false and T.checkIsValue(typeof(Zoo.Dog)) == true)
        local list = T.getUserDataInfo({ 5, 6 })
        assert(list.Count == 2)
        assert(list[0].name == "[0]" and list[0].valueStr == "5" and list[1].valueStr == "6")
        assert(not list[0].isValue)
        local dogs = { ReflectionTool.CreateInstance("Zoo.Dog", {}), ReflectionTool.CreateInstance("Zoo.Dog", {}),
                       ReflectionTool.CreateInstance("Zoo.Dog", {}) }
        local three = T.getUserDataInfo(dogs)
        assert(three.Count == 3 and three[2].name == "[2]" and three[0].isValue and three[2].valueType == "Zoo.Dog")
        local info = T.getUserDataInfo(dogs[1])
        local byName = {}
        for _, v in pairs(info) do byName[v.name] = v end
        assert(byName.Loud.valueStr == "dog!", "properties first")
        assert(info[0].name == "Loud")
        assert(byName.owner.valueStr == "Null" and byName.owner.valueType == " " and not byName.owner.isValue)
        assert(byName.legs.valueStr == "4" and byName.legs.valueType == "int32")
        assert(byName.tricks.isValue)
        local v = LuaValueInfo.New()
        v.name = "x"
        assert(v.name == "x")
    )");
    EXPECT_THAT(lua->Run("LuaDebugTool.getUserDataInfo(nil)"), HasSubstr("obj is none"));
}

}  // namespace
}  // namespace brio::test
