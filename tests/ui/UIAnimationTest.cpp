// The frame animation: its timing in loops and one-shot runs, the image's
// size, frame callbacks, and animations without frames, interval or image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIAssets.h"
#include "ui/UIAnimation.h"

namespace {

using Custom::UIAnimation;
using engine::LogCapture;
using engine::LogLevel;
using engine::Node;
using engine::Vector2;

// Drives a UIAnimation with simulated display frames and checks which sprite its image shows after
// each. SetUp puts one image on a node, Make adds an animation with the first few sprites to that
// same node, and Run steps the world and returns the frame numbers shown as a string such as
// "0011". The tests compare these strings with timing worked out by hand, then look at the image's
// size, the callbacks, the node's active state and the log.
class UIAnimationTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        // Frames 10, 20, 30 and 40 pixels wide, so the image's size tells them apart.
        engine::Texture* tex = engine::ui::UIAssets::CreateTexture(64, 16);
        for (int i = 0; i < 4; ++i)
            sprites.push_back(engine::ui::UIAssets::CreateSprite(tex, {0, 0, 10.0f * (i + 1), 10},
                                                                 {0.5f, 0.5f}, 100, {}));
        node = Node::Create("Coin");
        node->SetRect({});
        image = node->AddComponent<engine::ui::Image>();
    }
    void TearDown() override { engine::World::Reset(); }

    UIAnimation* Make(int frames) {
        // The image is on the node before this, so the animation can take it as its shower while
        // being added. frames may be 4 at most, the number of sprites.
        auto* a = node->AddComponent<UIAnimation>();
        for (int i = 0; i < frames; ++i) a->lSprites.emplace_back(sprites[i]);
        return a;
    }
    // The frame the image shows, by its width; "." for none.
    std::string Showing() const {
        engine::Sprite* s = image->sprite.Get();
        // Make fills lSprites from the front of this list, so the index found is also the frame
        // number.
        for (size_t i = 0; i < sprites.size(); ++i)
            if (s == sprites[i]) return std::to_string(i);
        return ".";
    }
    // Runs n frames of dt, noting the frame shown after each.
    std::string Run(int n, double dt) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            engine::World::Instance().RunFrames(1, dt);
            out += Showing();
        }
        return out;
    }

    std::vector<engine::Sprite*> sprites;
    Node* node = nullptr;
    engine::ui::Image* image = nullptr;
};

TEST_F(UIAnimationTest, ALoopAdvancesOnceTheIntervalIsPassedAndDropsTheRemainder) {
    UIAnimation* a = Make(4);
    EXPECT_EQ(a->movieName, "movieName");
    EXPECT_EQ(a->shower.Get(), image);
    int starts = 0;
    a->RegistMovieEvent(0, [&] { ++starts; });
    // 0.02 s frames against 0.05 s: 0.06 passes on every third frame.
    EXPECT_EQ(Run(15, 0.02), "001112223330001");
    EXPECT_EQ(starts, 2) << "at the start and on the wrap";
    EXPECT_EQ(a->curFrame, 1);
    EXPECT_EQ(node->GetRect().sizeDelta, (Vector2{20, 10})) << "the frame's own size";
    EXPECT_FLOAT_EQ(a->showerWidth(), 20);
    EXPECT_FLOAT_EQ(a->showerHeight(), 10);

    // Long display frames still advance one animation frame each.
    EXPECT_EQ(Run(3, 0.3), "230");

    a->autoNativeSize = false;
    // Back to the default rect, 100 by 100; no sprite is that wide, so a resize in the three steps
    // below would show.
    node->SetRect({});
    Run(3, 0.06);
    EXPECT_EQ(node->GetRect().sizeDelta, (Vector2{100, 100})) << "kept without autoNativeSize";
}

TEST_F(UIAnimationTest, AOneShotRunHidesItsNodeAfterTheLastFrameAndStartsOverWhenShown) {
    UIAnimation* a = Make(3);
    a->isLoop = false;
    a->autoNativeSize = false;
    std::vector<std::string> seen;
    a->RegistMovieEvent(
        0, [&] { seen.push_back("0 " + std::string(node->GetActiveSelf() ? "shown" : "hidden")); });
    a->RegistMovieEvent(2, [&] { seen.push_back("2"); });
    EXPECT_EQ(Run(1, 0.03), ".") << "frame 0 does not show at the start";
    // The 0.03 s from before still count: 0.09 s give frame 1, the next 0.06 s frame 2. The third
    // step returns to frame 0 and hides the node, which ends the updates, so 0 stays for the last
    // two display frames.
    EXPECT_EQ(Run(5, 0.06), "12000");
    EXPECT_FALSE(node->GetActiveSelf());
    // Frame 0's callback runs at the end, with the node already hidden, and not at the start.
    EXPECT_EQ(seen, (std::vector<std::string>{"2", "0 hidden"}));
    EXPECT_EQ(node->GetRect().sizeDelta, (Vector2{10, 10})) << "one-shot runs always resize";

    // Showing the node is enough to start a new run; no Play call is needed.
    node->SetActive(true);
    EXPECT_EQ(Run(2, 0.06), "12");
    EXPECT_EQ(node->GetRect().sizeDelta, (Vector2{30, 10}));
}

