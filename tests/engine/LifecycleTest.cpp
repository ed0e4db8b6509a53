// Component lifecycle order, enabling and activation, fixed steps, events.
#include <gtest/gtest.h>

#include "EngineProbes.h"
#include "engine/Debug.h"
#include "engine/Event.h"
#include "engine/World.h"

using engine::Node;
using namespace enginetest;

namespace {

// Drives a world frame by frame with probe components that write their callbacks into a shared
// journal, then compares slices of that journal with the expected sequence. A typical test builds
// nodes, attaches probes, notes the journal's size as a mark, acts, and reads what follows the
// mark, so the mark has to be taken just before the action under test. Tests that loop over cases
// reset the world and clear the journal themselves, as one fixture serves the whole loop. The last
// test needs no world and exercises the event type alone.
class Lifecycle : public EngineTest {};

TEST_F(Lifecycle, RunsEventsInEngineOrder) {
    Node* n = Node::Create("n");
    Probe* p = AddProbe(n, "a");
    // Awake and OnEnable run inside AddProbe when the node is active, while Start waits for the
    // first frame.
    EXPECT_EQ(Lines(), "a:Awake a:OnEnable");
    // One physics step per frame at dt == fixedDeltaTime.
    W().RunFrames(2, 0.02);
    // The argument skips the two entries checked above. Start shows up in the first frame only,
    // ahead of that frame's physics step.
    EXPECT_EQ(Lines(2),
              "a:Start a:FixedUpdate a:Update a:LateUpdate "
              "a:FixedUpdate a:Update a:LateUpdate");
    size_t mark = Journal().size();
    // Both callbacks have run by the time this returns, so no frame is needed before the check.
    engine::DestroyImmediate(p);
    EXPECT_EQ(Lines(mark), "a:OnDisable a:OnDestroy");
}

TEST_F(Lifecycle, StartPrecedesEveryFrameEventEvenWhenEnabledMidFrame) {
    // A probe added inside another's Update (or FixedUpdate) gets Start before
    // any frame event of its own.
    for (std::string_view during : {"Update", "FixedUpdate", "LateUpdate"}) {
        SCOPED_TRACE(during);
        engine::World::Reset();
        // The journal is cleared apart from the world; entries left from an earlier pass would add
        // to the count of late:Start.
        Journal().clear();
        // A probe added in the first step can meet the second one in the same frame, the tightest
        // case for Start coming first.
        W().time.fixedDeltaTime = 0.01;  // two physics steps per frame
        Node* n = Node::Create("n");
        Probe* host = AddProbe(n, "host");
        bool added = false;
        host->act = [&](Probe& self, std::string_view ev) {
            // The host gets this event several times in two frames. The flag limits it to one
            // added probe, so one late:Start is the right count.
            if (ev == during && !added) {
                added = true;
                // Awake runs inside AddComponent, so the tag must be in place before that call for
                // the entry to read late:Awake.
                Probe::NextTag() = "late";
                self.GetNode()->AddComponent<Probe>();
            }
        };
        W().RunFrames(2, 0.02);
        std::vector<std::string> late;
        // Keeps the late probe's entries and cuts the five characters of "late:", which leaves
        // bare event names in order.
        for (auto& l : Journal())
            if (l.starts_with("late:")) late.push_back(l.substr(5));
        // Has to be an ASSERT: the indexing below would read past the end of a shorter list.
        ASSERT_GE(late.size(), 3u) << Lines();
        EXPECT_EQ(late[0], "Awake");
        EXPECT_EQ(late[1], "OnEnable");
        EXPECT_EQ(late[2], "Start") << Lines();
        EXPECT_EQ(CountOf("late:Start"), 1);
    }
}

// One run: frames of dt real seconds at the given scale. steps is the FixedUpdate total over the
// whole run, not per frame.
struct StepCase {
    double dt;
    int frames;
    double timeScale;
    bool paused;
    int steps;
};

TEST_F(Lifecycle, PhysicsStepsFollowGameTimeInFixedSteps) {
    // With a step of 0.02, a 0.05 frame holds two steps and carries 0.01 over; the next frame then
    // has 0.06 to spend, which is three. The one-second frame would need 50 steps without the cap.
    const StepCase cases[] = {
        {0.02, 5, 1, false, 5},        // one per frame
        {0.01, 10, 1, false, 5},       // every other frame
        {0.05, 2, 1, false, 5},        // 2 then 3
        {1.0 / 60, 60, 1, false, 50},  // one second
        {0.01, 10, 2, false, 10},      // time scale doubles game time
        {0.02, 5, 0, false, 0},        // stopped time
        {0.02, 5, 1, true, 0},         // paused
        {1.0, 1, 1, false, 16},        // a long frame is capped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dt=" << c.dt << " frames=" << c.frames
                                        << " scale=" << c.timeScale << " paused=" << c.paused);
        engine::World::Reset();
        Journal().clear();
        W().time.fixedDeltaTime = 0.02;
        // Scale and pause are set after the reset and before the first frame, so the whole run is
        // under them.
        W().time.timeScale = c.timeScale;
        W().SetPaused(c.paused);
        AddProbe(Node::Create("n"), "a");
        W().RunFrames(c.frames, c.dt);
        EXPECT_EQ(CountOf("a:FixedUpdate"), c.steps);
        // Update comes once per frame even when game time stands still; only the physics steps
        // depend on it.
        EXPECT_EQ(CountOf("a:Update"), c.frames);
    }
}

