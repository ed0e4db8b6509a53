/*
 * Checks a read-out that averages frame rates over a window and then sets its text and colour.
 * Some tests call Update by hand through Feed, others let the world run the component or create it
 * from a template. The frame time lives in the shared World instance, so a test that calls Update
 * itself sets it first.
 */
#include "devaids/ShowFPS.h"

#include <gtest/gtest.h>

#include "engine/Resources.h"
#include "engine/World.h"
#include "support/TempDir.h"

namespace {

using Custom::ShowFPS;
using engine::Color;
using engine::World;

// Runs `frames` frames of a steady rate through the component's frame step.
void Feed(ShowFPS& fps, double rate, int frames) {
    auto& t = World::Instance().time;
    t.deltaTime = 1.0 / rate;
    for (int i = 0; i < frames; ++i) fps.Update();
}

TEST(ShowFPSTest, ReadOutAndColourFollowTheRate) {
    struct Case {
        double rate;
        const char* text;
        Color color;
    };
    // The rows at 25 and 20 sit near the colour changes: 25 is already green and 20 is still
    // yellow.
    for (const Case& c :
         {Case{30, "FPS:30.00", Color::green()}, Case{22, "FPS:22.00", Color::yellow()},
          Case{25, "FPS:25.00", Color::green()}, Case{20, "FPS:20.00", Color::yellow()},
          Case{12.5, "FPS:12.50", Color::red()}}) {
        SCOPED_TRACE(c.text);
        ShowFPS fps;
        Feed(fps, c.rate, 100);
        ASSERT_TRUE(fps.mTextData);
        EXPECT_EQ(*fps.mTextData, c.text);
        EXPECT_EQ(fps.mTextColor, c.color);
    }
}

TEST(ShowFPSTest, WindowAveragesTheInstantaneousRates) {
    ShowFPS fps;
    Feed(fps, 30, 1);  // the first frame closes the empty first window
    EXPECT_EQ(fps.mTextData, "FPS:30.00");
    // Closing a window restores the full interval and clears the count, so the next average starts
    // afresh.
    EXPECT_FLOAT_EQ(fps.mLeftTime, 0.5f);
    EXPECT_EQ(fps.mFrames, 0);

    // Frames divided by time would give 14 / 0.5 = 28. The mean of each frame's own rate gives
    // 35.71, because a short frame weighs as much as a long one.
    Feed(fps, 10, 2);                       // 0.2 s
    Feed(fps, 40, 12);                      // 0.3 s: the window closes on the last frame
    EXPECT_EQ(fps.mTextData, "FPS:35.71");  // (2 * 10 + 12 * 40) / 14
    EXPECT_EQ(fps.mTextColor, Color::green());
}

TEST(ShowFPSTest, FramesWithoutGameTimeAreNotCounted) {
    ShowFPS fps;
    // A rate is one divided by the frame time, so a frame of zero length has none and must leave
    // the state untouched.
    World::Instance().time.deltaTime = 0;
    fps.Update();
    EXPECT_EQ(fps.mFrames, 0);
    EXPECT_FALSE(fps.mTextData);
}

// Keeps what the read-out showed when the component went away.
class RecordingFPS : public ShowFPS {
public:
    // Static, so that it can still be read after the component is destroyed.
    static inline std::optional<Label> lastDrawn;
    void OnDestroy() override { lastDrawn = mDrawn; }
};

TEST(ShowFPSTest, DrawsItsFirstFrameThenDestroysItself) {
    engine::Node* n = engine::Node::Create("FPS");
    auto* fps = n->AddComponent<RecordingFPS>();
    fps->m_PosSize = {10, 20, 200, 30};
    World::Instance().RunFrames(1, 1.0 / 30);
    EXPECT_EQ(n->GetComponent<ShowFPS>(), nullptr);
    ASSERT_TRUE(RecordingFPS::lastDrawn);
    EXPECT_EQ(RecordingFPS::lastDrawn->text, "FPS:30.00");
    EXPECT_EQ(RecordingFPS::lastDrawn->color, Color::green());
    EXPECT_EQ(RecordingFPS::lastDrawn->rect, (engine::Rect{10, 20, 200, 30}));
}

TEST(ShowFPSTest, HiddenReadOutIsNotDrawn) {
    ShowFPS fps;
    fps.m_show = false;
    // This frame makes the text ready, so only m_show can keep OnGUI from drawing it.
    Feed(fps, 30, 1);
    fps.OnGUI();
    EXPECT_FALSE(fps.mDrawn);
}

TEST(ShowFPSTest, TemplateSetsItsFields) {
    engine::TypeRegistry::EnsureRegistered<ShowFPS>();
    brio::test::TempDir dir;
    // The interval and m_show differ from their defaults, so a field the loader passed over would
    // show.
    dir.Write("Resources/Debug/FPS.json",
              R"({"name": "FPS", "components": [{"type": "Custom.ShowFPS",
        "fields": {"mUpdateInterval": 1.5, "m_show": false, "m_PosSize": [1, 2, 3, 4]}}]})");
    engine::Resources::SetRoot((dir.Path() / "Resources").string());
    auto tmpl = engine::Resources::LoadTemplate("Debug/FPS");
    ASSERT_NE(tmpl, nullptr);
    auto* fps = engine::Instantiate(*tmpl)->GetComponent<ShowFPS>();
    ASSERT_NE(fps, nullptr);
    EXPECT_FLOAT_EQ(fps->mUpdateInterval, 1.5f);
    EXPECT_FALSE(fps->m_show);
    EXPECT_EQ(fps->m_PosSize, (engine::Rect{1, 2, 3, 4}));
}

}  // namespace