TEST_F(UIAnimationTest, CallbacksRunInOrderAndComeOffAgain) {
    UIAnimation* a = Make(2);
    std::string calls;
    // Kept in variables so that the same delegate can be registered twice and handed to
    // UnregistMovieEvent later.
    UIAnimation::delegateMovieEvent first([&] { calls += "a"; });
    UIAnimation::delegateMovieEvent second([&] { calls += "b"; });
    a->RegistMovieEvent(1, first);
    a->RegistMovieEvent(1, second);
    a->RegistMovieEvent(1, first);
    a->RegistMovieEvent(1, [&] {
        calls += "c";
        a->RegistMovieEvent(1, [&] { calls += "late"; });
    });
    a->Play(1);
    EXPECT_EQ(calls, "abac") << "one added while running waits for the next time";
    calls.clear();
    // Takes off just the first of the two: a b a c late becomes b a c late. The next Play adds
    // another late, which again has to wait.
    a->UnregistMovieEvent(1, first);
    a->UnregistMovieEvent(1, UIAnimation::delegateMovieEvent([] {}));  // never registered
    a->UnregistMovieEvent(3, first);
    a->Play(1);
    EXPECT_EQ(calls, "baclate");

    // Frame numbers outside the list show frame 0.
    a->Play(9);
    EXPECT_EQ(Showing(), "0");
    // Leaves frame 0 first; otherwise the next check would pass even if Play(-4) did nothing.
    a->Play(1);
    a->Play(-4);
    EXPECT_EQ(Showing(), "0");
    EXPECT_EQ(a->curFrame, 0);
    a->PlayOnce(-1);
    EXPECT_EQ(Showing(), "0");
    EXPECT_TRUE(node->GetActiveSelf());
}

TEST_F(UIAnimationTest, NoFramesNoIntervalOrNoImageAreSaidAndNothingBreaks) {
    LogCapture log;
    UIAnimation* empty = Make(0);
    empty->isLoop = false;
    EXPECT_EQ(Run(5, 0.06), ".....");
    EXPECT_TRUE(node->GetActiveSelf()) << "a run of no frames does not hide its node";
    EXPECT_EQ(empty->curFrame, 0);
    empty->Play(0);
    empty->isLoop = true;
    Run(3, 0.06);
    // One warning covers the one-shot run, the Play call and the loop together.
    EXPECT_EQ(log.Count("UIAnimation movieName: no frames to show", LogLevel::Warning), 1u);
    // Taken off before the next Make, as both animations would share one node and image.
    engine::World::Instance().DestroyImmediate(empty);

    // No interval: a frame on every display frame, said once.
    UIAnimation* fast = Make(3);
    fast->movieName = "Fast";
    fast->fSep = 0;
    // The start and the first step fall into the same display frame, so the first frame noted is
    // 1.
    EXPECT_EQ(Run(4, 0.01), "1201") << "frame 0 at the start, then one per frame";
    EXPECT_EQ(log.Count("UIAnimation Fast: fSep is 0", LogLevel::Warning), 1u);
    EXPECT_EQ(Run(1, 0), "1") << "a paused frame advances nothing";

    // No image: the animation keeps time with nothing to show.
    Node* bare = Node::Create("Bare");
    auto* blind = bare->AddComponent<UIAnimation>();
    blind->lSprites.emplace_back(sprites[0]);
    blind->lSprites.emplace_back(sprites[1]);
    // No display frame has run yet, so the warning comes with adding the component.
    EXPECT_TRUE(log.Contains("Bare has no image", LogLevel::Warning));
    // Three steps over two frames: 0 to 1, back to 0, then 1.
    engine::World::Instance().RunFrames(3, 0.06);
    EXPECT_EQ(blind->curFrame, 1);
    EXPECT_FLOAT_EQ(blind->showerWidth(), 0);
}

}  // namespace