TEST_F(Lifecycle, GameTimeScalesStopsWhenPausedAndUnscaledRuns) {
    W().time.timeScale = 0.5;
    W().RunFrames(4, 0.1);
    // Four frames of 0.1 at half speed give 0.2 game seconds. The tolerance absorbs the rounding
    // of repeated sums.
    EXPECT_NEAR(W().time.time, 0.2, 1e-9);
    EXPECT_NEAR(W().time.deltaTime, 0.05, 1e-9);
    W().SetPaused(true);
    W().RunFrames(4, 0.1);
    EXPECT_NEAR(W().time.time, 0.2, 1e-9);
    EXPECT_EQ(W().time.deltaTime, 0);
    // Unscaled time counts both runs, the paused one included: 8 frames of 0.1. The frame count
    // goes on in the same way.
    EXPECT_NEAR(W().time.unscaledTime, 0.8, 1e-9);
    EXPECT_EQ(W().time.frameCount, 8);
}

TEST_F(Lifecycle, EnableAndDisableRunTheirEventsOnce) {
    Node* n = Node::Create("n");
    Probe* p = AddProbe(n, "a");
    // Uses up Start, so that a second Start after re-enabling would be visible below.
    W().RunFrame(0.02);
    size_t mark = Journal().size();
    p->SetEnabled(false);
    p->SetEnabled(false);
    W().RunFrame(0.02);
    // Covers the repeated call and the frame after it: one OnDisable, and no frame events while
    // disabled.
    EXPECT_EQ(Lines(mark), "a:OnDisable");
    EXPECT_FALSE(p->IsActiveAndEnabled());
    mark = Journal().size();
    p->SetEnabled(true);
    W().RunFrame(0.02);
    // No second Awake or Start.
    EXPECT_EQ(Lines(mark), "a:OnEnable a:FixedUpdate a:Update a:LateUpdate");
}

