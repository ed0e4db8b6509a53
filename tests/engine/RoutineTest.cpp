// Routines: waits in frames, game seconds, predicates and other routines;
// errors, stopping, and the host's lifetime. Delayed calls by name.
#include <gtest/gtest.h>

#include "EngineProbes.h"
#include "engine/Debug.h"
#include "engine/Routine.h"
#include "engine/World.h"

using engine::Node;
using engine::Routine;
using namespace enginetest;

namespace {

// Starts coroutines on a probe and checks in which frame, and at which point of it, they go on.
// Routines report through pointers to the test's locals, which therefore have to outlive the
// frames that are run. The coroutine lambdas take their state as parameters and capture nothing,
// since parameters are copied into the coroutine's frame while captures would stay in the lambda
// object. The last tests use the same host for calls queued by method name.
class Routines : public EngineTest {
protected:
    // Belongs to the world current at set-up. Tests that reset the world add a probe of their own
    // instead.
    Probe* host = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        host = AddProbe(Node::Create("host"), "h");
    }
};

// Progress marker for the tests: "a" is written within StartCoroutine, "b" in the next frame and
// "c" in the one after, so the length of out tells how many steps have run. out must outlive the
// routine.
Routine Steps(std::vector<std::string>* out) {
    out->push_back("a");
    co_await engine::NextFrame();
    out->push_back("b");
    co_await engine::NextFrame();
    out->push_back("c");
}

TEST_F(Routines, StartRunsToTheFirstWaitThenOneStepPerFrameAfterUpdate) {
    W().RunFrame(0.02);
    std::vector<std::string> out;
    auto r = host->StartCoroutine(Steps(&out));
    EXPECT_EQ(out, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(r->IsFinished());
    // Resumes between the frame and the after-frame events.
    host->act = [&](Probe&, std::string_view ev) {
        if (ev == "Update" || ev == "LateUpdate") out.push_back(std::string(ev));
    };
    W().RunFrame(0.02);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "Update", "b", "LateUpdate"}));
    // Drops the recorder; otherwise the last entry after the next frame would be "LateUpdate" and
    // not "c".
    host->act = nullptr;
    W().RunFrame(0.02);
    EXPECT_EQ(out.back(), "c");
    EXPECT_TRUE(r->IsFinished());
    // A finished routine no longer counts in the world, though the handle r can still be asked.
    EXPECT_EQ(W().RoutineCount(), 0u);
}

TEST_F(Routines, ARoutineStartedInsideAFrameWaitsForTheNextOne) {
    std::vector<std::string> out;
    host->act = [&](Probe& self, std::string_view ev) {
        // out gets its "a" during this call, so the emptiness test keeps the second frame from
        // starting another routine.
        if (ev == "Update" && out.empty()) self.StartCoroutine(Steps(&out));
    };
    W().RunFrame(0.02);
    // Update comes before the point where routines resume, yet "b" is not there: a routine started
    // in this frame is passed over until the next.
    EXPECT_EQ(out, (std::vector<std::string>{"a"}));
    W().RunFrame(0.02);
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
}

// Reports the number of the frame in which the wait ended, so resumedAt must still be alive then.
Routine WaitSeconds(double s, int* resumedAt) {
    co_await engine::WaitForSeconds(s);
    *resumedAt = static_cast<int>(engine::World::Instance().time.frameCount);
}

TEST_F(Routines, WaitForSecondsCountsGameTime) {
    struct Case {
        double seconds, dt, scale;
        int pauseFrames;  // paused frames first
        int frame;        // frame in which it resumes
    };
    // With dt 0.1, a wait of 0.25 has 0.2 after two frames and ends in the third. At scale 2 a
    // frame is worth 0.2, so 0.3 is passed in frame 2. Five paused frames add nothing but are
    // counted, giving 5 + 3 = 8. A wait of zero still takes one frame.
    const Case cases[] = {
        {0.3, 0.1, 1, 0, 3}, {0.25, 0.1, 1, 0, 3},  {0, 0.1, 1, 0, 1},
        {0.3, 0.1, 2, 0, 2}, {0.3, 0.1, 0.5, 0, 6}, {0.3, 0.1, 1, 5, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds << "s dt=" << c.dt << " scale=" << c.scale
                                        << " paused=" << c.pauseFrames);
        engine::World::Reset();
        W().time.timeScale = c.scale;
        int at = -1;
        Probe* p = AddProbe(Node::Create("n"), "n");
        p->StartCoroutine(WaitSeconds(c.seconds, &at));
        // Paused after the routine has started, so the wait is already pending while game time
        // stands still.
        W().SetPaused(c.pauseFrames > 0);
        W().RunFrames(c.pauseFrames, c.dt);
        W().SetPaused(false);
        // Stops at the frame that resumes the routine. The bound of 20 ends the loop if it stays
        // suspended, and the -1 left in at then fails the check.
        for (int i = 0; i < 20 && at < 0; ++i) W().RunFrame(c.dt);
        EXPECT_EQ(at, c.frame);
    }
}

