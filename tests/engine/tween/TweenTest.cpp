// Tween timing (delay, loops, completion, kill), game and real time, targets
// that go away, the shortcuts, and the UI tween components.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Debug.h"
#include "engine/Template.h"
#include "engine/tween/Tween.h"
#include "engine/tween/UITweener.h"
#include "support/UITest.h"

namespace uitest {
namespace {

using namespace engine::tween;
using engine::Color;
using engine::Vector3;

// Steps an engine world by hand in fixed frames and checks what tweens wrote, which callbacks
// fired and whether the tweens are still alive. Step moves the clock, the tween library updates
// along with it, and the test then reads the local variable or widget that the tween drives.
// Tweens are held in one shared library, so the fixture empties it around each test. Expected
// values come from counting frames: 0.5 s is four steps, so a linear tween covers a quarter of its
// range per step.
class TweenTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Tween::KillAll();
    }
    // Tweens left over from the test body hold references to locals that no longer exist, so they
    // are killed before the base class takes the world down.
    void TearDown() override {
        Tween::KillAll();
        UITest::TearDown();
    }
    // Frames of 1/8 s (exact in binary).
    void Step(int n = 1) { engine::World::Instance().RunFrames(n, 0.125); }
};

TEST_F(TweenTest, EasesHaveTheirShapes) {
    EXPECT_FLOAT_EQ(Evaluate(Ease::Linear, 0.25f), 0.25f);
    // Out-quad is 1 - (1 - t)^2, which gives 0.75 at one half; in-cubic is t^3, which gives 0.125.
    EXPECT_FLOAT_EQ(Evaluate(Ease::OutQuad, 0.5f), 0.75f);
    EXPECT_FLOAT_EQ(Evaluate(Ease::InCubic, 0.5f), 0.125f);
    EXPECT_FLOAT_EQ(Evaluate(Ease::InOutSine, 0.5f), 0.5f);
    EXPECT_LT(Evaluate(Ease::InBack, 0.2f), 0) << "backs up first";
    EXPECT_GT(Evaluate(Ease::OutElastic, 0.2f), 1) << "overshoots";
    // The loop walks the enum by number, so an ease with a value above InOutBounce would not be
    // covered. The ends are compared exactly because a tween has to land on its target without
    // rounding error.
    for (int e = 0; e <= static_cast<int>(Ease::InOutBounce); ++e) {
        EXPECT_EQ(Evaluate(static_cast<Ease>(e), 0), 0) << e;
        EXPECT_EQ(Evaluate(static_cast<Ease>(e), 1), 1) << e;
    }
    AnimationCurve c = AnimationCurve::Linear(0, 0, 1, 2);
    EXPECT_FLOAT_EQ(c.Evaluate(0.25f), 0.5f);
    EXPECT_FLOAT_EQ(c.Evaluate(2), 2) << "past the last key: its value";
}

struct Timing {
    const char* name;
    // Counts total runs, not repeats: 1 plays once, 2 plays twice, and -1 never ends.
    int loops;
    LoopType type;
    // The length also decides how many frames the case runs.
    std::vector<float> values;  // after each frame of 1/8 s
    int completeAfter;          // frames; 0: never within the frames run
};