TEST_F(Lifecycle, ActivationOfParentsReachesEveryActiveDescendant) {
    Node* root = Node::Create("root");
    Node* mid = Node::Create("mid", root);
    Node* leaf = Node::Create("leaf", mid);
    // mid carries no probe, so the leaf's callbacks show that a switch passes through nodes
    // without components.
    AddProbe(root, "r");
    AddProbe(leaf, "l");
    W().RunFrame(0.02);

    size_t mark = Journal().size();
    root->SetActive(false);
    EXPECT_EQ(Lines(mark), "r:OnDisable l:OnDisable");
    EXPECT_FALSE(leaf->GetActiveInHierarchy());
    // The leaf's own flag is untouched; the hierarchy state also depends on its ancestors.
    EXPECT_TRUE(leaf->GetActiveSelf());
    W().RunFrame(0.02);
    EXPECT_EQ(Lines(mark), "r:OnDisable l:OnDisable") << "inactive nodes get no frame events";

    // A node switched off under an inactive parent stays off when the parent returns.
    mid->SetActive(false);
    mark = Journal().size();
    root->SetActive(true);
    // l is missing because mid's own flag is off now, and that blocks everything below it.
    EXPECT_EQ(Lines(mark), "r:OnEnable");
    mark = Journal().size();
    mid->SetActive(true);
    EXPECT_EQ(Lines(mark), "l:OnEnable");
}

TEST_F(Lifecycle, ComponentsOfInactiveNodesWakeWhenTheNodeActivates) {
    Node* parent = Node::Create("parent");
    Node* child = Node::Create("child", parent);
    // Switched off before the probe is added, so the child is inactive through its parent although
    // its own flag is on.
    parent->SetActive(false);
    AddProbe(child, "c");
    W().RunFrame(0.02);
    EXPECT_TRUE(Journal().empty()) << Lines();

    parent->SetActive(true);
    // The held-back Awake runs within SetActive, followed by OnEnable. Start still waits for a
    // frame.
    EXPECT_EQ(Lines(), "c:Awake c:OnEnable");
    W().RunFrame(0.02);
    EXPECT_EQ(Lines(2), "c:Start c:FixedUpdate c:Update c:LateUpdate");
}

TEST_F(Lifecycle, ReparentingUnderInactiveOrActiveParentsSwitchesComponents) {
    Node* off = Node::Create("off");
    off->SetActive(false);
    Node* on = Node::Create("on");
    Node* n = Node::Create("n");
    AddProbe(n, "a");
    // Moving under an inactive parent acts like a deactivation, and moving out again like an
    // activation, without a second Awake.
    n->SetParent(off);
    EXPECT_EQ(Lines(2), "a:OnDisable");
    n->SetParent(on);
    EXPECT_EQ(Lines(3), "a:OnEnable");
    EXPECT_EQ(n->GetParent(), on);
    n->SetParent(n);  // itself: refused
    EXPECT_EQ(n->GetParent(), on);
    n->SetParent(nullptr);
    EXPECT_EQ(n->GetParent(), nullptr);
    // A node without a parent belongs to the active scene.
    EXPECT_EQ(n->GetScene(), W().GetActiveScene());
}

TEST_F(Lifecycle, DisabledComponentsAreAwakeButNotEnabledOrStarted) {
    Node* n = Node::Create("n");
    // With the node off first, OnEnable has no chance to run before the component is disabled.
    n->SetActive(false);
    Probe* p = AddProbe(n, "a");
    p->SetEnabled(false);
    n->SetActive(true);
    W().RunFrame(0.02);
    // Awake depends on the node being active, not on the component's enabled flag. OnEnable, Start
    // and the frame events need both.
    EXPECT_EQ(Lines(), "a:Awake");
    p->SetEnabled(true);
    W().RunFrame(0.02);
    EXPECT_EQ(Lines(1), "a:OnEnable a:Start a:FixedUpdate a:Update a:LateUpdate");
}

TEST_F(Lifecycle, ExceptionsInEventsAreLoggedAndDoNotStopOthers) {
    engine::LogCapture log;
    Node* n = Node::Create("n");
    Probe* a = AddProbe(n, "a");
    AddProbe(n, "b");
    a->act = [](Probe&, std::string_view ev) {
        if (ev == "Update") throw std::runtime_error("boom in update");
    };
    W().RunFrames(2, 0.02);
    EXPECT_EQ(CountOf("b:Update"), 2);
    EXPECT_EQ(CountOf("a:LateUpdate"), 2);
    // One entry per throw over two frames, so a component that throws is called again in the next
    // frame.
    EXPECT_EQ(log.Count("boom in update", engine::LogLevel::Exception), 2u) << log.Dump();
}

