/*
 * Checks delayed, repeated and next-frame actions, and the single host component that runs them as
 * routines. Each test schedules work, runs frames of 0.25 s and compares run counts or game times,
 * so nothing depends on the real clock. Work stops when an action returns true, throws, is stopped
 * by its handle or by StopAll, or when the host is destroyed. The last two tests cover the host
 * itself, which survives scene changes and is made again on demand.
 */
#include "shell/ScriptThread.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/Debug.h"
#include "engine/World.h"

namespace {

using Custom::ScriptThread;
using engine::World;

// Quarter-second frames keep game time exact.
constexpr double kStep = 0.25;

// Game time in seconds. With steps of 0.25 the values are exact doubles, so the tests can compare
// them with ==.
double Now() {
    return World::Instance().time.time;
}

TEST(ScriptThreadTest, DoActionRunsOnceAfterItsGameTime) {
    struct Case {
        float delay;
        double timeScale;
        int framesBefore;  // frames that pass without the action
    };
    // A delay of 2 s needs 8 frames of 0.25 s, so 7 pass without the action. At half speed a frame
    // counts 0.125 s, and 1 s again needs 8. Zero and negative delays run in the first frame.
    for (const Case& c : {Case{2, 1, 7}, Case{1, 0.5, 7}, Case{0, 1, 0}, Case{-1, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay << " scale " << c.timeScale);
        World::Reset();
        World::Instance().time.timeScale = c.timeScale;
        int runs = 0;
        ScriptThread::DoAction([&] { ++runs; }, c.delay);
        EXPECT_EQ(runs, 0);  // never at the moment it is scheduled
        World::Instance().RunFrames(c.framesBefore, kStep);
        EXPECT_EQ(runs, 0);
        World::Instance().RunFrames(1, kStep);
        EXPECT_EQ(runs, 1);
        // Ten further frames show that the action is not repeated.
        World::Instance().RunFrames(10, kStep);
        EXPECT_EQ(runs, 1);
    }
}

TEST(ScriptThreadTest, PausedGameTimeHoldsDelayedActions) {
    int runs = 0;
    ScriptThread::DoAction([&] { ++runs; }, 0.5f);
    World::Instance().SetPaused(true);
    // These frames would add up to 2.5 s, five times the delay, but paused time does not count.
    World::Instance().RunFrames(10, kStep);
    EXPECT_EQ(runs, 0);
    World::Instance().SetPaused(false);
    // The full 0.5 s is still to go after the pause: two frames of 0.25 s.
    World::Instance().RunFrames(2, kStep);
    EXPECT_EQ(runs, 1);
}

// Schedules from inside a frame, as scripts do.
class Scheduler : public engine::Component {
public:
    std::function<void()> onFirstUpdate;
    void Update() override {
        // The function is taken out of the member before it is called, so later frames find it
        // empty.
        if (onFirstUpdate) std::exchange(onFirstUpdate, nullptr)();
    }
};

TEST(ScriptThreadTest, ActionsScheduledDuringAFrameRunInALaterFrame) {
    auto& w = World::Instance();
    int64_t scheduledIn = -1, nextFrameRan = -1, zeroDelayRan = -1;
    auto* s = engine::Node::Create("S")->AddComponent<Scheduler>();
    s->onFirstUpdate = [&] {
        scheduledIn = w.time.frameCount;
        ScriptThread::DoActionInNextFrame([&] { nextFrameRan = w.time.frameCount; });
        ScriptThread::DoAction([&] { zeroDelayRan = w.time.frameCount; }, 0);
    };
    // Both actions are scheduled in the middle of this frame and must not run before it ends.
    w.RunFrames(1, kStep);
    EXPECT_EQ(nextFrameRan, -1);
    EXPECT_EQ(zeroDelayRan, -1);
    w.RunFrames(3, kStep);
    EXPECT_EQ(nextFrameRan, scheduledIn + 1);
    // A delay of zero behaves like the next-frame form: exactly one frame later.
    EXPECT_EQ(zeroDelayRan, scheduledIn + 1);
}

TEST(ScriptThreadTest, EverySecondStopsAfterTrue) {
    std::vector<double> calls;
    ScriptThread::DoActionEverySecond([&] {
        calls.push_back(Now());
        return calls.size() == 3;
    });
    // 24 frames are 6 s, enough for six calls; the third returns true and ends the series at 3 s.
    World::Instance().RunFrames(24, kStep);
    EXPECT_EQ(calls, (std::vector<double>{1, 2, 3}));
}

TEST(ScriptThreadTest, RepeatDoActionBooleanFormStopsAfterTrue) {
    std::vector<double> calls;
    ScriptThread::RepeatDoAction(
        [&]() -> bool {
            calls.push_back(Now());
            return calls.size() == 2;
        },
        0.5f);
    // 3 s would allow six calls at this interval, but the second returns true.
    World::Instance().RunFrames(12, kStep);
    EXPECT_EQ(calls, (std::vector<double>{0.5, 1.0}));
}

TEST(ScriptThreadTest, RepeatDoActionRunsUntilStopAll) {
    std::vector<double> calls;
    ScriptThread::RepeatDoAction([&] { calls.push_back(Now()); }, 0.5f);
    // Eight frames are 2 s, which gives four calls 0.5 s apart, the first after one interval and
    // not at the start.
    World::Instance().RunFrames(8, kStep);
    EXPECT_EQ(calls, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    ScriptThread::StopAll();
    World::Instance().RunFrames(8, kStep);
    EXPECT_EQ(calls.size(), 4u);
}

TEST(ScriptThreadTest, FailingActionEndsOnlyItsRoutineAndIsLogged) {
    engine::LogCapture log;
    int failures = 0, ticks = 0;
    ScriptThread::RepeatDoAction(
        [&] {
            ++failures;
            throw std::runtime_error("action broke");
        },
        0.25f);
    ScriptThread::RepeatDoAction([&] { ++ticks; }, 0.25f);
    // Both routines are due in each of the four frames. The failing one runs once and is logged
    // once; the other completes all four.
    World::Instance().RunFrames(4, kStep);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(log.Count("action broke", engine::LogLevel::Exception), 1u) << log.Dump();
}

TEST(ScriptThreadTest, StopEndsOneStartedRoutine) {
    int a = 0, b = 0;
    // The routine outlives the call that makes it, so the counter comes in as a reference
    // parameter and not as a capture, and the variable must live as long as the routine runs.
    auto counter = [](int& n) -> engine::Routine {
        for (;;) {
            // Waits before it counts, so the number equals the frames run since the start.
            co_await engine::NextFrame();
            ++n;
        }
    };
    auto ra = ScriptThread::Start(counter(a));
    ScriptThread::Start(counter(b));
    World::Instance().RunFrames(2, kStep);
    // Stopped after two frames, so a stays at 2 while b goes on to 4.
    ScriptThread::Stop(ra);
    World::Instance().RunFrames(2, kStep);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 4);
    EXPECT_TRUE(ra->IsFinished());
}

TEST(ScriptThreadTest, OneInstanceThatSurvivesSceneChanges) {
    ScriptThread* st = ScriptThread::Instance();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->GetNode()->GetName(), "ScriptThread");
    EXPECT_TRUE(st->GetNode()->SurvivesSceneChange());
    EXPECT_EQ(ScriptThread::mInstanceNode.Get(), st->GetNode());
    // Asking for creation again returns the existing host.
    EXPECT_EQ(ScriptThread::CreateInstance(), st);

    // Watched through a Ref, as the node is destroyed while the component is being added.
    engine::Ref<engine::Node> other(engine::Node::Create("Other"));
    other->AddComponent<ScriptThread>();
    EXPECT_FALSE(other);  // the second component removed its node
    EXPECT_EQ(ScriptThread::Instance(), st);
}

TEST(ScriptThreadTest, DestroyedHostEndsRoutinesAndIsRemade) {
    int runs = 0;
    ScriptThread::DoAction([&] { ++runs; }, 0.5f);
    engine::DestroyImmediate(ScriptThread::Instance()->GetNode());
    // Four frames are 1 s, twice the delay, so the action is lost with its host and not merely
    // late.
    World::Instance().RunFrames(4, kStep);
    EXPECT_EQ(runs, 0);

    // Scheduling alone is enough to bring a new host into being.
    ScriptThread::DoAction([&] { ++runs; }, 0.5f);
    World::Instance().RunFrames(2, kStep);
    EXPECT_EQ(runs, 1);
}

}  // namespace
