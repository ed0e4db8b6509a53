// Deferred and immediate destruction, destruction from inside callbacks, and
// handles that read empty afterwards.
#include <gtest/gtest.h>

#include "EngineProbes.h"
#include "engine/World.h"

using engine::Node;
using engine::Ref;
using namespace enginetest;

namespace {

class Destruction : public EngineTest {};

TEST_F(Destruction, DestroyTakesEffectAtTheEndOfTheFrame) {
    Node* n = Node::Create("n");
    AddProbe(n, "a");
    Probe* killer = AddProbe(Node::Create("k"), "k");
    Ref<Node> node(n);
    killer->act = [&](Probe&, std::string_view ev) {
        if (ev == "Update" && node) engine::Destroy(node.Get());
    };
    W().RunFrame(0.02);
    EXPECT_FALSE(node);
    // The rest of the frame still ran for it; then disable and destroy.
    EXPECT_EQ(CountOf("a:LateUpdate"), 1);
    EXPECT_EQ(Lines(Journal().size() - 2), "a:OnDisable a:OnDestroy");
}

TEST_F(Destruction, DestroyWithDelayWaitsForGameSecondsAndKeepsTheObjectUsable) {
    struct Case {
        double delay, dt, timeScale;
        int aliveFrames;  // frames after which it still exists
    };
    const Case cases[] = {
        {0.5, 0.1, 1, 4},    // gone in frame 5
        {0.5, 0.1, 0.5, 9},  // half speed: frame 10
        {0, 0.1, 1, 0},      // end of the next frame
        {-1, 0.1, 1, 0},     // negative counts as none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay=" << c.delay << " scale=" << c.timeScale);
        engine::World::Reset();
        Journal().clear();
        W().time.timeScale = c.timeScale;
        Node* n = Node::Create("n");
        Probe* p = AddProbe(n, "a");
        Ref<Probe> ref(p);
        engine::Destroy(p, c.delay);
        if (c.delay > 0) {
            EXPECT_EQ(n->GetComponent<Probe>(), p) << "usable until it is due";
            EXPECT_FALSE(p->IsDestroying());
        }
        W().RunFrames(c.aliveFrames, c.dt);
        EXPECT_TRUE(ref);
        W().RunFrame(c.dt);
        EXPECT_FALSE(ref);
        EXPECT_EQ(n->GetComponent<Probe>(), nullptr);
        EXPECT_EQ(CountOf("a:OnDestroy"), 1);
    }
}

TEST_F(Destruction, PausedTimeHoldsDelayedDestruction) {
    Node* n = Node::Create("n");
    Ref<Node> ref(n);
    engine::Destroy(n, 0.1);
    W().SetPaused(true);
    W().RunFrames(10, 0.1);
    EXPECT_TRUE(ref);
    W().SetPaused(false);
    W().RunFrame(0.1);
    EXPECT_FALSE(ref);
}

TEST_F(Destruction, DestroyImmediateRunsEventsAtOnceAndEmptiesEveryHandleBelow) {
    Node* root = Node::Create("root");
    Node* child = Node::Create("child", root);
    Node* grandchild = Node::Create("grandchild", child);
    Node* off = Node::Create("off", root);
    off->SetActive(false);
    Ref<Node> refs[] = {root, child, grandchild, off};
    Ref<Probe> probes[] = {AddProbe(root, "r"), AddProbe(grandchild, "g"), AddProbe(off, "o")};
    W().RunFrame(0.02);
    size_t mark = Journal().size();

    engine::DestroyImmediate(root);
    // Disable events first, then destroy events; the never-woken probe gets none.
    EXPECT_EQ(Lines(mark), "r:OnDisable g:OnDisable r:OnDestroy g:OnDestroy");
    for (auto& r : refs) EXPECT_FALSE(r);
    for (auto& p : probes) EXPECT_FALSE(p);
    EXPECT_EQ(W().GetActiveScene()->rootCount(), 0u);
    W().RunFrame(0.02);  // nothing left to drive
    EXPECT_EQ(Lines(mark), "r:OnDisable g:OnDisable r:OnDestroy g:OnDestroy");
}

TEST_F(Destruction, DestroyingAComponentKeepsItsNodeAndSiblings) {
    Node* n = Node::Create("n");
    Probe* a = AddProbe(n, "a");
    AddProbe(n, "b");
    engine::DestroyImmediate(a);
    ASSERT_EQ(n->Components().size(), 1u);
    EXPECT_EQ(n->GetComponent<Probe>()->tag, "b");
    W().RunFrame(0.02);
    EXPECT_EQ(CountOf("b:Update"), 1);
    EXPECT_EQ(CountOf("a:Update"), 0);
}

// Each case destroys something from inside a callback; every probe must get
// its destroy event exactly once and nothing may touch freed memory.
struct InsideCase {
    const char* name;
    const char* event;   // the callback of probe "c" (on the child) that acts
    const char* target;  // "self", "child", "parent", "sibling"
    bool immediate;
};

TEST_F(Destruction, DestroyingFromInsideCallbacksIsSafe) {
    const InsideCase cases[] = {
        {"self in Update", "Update", "child", true},
        {"own component in Update", "Update", "self", true},
        {"parent in Update", "Update", "parent", true},
        {"parent in OnDestroy", "OnDestroy", "parent", true},
        {"parent in OnDisable", "OnDisable", "parent", true},
        {"sibling in OnDisable", "OnDisable", "sibling", true},
        {"parent in Start", "Start", "parent", true},
        {"self in Awake", "Awake", "child", true},
        {"self in OnDestroy", "OnDestroy", "child", true},
        {"parent deferred in OnDestroy", "OnDestroy", "parent", false},
        {"self deferred in LateUpdate", "LateUpdate", "child", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::World::Reset();
        Journal().clear();
        Node* parent = Node::Create("parent");
        Node* child = Node::Create("child", parent);
        Node* sibling = Node::Create("sibling", parent);
        Ref<Node> refs[] = {parent, child, sibling};
        AddProbe(parent, "p");
        AddProbe(sibling, "s");
        bool fired = false;
        Probe::NextTag() = "c";
        // Arm the action before Awake can run: add to an inactive node first.
        child->SetActive(false);
        Probe* cp = child->AddComponent<Probe>();
        cp->act = [&, c](Probe& self, std::string_view ev) {
            if (ev != c.event || fired) return;
            fired = true;
            std::string_view t = c.target;
            engine::Object* o = t == "self"     ? static_cast<engine::Object*>(&self)
                                : t == "child"  ? refs[1].Get()
                                : t == "parent" ? refs[0].Get()
                                                : refs[2].Get();
            if (c.immediate)
                engine::DestroyImmediate(o);
            else
                engine::Destroy(o);
        };
        child->SetActive(true);
        W().RunFrames(2, 0.02);
        // The child goes first, so its disable and destroy events run while
        // its own teardown is under way.
        if (refs[1]) engine::DestroyImmediate(refs[1].Get());
        if (refs[0]) engine::DestroyImmediate(refs[0].Get());
        W().RunFrame(0.02);
        EXPECT_TRUE(fired);
        for (auto& r : refs) EXPECT_FALSE(r);
        for (const char* tag : {"p", "c", "s"}) {
            std::string t(tag);
            EXPECT_EQ(CountOf(t + ":OnDestroy"), 1) << tag << ": " << Lines();
            EXPECT_LE(CountOf(t + ":OnDisable"), 1) << tag << ": " << Lines();
        }
    }
}

TEST_F(Destruction, DestroyedComponentsLeaveRoutinesAndDelayedCallsBehind) {
    Node* n = Node::Create("n");
    Probe* p = AddProbe(n, "a");
    p->Invoke("Ping", 0);
    int steps = 0;
    auto routine = [](int* s) -> engine::Routine {
        for (;;) {
            ++*s;
            co_await engine::NextFrame();
        }
    };
    auto r = p->StartCoroutine(routine(&steps));
    engine::DestroyImmediate(p);
    W().RunFrames(3, 0.02);
    EXPECT_EQ(steps, 1);
    EXPECT_TRUE(r->IsFinished());
    EXPECT_EQ(CountOf("a:Ping"), 0);
    EXPECT_EQ(W().RoutineCount(), 0u);
}

TEST_F(Destruction, NodesFreedByTheirOwnerWithoutDestroyLeaveNoDanglingReceivers) {
    Node* n = Node::Create("n");
    AddProbe(n, "a");
    Ref<Node> ref(n);
    W().GetActiveScene()->roots.clear();  // owner drops the tree directly
    EXPECT_FALSE(ref);
    W().RunFrames(2, 0.02);
    EXPECT_EQ(CountOf("a:Update"), 0);
}

}  // namespace