TEST_F(Routines, WaitUntilResumesInTheFirstLaterFrameItHolds) {
    bool open = true;  // already true: still not in the starting call
    int resumed = -1;
    auto r = [](bool* o, int* at) -> Routine {
        co_await engine::WaitUntil([o] { return *o; });
        *at = static_cast<int>(engine::World::Instance().time.frameCount);
    };
    host->StartCoroutine(r(&open, &resumed));
    EXPECT_EQ(resumed, -1);
    // Closed again before any frame runs: the value the condition had at the start is not
    // remembered.
    open = false;
    W().RunFrames(3, 0.02);
    EXPECT_EQ(resumed, -1);
    open = true;
    W().RunFrame(0.02);
    // Three frames with the condition false, then one with it true.
    EXPECT_EQ(resumed, 4);
}

TEST_F(Routines, WaitForAnotherRoutineResumesAfterItEnds) {
    std::vector<std::string> out;
    auto inner = host->StartCoroutine(Steps(&out));
    // The handle is taken by value, so the suspended coroutine holds its own copy.
    auto outer = [](engine::RoutinePtr other, std::vector<std::string>* o) -> Routine {
        co_await engine::WaitFor(other);
        o->push_back("after");
    };
    host->StartCoroutine(outer(inner, &out));
    W().RunFrames(2, 0.02);
    // Both "c" and "after" fall within two frames: the waiting routine goes on in the same frame
    // in which the other ends.
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c", "after"}));
    // Waiting for nothing, or for a finished routine, resumes next frame.
    host->StartCoroutine(outer(nullptr, &out));
    host->StartCoroutine(outer(inner, &out));
    W().RunFrame(0.02);
    EXPECT_EQ(out.size(), 6u);
}

TEST_F(Routines, AnExceptionEndsOnlyItsRoutineAndIsLogged) {
    engine::LogCapture log;
    auto bad = [](int* n) -> Routine {
        ++*n;
        co_await engine::NextFrame();
        throw std::runtime_error("routine failed");
    };
    auto throwsAtOnce = []() -> Routine {
        throw std::logic_error("at start");
        // Not reached, but its presence makes the lambda a coroutine, so the throw happens when
        // the routine is run and not as an ordinary function call.
        co_return;
    };
    auto badPredicate = []() -> Routine {
        // Here the exception comes out of the condition while the routine is suspended, not out of
        // its body.
        co_await engine::WaitUntil([]() -> bool { throw std::runtime_error("predicate failed"); });
    };
    int n = 0;
    std::vector<std::string> out;
    auto r1 = host->StartCoroutine(bad(&n));
    auto r2 = host->StartCoroutine(throwsAtOnce());
    auto r3 = host->StartCoroutine(badPredicate());
    auto good = host->StartCoroutine(Steps(&out));
    // The throw ended the routine inside StartCoroutine and did not reach the caller.
    EXPECT_TRUE(r2->IsFinished());
    W().RunFrames(3, 0.02);
    EXPECT_TRUE(r1->IsFinished());
    EXPECT_TRUE(r3->IsFinished());
    EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c"}));
    // The host keeps getting its events in the frames where its routines fail.
    EXPECT_EQ(CountOf("h:Update"), 3);
    for (const char* m : {"routine failed", "at start", "predicate failed"})
        EXPECT_EQ(log.Count(m, engine::LogLevel::Exception), 1u) << m << "\n" << log.Dump();
}

TEST_F(Routines, StoppingEndsAtTheNextWaitIncludingFromInsideItself) {
    // Passed by address because the handle exists only once StartCoroutine returns; the routine
    // reads it in its second step, when it has been assigned.
    engine::RoutinePtr self;
    std::vector<std::string> out;
    auto stopper = [](engine::RoutinePtr* me, std::vector<std::string>* o) -> Routine {
        o->push_back("one");
        co_await engine::NextFrame();
        // Stopping itself does not cut the running step short. The code up to the next co_await
        // still runs, and the routine is not resumed after that.
        engine::World::Instance().StopRoutine(*me);
        o->push_back("rest of step");
        co_await engine::NextFrame();
        o->push_back("never");
    };
    self = host->StartCoroutine(stopper(&self, &out));
    W().RunFrames(3, 0.02);
    EXPECT_EQ(out, (std::vector<std::string>{"one", "rest of step"}));
    EXPECT_TRUE(self->IsFinished());

    // From outside, and all of a component's at once.
    std::vector<std::string> a, b;
    auto ra = host->StartCoroutine(Steps(&a));
    host->StartCoroutine(Steps(&b));
    host->StopCoroutine(ra);
    W().RunFrame(0.02);
    EXPECT_EQ(a.size(), 1u);
    // Stopping ra leaves the other routine of the same host running, so b has moved on to its
    // second entry.
    EXPECT_EQ(b.size(), 2u);
    host->StopAllCoroutines();
    W().RunFrame(0.02);
    EXPECT_EQ(b.size(), 2u);
    EXPECT_EQ(W().RoutineCount(), 0u);
}

