// The window's device input as the UI's input source: order, y flipped to
// the UI's y-up pixels, touches as small finger ids, and real widgets
// answering a click and typed text as they do to Host.Click and Host.Type.
#include <gtest/gtest.h>

#include "app/window/UIInputFeed.h"
#include "engine/DeviceInput.h"
#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Input.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Selectable.h"
#include "script/ScriptTypes.h"

namespace {

using engine::DeviceEvent;
using engine::DeviceEventType;
using engine::Vector2;
using engine::ui::Input;
using engine::ui::InputEvent;

class UIInputFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        engine::Screen::Instance().Reset();
        engine::ui::Input::Reset();
        engine::ui::EventSystem::Reset();
        engine::ui::Layout::Reset();
        brio::RegisterScriptTypes();
        engine::World::Instance().GetActiveScene();
        engine::Screen::Instance().SetResolution(200, 100);
    }
    void TearDown() override {
        engine::World::Reset();
        engine::ui::EventSystem::Reset();
        engine::ui::Layout::Reset();
        engine::Screen::Instance().Reset();
    }
    // Feeds one frame of device events.
    void Feed(std::vector<DeviceEvent> events) {
        engine::DeviceInput in;
        for (auto& e : events) in.Add(e);
        feed.Feed(in, engine::Screen::Instance().height);
    }
    static DeviceEvent Pointer(DeviceEventType t, Vector2 p, int button = 0) {
        DeviceEvent e;
        e.type = t;
        e.position = p;
        e.button = button;
        return e;
    }
    static DeviceEvent Touch(DeviceEventType t, int64_t id, Vector2 p) {
        DeviceEvent e = Pointer(t, p);
        e.touchId = id;
        return e;
    }
    static DeviceEvent Key(DeviceEventType t, const char* name, bool repeat = false) {
        DeviceEvent e;
        e.type = t;
        e.key = name;
        e.repeat = repeat;
        return e;
    }
    brio::app::UIInputFeed feed;
};

TEST_F(UIInputFeedTest, DeviceEventsBecomeTheUIsInputInOrderWithYUp) {
    DeviceEvent fromTouch = Pointer(DeviceEventType::PointerDown, {5, 5});
    fromTouch.fromTouch = true;
    DeviceEvent wheel;
    wheel.type = DeviceEventType::Wheel;
    wheel.wheel = {0, 1.5f};
    DeviceEvent text;
    text.type = DeviceEventType::Text;
    text.text = "你好";
    DeviceEvent composing;
    composing.type = DeviceEventType::Composition;
    composing.text = "ni";
    Feed({
        Pointer(DeviceEventType::PointerMove, {10, 20}),
        Pointer(DeviceEventType::PointerDown, {10, 20}, 1),
        fromTouch,                                         // the touch below says it
        Pointer(DeviceEventType::PointerDown, {1, 1}, 3),  // a side button
        wheel,
        Touch(DeviceEventType::TouchBegan, 9000000001, {50, 10}),
        Touch(DeviceEventType::TouchBegan, 77, {60, 10}),
        Touch(DeviceEventType::TouchMoved, 9000000001, {52, 12}),
        Touch(DeviceEventType::TouchEnded, 9000000001, {52, 12}),
        Touch(DeviceEventType::TouchMoved, 5, {0, 0}),  // never began here
        Key(DeviceEventType::KeyDown, "LeftShift"),
        Key(DeviceEventType::KeyDown, "A"),
        Key(DeviceEventType::KeyDown, "A", true),
        Key(DeviceEventType::KeyDown, "LeftCommand"),  // not a UI key
        Key(DeviceEventType::KeyUp, "A"),
        composing,
        text,
    });
    Input::BeginFrame();
    using K = InputEvent::Kind;
    const auto& got = Input::FrameEvents();
    std::vector<K> kinds;
    for (auto& e : got) kinds.push_back(e.kind);
    ASSERT_EQ(kinds, (std::vector<K>{K::PointerMove, K::PointerDown, K::Scroll, K::Touch, K::Touch,
                                     K::Touch, K::Touch, K::KeyDown, K::KeyDown, K::KeyDown,
                                     K::KeyUp, K::Text}));
    EXPECT_EQ(got[0].position, (Vector2{10, 80}));
    EXPECT_EQ(got[1].button, 1);
    EXPECT_EQ(got[2].scroll, (Vector2{0, 1.5f}));
    EXPECT_EQ(got[2].position, (Vector2{10, 80})) << "the wheel scrolls where the pointer is";
    EXPECT_EQ(got[3].fingerId, 0);
    EXPECT_EQ(got[4].fingerId, 1);
    EXPECT_EQ(got[5].phase, engine::ui::TouchPhase::Moved);
    EXPECT_EQ(got[5].position, (Vector2{52, 88}));
    EXPECT_EQ(got[6].phase, engine::ui::TouchPhase::Ended);
    EXPECT_EQ(got[8].key, engine::ui::KeyCode::A);
    EXPECT_EQ(got[11].text, "你好");
    EXPECT_TRUE(Input::GetMouseButton(1));
    EXPECT_TRUE(Input::GetKeyDown(engine::ui::KeyCode::A));
    EXPECT_EQ(Input::InputString(), "你好");

    // The first finger's id is free again for the next touch.
    Feed({Touch(DeviceEventType::TouchBegan, 12, {1, 1})});
    Input::BeginFrame();
    ASSERT_EQ(Input::FrameEvents().size(), 1u);
    EXPECT_EQ(Input::FrameEvents()[0].fingerId, 0);
}