TEST_F(Lifecycle, AppFocusPauseAndQuitReachEnabledComponents) {
    struct App : engine::Component {
        std::vector<std::string> seen;
        void OnApplicationFocus(bool f) override { seen.push_back(f ? "focus" : "blur"); }
        void OnApplicationPause(bool p) override { seen.push_back(p ? "pause" : "resume"); }
        void OnApplicationQuit() override { seen.push_back("quit"); }
    };
    Node* n = Node::Create("n");
    auto* on = n->AddComponent<App>();
    // Sits on the same node as the enabled one, so only its own flag can keep events from it.
    auto* off = n->AddComponent<App>();
    off->SetEnabled(false);
    W().SetFocus(false);
    W().SetPaused(true);
    W().SetPaused(true);  // no change, no event
    W().SetPaused(false);
    W().Quit();
    // A second Quit raises nothing: "quit" is expected once.
    W().Quit();
    EXPECT_EQ(on->seen, (std::vector<std::string>{"blur", "pause", "resume", "quit"}));
    EXPECT_TRUE(off->seen.empty());
    EXPECT_TRUE(W().HasQuit());
}

TEST_F(Lifecycle, RaisedContactAndCameraEventsReachTheNodesComponents) {
    struct Contacts : engine::Component {
        std::vector<std::string> seen;
        void OnCollisionEnter(const engine::Collision& c) override {
            seen.push_back("enter:" + c.node->GetName());
        }
        void OnTriggerExit2D(engine::Collider2D*) override { seen.push_back("trigger-exit-2d"); }
        void OnBecameVisible() override { seen.push_back("visible"); }
        void OnPreRender() override { seen.push_back("pre-render"); }
        void OnRenderObject() override { seen.push_back("render-object"); }
    };
    Node* cam = Node::Create("cam");
    Node* other = Node::Create("other");
    auto* c = cam->AddComponent<Contacts>();
    auto* o = other->AddComponent<Contacts>();
    engine::Collision hit;
    hit.node = other;
    // The last argument selects the phase: 0 arrives as OnCollisionEnter here, and 2 below as
    // OnTriggerExit2D.
    W().RaiseCollision(cam, hit, 0);
    W().RaiseTrigger2D(cam, nullptr, 2);
    W().RaiseVisibility(cam, true);
    W().RaiseCameraDraw(cam);
    EXPECT_EQ(c->seen, (std::vector<std::string>{"enter:other", "trigger-exit-2d", "visible",
                                                 "pre-render", "render-object"}));
    // The pre-render event goes to the camera's node alone, while render-object also reaches
    // components on other nodes.
    EXPECT_EQ(o->seen, (std::vector<std::string>{"render-object"}));
}

TEST(EventTest, HandlersRunInOrderAndMayRemoveOrAddDuringRaise) {
    engine::Event<int> ev;
    std::vector<std::string> seen;
    // Declared ahead of Add because the handler captures it by reference and reads the id during
    // Raise, once Add has returned it.
    int second = 0;
    ev.Add([&](int v) { seen.push_back("a" + std::to_string(v)); });
    second = ev.Add([&](int v) {
        seen.push_back("b" + std::to_string(v));
        ev.Remove(second);
        ev.Add([&](int w) { seen.push_back("c" + std::to_string(w)); });
    });
    ev.Raise(1);
    ev.Raise(2);
    // There is no "c1": a handler added during a raise first runs in the next one. There is no
    // "b2" either, as b removed itself.
    EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1", "a2", "c2"}));
    EXPECT_EQ(ev.Count(), 2u);
}

}  // namespace
