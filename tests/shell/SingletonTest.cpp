/*
 * Checks three kinds of single instance: a plain object, a component that makes its own node, and
 * a component that comes from a template in the resources. The component kinds register when
 * placed, are searched for in the scene when none is registered, and are created only if none is
 * found. Small test classes count their Init calls in static members, which shows when and how
 * often each path initialises. The counts and template paths are static and nothing here sets them
 * back, so the exact numbers hold for a test that starts in a fresh process.
 */
#include "shell/Singleton.h"

#include <gtest/gtest.h>

#include "engine/Debug.h"
#include "engine/Resources.h"
#include "engine/World.h"
#include "support/TempDir.h"

namespace {

using engine::Ref;
using engine::World;

// Counts Init calls and, apart from them, the delayed PreInit calls that arrive by name, so a test
// can tell that the second happened without causing another Init.
class CountingManager : public Custom::SingletonComponent<CountingManager> {
public:
    static inline int inits = 0;
    static inline int delayedPreInits = 0;
    void Init() override { ++inits; }
    bool InvokeMethod(std::string_view name) override {
        if (name == "PreInit") ++delayedPreInits;
        // Passed on to the base, so that counting does not replace the real call.
        return SingletonComponent::InvokeMethod(name);
    }
};

class ThrowingManager : public Custom::SingletonComponent<ThrowingManager> {
public:
    static inline int inits = 0;
    void Init() override {
        // Counted before the throw, so a failed attempt shows up too.
        ++inits;
        throw std::runtime_error("init failed");
    }
};

TEST(SingletonTest, PlainSingletonIsOneObject) {
    // A type local to this test, so no other code shares its instance.
    struct Plain {
        int value = 7;
    };
    Custom::Singleton<Plain>::Instance().value = 9;
    // Both ways of access must lead to the same object: a reference from one, a shared pointer
    // from the other.
    EXPECT_EQ(&Custom::Singleton<Plain>::Instance(), Custom::Singleton<Plain>::Shared().get());
    EXPECT_EQ(Custom::Singleton<Plain>::Instance().value, 9);
}

TEST(SingletonComponentTest, FirstInstanceMakesNodeNamedAfterClassAndInitsOnce) {
    engine::LogCapture log;
    EXPECT_FALSE(CountingManager::HasInstance());
    CountingManager* m = CountingManager::Instance();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetNode()->GetName(), "CountingManager");
    EXPECT_EQ(m->GetNode()->GetParent(), nullptr);
    EXPECT_FALSE(m->GetNode()->SurvivesSceneChange());
    // Init has run by the time Instance() returns; no frame was needed.
    EXPECT_EQ(CountingManager::inits, 1);
    EXPECT_EQ(CountingManager::Instance(), m);

    World::Instance().RunFrames(2);
    EXPECT_EQ(CountingManager::delayedPreInits, 1);  // the delayed PreInit ran and did nothing
    EXPECT_EQ(CountingManager::inits, 1);
    EXPECT_EQ(log.Count("", engine::LogLevel::Warning), 0u) << log.Dump();
}

TEST(SingletonComponentTest, PlacedComponentRegistersAndLaterOneIsIgnored) {
    // Adding the component is enough to register and initialise it; Instance() has not been called
    // yet.
    auto* first = engine::Node::Create("Managers")->AddComponent<CountingManager>();
    EXPECT_TRUE(CountingManager::HasInstance());
    EXPECT_EQ(CountingManager::inits, 1);

    Ref<engine::Node> otherNode(engine::Node::Create("Other"));
    auto* second = otherNode->AddComponent<CountingManager>();
    World::Instance().RunFrames(2);
    EXPECT_EQ(CountingManager::Instance(), first);
    // The later component stays in the scene uninitialised, as the place is already taken.
    EXPECT_FALSE(second->IsInit());
    EXPECT_EQ(CountingManager::inits, 1);
    EXPECT_TRUE(otherNode);  // left alone, not destroyed
}

TEST(SingletonComponentTest, DestroyedInstanceIsReplacedByAFreshOne) {
    CountingManager* m = CountingManager::Instance();
    engine::DestroyImmediate(m->GetNode());
    // The registration ends with the object, so the next request does not get a dangling pointer.
    EXPECT_FALSE(CountingManager::HasInstance());

    CountingManager* fresh = CountingManager::Instance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->IsInit());
    // The counter covers both objects: one Init for the destroyed one and one for its successor.
    EXPECT_EQ(CountingManager::inits, 2);
}

TEST(SingletonComponentTest, UnregisteredComponentFoundLaterIsInitialisedBeforeUse) {
    auto* first = engine::Node::Create("A")->AddComponent<CountingManager>();
    auto* second = engine::Node::Create("B")->AddComponent<CountingManager>();
    EXPECT_FALSE(second->IsInit());
    // With the registered one gone, the next request has to search the scene, where only the
    // uninitialised second component is left.
    engine::DestroyImmediate(first->GetNode());

    EXPECT_EQ(CountingManager::Instance(), second);
    EXPECT_TRUE(second->IsInit());
    EXPECT_EQ(CountingManager::inits, 2);
    // The one found was used, so no node named after the class was made.
    EXPECT_EQ(World::Instance().FindNode("CountingManager"), nullptr);
}