// The delay takes two frames, then each frame adds 8 * 0.125 / 0.5 = 2. Completion falls on frame
// 2 + 4 * loops, so 6 for one run and 10 for two. Where a restarting tween has another loop to go,
// the boundary frame shows the new loop's start: frame 6 reads 0, not 8. Only the last loop rests
// on its end value.
TEST_F(TweenTest, DelayLoopsAndCompletionFollowTheClock) {
    // 0 to 8 over 0.5 s, linear, after a 0.25 s delay.
    const Timing cases[] = {
        {"once", 1, LoopType::Restart, {0, 0, 2, 4, 6, 8, 8, 8}, 6},
        {"restart", 2, LoopType::Restart, {0, 0, 2, 4, 6, 0, 2, 4, 6, 8}, 10},
        {"yoyo", 2, LoopType::Yoyo, {0, 0, 2, 4, 6, 8, 6, 4, 2, 0}, 10},
        {"incremental", 2, LoopType::Incremental, {0, 0, 2, 4, 6, 8, 10, 12, 14, 16}, 10},
        {"endless", -1, LoopType::Restart, {0, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float x = 0;
        int completions = 0, doneAt = 0, frame = 0;
        auto t = Tween::To([&] { return x; }, [&](float v) { x = v; }, 8, 0.5)
                     ->SetDelay(0.25)
                     ->SetEase(Ease::Linear)
                     ->SetLoops(c.loops, c.type)
                     ->OnComplete([&] {
                         ++completions;
                         doneAt = frame;
                     });
        for (float want : c.values) {
            // Counted before the step, so that the callback, which runs inside it, records a frame
            // number starting at 1.
            ++frame;
            Step();
            EXPECT_NEAR(x, want, 1e-4) << "frame " << frame;
        }
        // The "once" case runs two frames beyond its end, which would expose a second completion
        // or a value that moves on.
        EXPECT_EQ(doneAt, c.completeAfter);
        EXPECT_EQ(completions, c.completeAfter ? 1 : 0);
        EXPECT_EQ(t->IsActive(), c.completeAfter == 0) << "a finished tween goes";
        // The endless case is still running here and refers to this iteration's locals; left
        // alive, it would write through dead references during the next case.
        Tween::KillAll();
    }
}

TEST_F(TweenTest, KillStopsWithOrWithoutCompleting) {
    float x = 0;
    bool completed = false, killed = false;
    auto t = Tween::To([&] { return x; }, [&](float v) { x = v; }, 10, 1)
                 ->SetEase(Ease::Linear)
                 ->OnComplete([&] { completed = true; })
                 ->OnKill([&] { killed = true; });
    // Two frames are a quarter of the second, so x stands at 2.5 when the tween is killed. The
    // four frames after that show that nothing writes to it any more.
    Step(2);
    t->Kill();
    Step(4);
    EXPECT_FLOAT_EQ(x, 2.5f);
    EXPECT_FALSE(completed);
    EXPECT_TRUE(killed);
    x = 0;
    auto u = Tween::To([&] { return x; }, [&](float v) { x = v; }, 10, 1)->OnComplete([&] {
        completed = true;
    });
    Step(1);
    // Passing true jumps to the end value and runs OnComplete, although only one of the eight
    // frames has passed.
    u->Kill(true);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_TRUE(completed);
    // A callback may start and kill tweens while the library updates.
    int chained = 0;
    // 0.1 s is shorter than one frame, so the outer call fires on the first step. It queues the
    // inner call and then clears the library from inside the update, which must drop the new entry
    // as well.
    Tween::DelayedCall(0.1, [&] {
        Tween::DelayedCall(0.1, [&] { ++chained; });
        Tween::KillAll();
    });
    Step(4);
    EXPECT_EQ(chained, 0) << "killed by its parent's callback before it ran";
    // Without the KillAll, a call queued from a callback does run. Three frames leave open which
    // one it lands on, and the count of 1 shows that it does not repeat.
    Tween::DelayedCall(0.1, [&] { Tween::DelayedCall(0, [&] { ++chained; }); });
    Step(3);
    EXPECT_EQ(chained, 1);
}

TEST_F(TweenTest, GameTimeScalesAndPausesRealTimeDoesNot) {
    float game = 0, real = 0;
    Tween::To([&] { return game; }, [&](float v) { game = v; }, 1, 1)->SetEase(Ease::Linear);
    Tween::To([&] { return real; }, [&](float v) { real = v; }, 1, 1)
        ->SetEase(Ease::Linear)
        ->SetUpdate(true);
    // Set after both tweens have started, so the scale has to act on running ones. Two frames are
    // 0.25 s of real time but 0.125 s of game time.
    engine::World::Instance().time.timeScale = 0.5;
    Step(2);
    EXPECT_FLOAT_EQ(game, 0.125f);
    EXPECT_FLOAT_EQ(real, 0.25f);
    engine::World::Instance().SetPaused(true);
    Step(2);
    EXPECT_FLOAT_EQ(game, 0.125f);
    EXPECT_FLOAT_EQ(real, 0.5f);
}

TEST_F(TweenTest, ShortcutsTweenWidgetsAndDieWithThem) {
    Node* canvas = MakeCanvas();
    auto* img = MakeImage("Img", canvas, Centered({0, 0}, {10, 10}));
    bool completed = false;
    // Fade and ColorTo both write the image's colour. The fade is over after two frames while
    // ColorTo runs for four, so the final alpha is ColorTo's 1 and not the fade's 0.
    Tween::Fade(img, 0, 0.25)->SetEase(Ease::Linear);
    Tween::ColorTo(img, {0, 0, 1, 1}, 0.5)->SetEase(Ease::Linear)->OnComplete([&] {
        completed = true;
    });
    Tween::Move(img->GetNode(), {100, 0}, 0.5)->SetEase(Ease::Linear);
    Tween::Scale(img->GetNode(), 2, 0.5)->SetEase(Ease::Linear);
    // One frame is a quarter of 0.5 s: 100 * 0.25 = 25 for the position, and 1 + (2 - 1) * 0.25 =
    // 1.25 for the scale.
    Step(1);
    EXPECT_FLOAT_EQ(img->GetNode()->GetRect().anchoredPosition.x, 25);
    EXPECT_FLOAT_EQ(img->GetNode()->localScale.x, 1.25f);
    EXPECT_TRUE(Tween::IsTweening(img->GetNode())) << "a node's components' tweens count";
    Step(3);
    EXPECT_EQ(img->color, (Color{0, 0, 1, 1})) << "the later colour tween set alpha last";
    EXPECT_TRUE(completed);
    completed = false;
    Tween::Fade(img, 0.5f, 1)->OnComplete([&] { completed = true; });
    // The fade needs eight frames and ten are run, so a tween that outlived its target would have
    // completed by then. img must not be used after this line.
    engine::DestroyImmediate(img->GetNode());
    Step(10);
    EXPECT_FALSE(completed) << "its target is gone";
    EXPECT_EQ(Tween::PlayingCount(), 0);

    // Created before the call, so that the range message is captured.
    engine::LogCapture log;
    auto* bar = MakeImage("Bar", canvas, Centered({0, 0}, {10, 10}));
    // With a duration of 0, a single step is enough to reach the target, which is limited to 1.
    Tween::FillAmount(bar, 2, 0);
    Step(1);
    EXPECT_EQ(bar->fillAmount, 1);
    EXPECT_TRUE(log.Contains("Tween.FillAmount: 2 is outside 0 to 1; 1 is used")) << log.Dump();
}

TEST_F(TweenTest, TweenComponentsPlayBothWaysAndSayWhenTheyFinish) {
    Node* canvas = MakeCanvas();
    auto* img = MakeImage("Tip", canvas, Centered({0, 0}, {10, 10}));
    auto* pos = img->GetNode()->AddComponent<TweenPosition>();
    pos->from = {0, 0, 0};
    pos->to = {0, 100, 0};
    pos->duration = 0.5f;
    // Starts switched off, so the movement below shows that PlayForward enables the component
    // itself.
    pos->SetEnabled(false);
    int finished = 0;
    pos->SetOnFinished([&] { ++finished; });
    pos->SetOnFinished([&] { finished += 10; });  // replaces the first

    pos->ResetToBeginning();
    pos->PlayForward();
    Step(2);
    EXPECT_FLOAT_EQ(img->GetNode()->GetRect().anchoredPosition.y, 50);
    Step(2);
    EXPECT_FLOAT_EQ(img->GetNode()->GetRect().anchoredPosition.y, 100);
    EXPECT_EQ(finished, 10);
    EXPECT_FALSE(pos->GetEnabled()) << "it stops when it arrives";
    // Arriving disabled the component; this starts it again from where it stands, so one frame
    // takes 100 down to 75.
    pos->PlayReverse();
    Step(1);
    EXPECT_FLOAT_EQ(img->GetNode()->GetRect().anchoredPosition.y, 75);
    // Reset keeps the direction. While playing in reverse the beginning is the "to" value, and it
    // is applied at once, without a step. The four frames that follow run down to 0 and fire the
    // same callback again, taking finished from 10 to 20.
    pos->ResetToBeginning();
    EXPECT_FLOAT_EQ(img->GetNode()->GetRect().anchoredPosition.y, 100) << "the start of backwards";
    Step(4);
    EXPECT_FLOAT_EQ(img->GetNode()->GetRect().anchoredPosition.y, 0);
    EXPECT_EQ(finished, 20);

    // Real time runs while the game is paused; a delay waits first; ping-pong turns round.
    auto* alpha = img->GetNode()->AddComponent<TweenAlpha>();
    alpha->from = 1;
    alpha->to = 0;
    alpha->duration = 0.5f;
    alpha->delay = 0.25f;
    alpha->style = TweenStyle::PingPong;
    // Needed because the world is paused below; on game time the alpha would never leave 1.
    alpha->ignoreTimeScale = true;
    engine::World::Instance().SetPaused(true);
    Step(2);  // the delay
    EXPECT_FLOAT_EQ(img->color.a, 1);
    // Four frames take alpha from 1 to 0. The next two are half of the way back, hence 0.5.
    Step(4);
    EXPECT_FLOAT_EQ(img->color.a, 0);
    Step(2);
    EXPECT_FLOAT_EQ(img->color.a, 0.5f);
    EXPECT_TRUE(alpha->GetEnabled()) << "ping-pong goes on";
}

TEST_F(TweenTest, TemplatesSetUpTweenComponents) {
    auto t = engine::Template::Parse(R"({"name": "Tip", "rect": {}, "components": [
        {"type": "Image"},
        {"type": "TweenScale", "enabled": false, "fields": {
            "from": [1, 1, 1], "to": [2, 2, 1], "duration": 0.25, "method": "OutQuad",
            "onFinished": {"calls": [{"target": {"node": ""}, "method": "SetActive", "argument": false}]}}}]})",
                                     "Tip.json");
    Node* canvas = MakeCanvas();
    Node* tip = engine::Instantiate(*t, canvas);
    auto* s = tip->GetComponent<TweenScale>();
    // An assertion that ends the test, because s is dereferenced below.
    ASSERT_NE(s, nullptr);
    int code = 0;
    // SetOnFinished replaces an earlier callback set from code but leaves the calls listed in the
    // template alone, so both run when the tween ends.
    s->SetOnFinished([&] { ++code; });
    s->PlayForward();
    // One frame is half of 0.25 s; out-quad turns 0.5 into 0.75, and 1 + 0.75 gives 1.75.
    Step(1);
    EXPECT_FLOAT_EQ(tip->localScale.x, 1.75f) << "out-quad half way is three quarters";
    Step(1);
    EXPECT_FALSE(tip->GetActiveSelf()) << "the template's finish call ran";
    EXPECT_EQ(code, 1) << "beside the code one";
}

}  // namespace
}  // namespace uitest