TEST_F(UIInputFeedTest, AClickAndTypingReachTheWidgets) {
    engine::Node* canvas = engine::Node::Create("Canvas");
    canvas->SetHasRect(true);
    canvas->AddComponent<engine::ui::Canvas>();
    auto place = [&](const char* name, engine::Rect r) {
        engine::Node* n = engine::Node::Create(name, canvas);
        engine::LayoutRect lr;
        lr.anchorMin = lr.anchorMax = lr.pivot = {0, 0};
        lr.anchoredPosition = {r.x, r.y};
        lr.sizeDelta = {r.width, r.height};
        n->SetRect(lr);
        n->AddComponent<engine::ui::Image>();
        return n;
    };
    // A button in the top-left corner (y up: 70..100), a field below it.
    auto* button = place("Button", {0, 70, 60, 30})->AddComponent<engine::ui::Button>();
    int clicks = 0;
    button->onClick.AddListener([&] { ++clicks; });
    engine::Node* fieldNode = place("Field", {0, 0, 200, 30});
    auto* field = fieldNode->AddComponent<engine::ui::InputField>();
    auto* label = engine::Node::Create("Text", fieldNode)->AddComponent<engine::ui::Text>();
    field->textComponent = label;

    auto& world = engine::World::Instance();
    Feed({Pointer(DeviceEventType::PointerMove, {30, 15}),
          Pointer(DeviceEventType::PointerDown, {30, 15})});
    world.RunFrame(1.0 / 60);
    Feed({Pointer(DeviceEventType::PointerUp, {30, 15})});
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(clicks, 1);

    DeviceEvent text;
    text.type = DeviceEventType::Text;
    text.text = "hé";
    Feed({Pointer(DeviceEventType::PointerDown, {100, 85})});
    world.RunFrame(1.0 / 60);
    Feed({Pointer(DeviceEventType::PointerUp, {100, 85}), text});
    world.RunFrame(1.0 / 60);
    Feed({Key(DeviceEventType::KeyDown, "Backspace"), Key(DeviceEventType::KeyUp, "Backspace"),
          text});
    world.RunFrame(1.0 / 60);
    EXPECT_TRUE(field->IsFocused());
    EXPECT_EQ(field->text, "hhé");
    EXPECT_EQ(label->text, "hhé");
    EXPECT_EQ(clicks, 1);
}

}  // namespace
