// The type registry: registration by several threads at once, members that
// contradict each other, and the names of container types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/TypeRegistry.h"

namespace regtest {

// Slow to describe, so that a second thread asks while the first is at it.
struct Slow {
    int a = 0;
    int Twice() const { return a * 2; }
    // The name is set before the pause and the members after it. A thread let in too early would
    // therefore find a named type with 0 members.
    static void Reflect(engine::TypeBuilder<Slow>& t) {
        t.Name("Slow", "RegTest");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        t.Field("a", &Slow::a).Method("Twice", &Slow::Twice);
    }
};

// The C++ names size and Size differ, so this compiles. The clash arises because the field is
// registered under the name "Size" as well.
struct FieldAndMethod {
    int size = 0;
    int Size() const { return size; }
    static void Reflect(engine::TypeBuilder<FieldAndMethod>& t) {
        t.Name("FieldAndMethod", "RegTest")
            .Field("Size", &FieldAndMethod::size)
            .Method("Size", &FieldAndMethod::Size);
    }
};

// Both entries take one int. The object that the lambda receives as its first parameter does not
// count, and that the bodies give different results makes no difference.
struct SameTwice {
    int Get(int x) const { return x; }
    static void Reflect(engine::TypeBuilder<SameTwice>& t) {
        t.Name("SameTwice", "RegTest")
            .Method("Get", &SameTwice::Get)
            .MethodOf("Get", [](SameTwice&, int x) { return x + 1; });
    }
};

// The same name with one int and with two ints is a proper overload, the counterpart to SameTwice.
struct Overloaded {
    int Get(int x) const { return x; }
    static void Reflect(engine::TypeBuilder<Overloaded>& t) {
        t.Name("Overloaded", "RegTest")
            .Method("Get", &Overloaded::Get)
            .MethodOf("Get", [](Overloaded&, int x, int y) { return x + y; });
    }
};

}  // namespace regtest

namespace {

using engine::TypeRegistry;

// Starts a second request for a type while the first is still describing it, and checks that both
// get the same finished description.
TEST(TypeRegistry, TwoThreadsAskingAtOnceGetOneCompleteType) {
    const engine::TypeInfo* seen[2] = {};
    size_t members[2] = {};
    auto ask = [&](int i) {
        const engine::TypeInfo& t = TypeRegistry::Get<regtest::Slow>();
        seen[i] = &t;
        // Counted at the moment Get returns. Counting after the joins would find a complete type
        // even if this thread had been handed a partial one. Each thread writes its own array
        // slot, so no lock is needed.
        members[i] = t.fields.size() + t.methods.size();
    };
    std::thread first(ask, 0);
    // 20 ms falls well inside the 100 ms pause in Slow::Reflect, so the second thread asks midway.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread second(ask, 1);
    first.join();
    second.join();
    EXPECT_EQ(seen[0], seen[1]);
    // The two members are the field "a" and the method "Twice".
    EXPECT_EQ(members[0], 2u);
    EXPECT_EQ(members[1], 2u) << "the second thread saw the type half described";
    // The full name puts the second argument of Name first: "RegTest", a dot, then "Slow".
    EXPECT_EQ(TypeRegistry::Instance().FindByName("RegTest.Slow"), seen[0]);
}

// Get registers a contradictory type without complaint; the error comes from Validate. The cases
// rely on that split, since they call Get while the list is being built.
TEST(TypeRegistry, ContradictoryMembersAreAStartUpError) {
    using ::testing::HasSubstr;
    struct Case {
        const engine::TypeInfo& type;
        const char* error;
    };
    for (const Case& c : {
             Case{TypeRegistry::Get<regtest::FieldAndMethod>(),
                  "RegTest.FieldAndMethod.Size is declared both as a field and as a method"},
             Case{TypeRegistry::Get<regtest::SameTwice>(),
                  "RegTest.SameTwice.Get is declared twice with the same parameters"},
         }) {
        try {
            TypeRegistry::Validate(c.type);
            ADD_FAILURE() << c.error;
        } catch (const engine::TypeDefinitionError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.error));
        }
    }
    // Checks the other side of the rule, that overloads with different parameters pass.
    EXPECT_NO_THROW(TypeRegistry::Validate(TypeRegistry::Get<regtest::Overloaded>()));
    // The check over the whole registry meets the two faulty types that the Get calls above put
    // there.
    EXPECT_THROW(TypeRegistry::Instance().Validate(), engine::TypeDefinitionError);
}

// Type names are built from the element types, with Variant shown as "any" and int as "int32".
TEST(TypeRegistry, ContainersHaveReadableNames) {
    EXPECT_EQ(TypeRegistry::Get<engine::VariantMap>().fullName, "Map<any,any>");
    EXPECT_EQ(TypeRegistry::Get<engine::VariantMap>().kind, engine::TypeKind::Map);
    EXPECT_EQ(TypeRegistry::Get<engine::VariantList>().fullName, "List<any>");
    // The extra parentheses keep the comma between the map's template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((TypeRegistry::Get<std::map<std::string, int>>().fullName), "Map<string,int32>");
    // Pointers, handles and optionals are their pointee's type.
    EXPECT_EQ(&TypeRegistry::Get<std::optional<int>>(), &TypeRegistry::Get<int>());
    // Compares addresses, so both must be one and the same TypeInfo and not two equal ones.
    EXPECT_EQ(&TypeRegistry::Get<engine::Node*>(), &TypeRegistry::Get<engine::Node>());
}

}  // namespace