TEST(SingletonComponentTest, InitErrorDuringCreationIsDroppedAndNotRetried) {
    engine::LogCapture log;
    ThrowingManager* m = ThrowingManager::Instance();
    // The exception does not reach the caller, who gets a registered instance although its Init
    // failed.
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(ThrowingManager::HasInstance());
    // These frames give a delayed PreInit the chance to run Init again; the count must stay at 1.
    World::Instance().RunFrames(2);
    EXPECT_EQ(ThrowingManager::inits, 1);
    EXPECT_TRUE(log.Entries().empty()) << log.Dump();
}

// ---- SingletonNode ----

class ChildPanel : public Custom::SingletonNode<ChildPanel> {
public:
    static inline std::string ResPath = "UI/PanelChild";
    static inline int inits = 0;
    void Init() override { ++inits; }
    // The class and module names together give "Custom.ChildPanel", the type name by which the
    // template below refers to it.
    static void Reflect(engine::TypeBuilder<ChildPanel>& t) {
        t.Name("ChildPanel", "Custom").Base<engine::Component>();
    }
};

// No template contains this component, so it has to be added when the instance is made.
class BarePanel : public Custom::SingletonNode<BarePanel> {
public:
    static inline std::string ResPath = "UI/PanelBare";
    static inline int inits = 0;
    void Init() override { ++inits; }
    static void Reflect(engine::TypeBuilder<BarePanel>& t) {
        t.Name("BarePanel", "Custom").Base<engine::Component>();
    }
};

class SingletonNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before any template is loaded, so that the type name in the JSON can be
        // resolved.
        engine::TypeRegistry::EnsureRegistered<ChildPanel>();
        engine::TypeRegistry::EnsureRegistered<BarePanel>();
        // The component sits two levels below the root, so a look at the root alone would miss it.
        m_Dir.Write("Resources/UI/PanelChild.json", R"({"name": "PanelChild", "children": [
            {"name": "Frame", "children": [{"name": "Body", "components": [{"type": "Custom.ChildPanel"}]}]}]})");
        m_Dir.Write("Resources/UI/PanelBare.json",
                    R"({"name": "PanelBare", "children": [{"name": "Body"}]})");
        // Used only as the changed path in the ResPath test; it exists so that loading it would
        // succeed and be noticed.
        m_Dir.Write("Resources/UI/PanelOther.json", R"({"name": "PanelOther"})");
        engine::Resources::SetRoot((m_Dir.Path() / "Resources").string());
    }
    brio::test::TempDir m_Dir;
};

TEST_F(SingletonNodeTest, ComponentOnTemplateChildIsReturnedAndNothingAdded) {
    ChildPanel* p = ChildPanel::Instance();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNode()->GetPath(), "PanelChild/Frame/Body");
    std::vector<ChildPanel*> all;
    // Searching from the root would also find a second component, had one been added there.
    p->GetNode()->GetRoot()->GetComponentsInChildren(all, true);
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(ChildPanel::inits, 1);
    EXPECT_EQ(ChildPanel::Instance(), p);
    EXPECT_EQ(ChildPanel::inits, 1);
}

TEST_F(SingletonNodeTest, TemplateWithoutComponentGetsOneOnItsRoot) {
    BarePanel* p = BarePanel::Instance();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetNode()->GetName(), "PanelBare");
    EXPECT_EQ(p->GetNode()->GetParent(), nullptr);
    // The template's own child is still there, so the component went onto the loaded root and not
    // onto a fresh node.
    EXPECT_EQ(p->GetNode()->GetChildCount(), 1u);
    EXPECT_EQ(BarePanel::inits, 1);
}

TEST_F(SingletonNodeTest, PanelAlreadyInSceneIsUsed) {
    auto* placed = engine::Node::Create("Placed")->AddComponent<BarePanel>();
    EXPECT_EQ(BarePanel::Instance(), placed);
    EXPECT_EQ(BarePanel::inits, 1);
    // The template was not loaded at all, because the panel in the scene was enough.
    EXPECT_EQ(World::Instance().FindNode("PanelBare"), nullptr);
}

TEST_F(SingletonNodeTest, ResPathIsReadOnce) {
    BarePanel* p = BarePanel::Instance();
    // The qualified name reads the base's own copy of the path, which the member of the same name
    // in BarePanel hides.
    EXPECT_EQ(Custom::SingletonNode<BarePanel>::ResPath, "UI/PanelBare");
    // Changed after the first use, so only the base's copy can still hold the old path.
    BarePanel::ResPath = "UI/PanelOther";
    engine::DestroyImmediate(p->GetNode());
    EXPECT_FALSE(BarePanel::HasInstance());

    BarePanel* again = BarePanel::Instance();
    ASSERT_NE(again, nullptr);
    // Built from the first path again, although the new one names a template that exists.
    EXPECT_EQ(again->GetNode()->GetName(), "PanelBare");
    EXPECT_EQ(BarePanel::inits, 2);
}

TEST_F(SingletonNodeTest, MissingTemplateGivesABareNodeAndLogs) {
    engine::LogCapture log;
    // Has to be set before the first Instance() call, since the path is taken over once.
    BarePanel::ResPath = "UI/Nowhere";
    BarePanel* p = BarePanel::Instance();
    ASSERT_NE(p, nullptr);
    // The fallback node carries the class name, BarePanel, and not the template's name, PanelBare.
    EXPECT_EQ(p->GetNode()->GetName(), "BarePanel");
    EXPECT_TRUE(log.Contains("UI/Nowhere", engine::LogLevel::Error)) << log.Dump();
}

}  // namespace