TEST_F(Routines, AStopInsideAWaitPredicateIsSafe) {
    engine::RoutinePtr me;
    auto r = [](engine::RoutinePtr* h) -> Routine {
        co_await engine::WaitUntil([h] {
            // The routine is stopped while its own condition is being evaluated; the stop has to
            // win over the true returned next.
            engine::World::Instance().StopRoutine(*h);
            return true;
        });
        ADD_FAILURE() << "resumed after being stopped";
    };
    me = host->StartCoroutine(r(&me));
    W().RunFrames(2, 0.02);
    EXPECT_TRUE(me->IsFinished());
}

TEST_F(Routines, DestroyingOrDeactivatingTheHostEndsThem) {
    for (bool destroy : {true, false}) {
        SCOPED_TRACE(destroy ? "destroy" : "deactivate");
        engine::World::Reset();
        // The action is applied to the parent, so the end has to reach the routine through the
        // tree.
        Node* parent = Node::Create("parent");
        Probe* p = AddProbe(Node::Create("child", parent), "c");
        std::vector<std::string> out;
        auto r = p->StartCoroutine(Steps(&out));
        if (destroy)
            engine::DestroyImmediate(parent);
        else
            parent->SetActive(false);
        W().RunFrames(3, 0.02);
        EXPECT_EQ(out, (std::vector<std::string>{"a"}));
        // The handle stays usable after its host has been destroyed.
        EXPECT_TRUE(r->IsFinished());
    }
}

TEST_F(Routines, StartingOnAnInactiveNodeIsRefusedWithAnError) {
    engine::LogCapture log;
    Node* n = Node::Create("sleeper");
    Probe* p = AddProbe(n, "s");
    n->SetActive(false);
    std::vector<std::string> out;
    auto r = p->StartCoroutine(Steps(&out));
    EXPECT_TRUE(out.empty());
    // A refused start returns a finished routine and not null, so the caller can query it as
    // usual. The body has not run even to its first wait.
    EXPECT_TRUE(r->IsFinished());
    EXPECT_TRUE(log.Contains("Coroutine couldn't be started because the node 'sleeper' is inactive",
                             engine::LogLevel::Error))
        << log.Dump();
}

TEST_F(Routines, ARoutineStartedFromARoutineRunsToItsFirstWaitInThatCall) {
    std::vector<std::string> out;
    auto parent = [](Probe* h, std::vector<std::string>* o) -> Routine {
        o->push_back("parent");
        // The nested start runs the child up to its first wait before returning, which puts "a"
        // between the two parent entries.
        auto child = h->StartCoroutine(Steps(o));
        o->push_back("parent again");
        co_await engine::WaitFor(child);
        o->push_back("parent done");
    };
    host->StartCoroutine(parent(host, &out));
    EXPECT_EQ(out, (std::vector<std::string>{"parent", "a", "parent again"}));
    // The child needs two frames for "b" and "c"; the third leaves room for the parent to go on
    // after it.
    W().RunFrames(3, 0.02);
    EXPECT_EQ(out.back(), "parent done");
}

// ---- delayed calls by name ----

TEST_F(Routines, InvokeCallsARegisteredMethodAfterGameSeconds) {
    host->Invoke("Ping", 0.1);
    W().RunFrames(4, 0.025);
    EXPECT_EQ(host->pings, 1) << "due at 0.1 s (frame 4)";
    W().RunFrames(4, 0.025);
    // One Invoke gives one call: four more frames add nothing.
    EXPECT_EQ(host->pings, 1);

    host->Invoke("Ping", 0);
    EXPECT_EQ(host->pings, 1) << "never within the call";
    W().RunFrame(0.025);
    EXPECT_EQ(host->pings, 2);
}

TEST_F(Routines, InvokeOfAnUnknownNameWarnsAndCancelledOnesNeverRun) {
    engine::LogCapture log;
    // An unknown name is accepted here without a warning. The check further down finds none
    // because the entry was cancelled before it came due.
    host->Invoke("Nope", 0);
    host->Invoke("Ping", 0.05);
    host->CancelInvoke();
    host->Invoke("Ping", 0.05);
    // The delay of 0.01 ends within the first 0.02 frame, well before the second Ping is due at
    // 0.05.
    engine::Destroy(host->GetNode(), 0.01);
    W().RunFrames(5, 0.02);
    EXPECT_EQ(CountOf("h:Ping"), 0);
    EXPECT_EQ(log.Count("Trying to Invoke method: Probe.Nope couldn't be called.",
                        engine::LogLevel::Warning),
              0u)
        << "cancelled with the rest";

    // A fresh probe on another node, since the host has been destroyed by now.
    Probe* p = AddProbe(Node::Create("other"), "o");
    p->Invoke("Nope", 0);
    W().RunFrame(0.02);
    EXPECT_TRUE(log.Contains("Trying to Invoke method: Probe.Nope couldn't be called.",
                             engine::LogLevel::Warning))
        << log.Dump();
}

}  // namespace
