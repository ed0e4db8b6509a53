// Pointer listeners: which callbacks each event runs, in which order.
#include <gtest/gtest.h>

#include "support/UITest.h"
#include "ui/UIEventListener.h"

namespace uitest {
namespace {

using Custom::UIClickListener;
using Custom::UIEventListener;

// Sends simulated mouse and key input to a button in the middle of a canvas and checks which
// listener callbacks run and in which order. Callbacks append words to the log; Lines joins them
// and empties the log, so a check covers only the input since the one before. The tests go from
// clicks and presses to the other event kinds, the search for child nodes, the listener for clicks
// alone, and how a listener keeps an event from the nodes above it.
class UIEventListenerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        canvas = MakeCanvas();
        button = MakeImage("Button", canvas, Centered({0, 0}, {100, 50}))->GetNode();
    }
    // {640, 360} is the screen point of the canvas centre, where the button lies. This method
    // hides the base class's Click, hence the qualified call inside.
    void Click(int times = 1) {
        for (int i = 0; i < times; ++i) UITest::Click({640, 360});
    }
    std::string Lines() {
        std::string s;
        for (auto& l : log) s += (s.empty() ? "" : " ") + l;
        log.clear();
        return s;
    }
    Node* canvas = nullptr;
    Node* button = nullptr;
    std::vector<std::string> log;
};

TEST_F(UIEventListenerTest, ClicksAndPressesRunTheirCallbacksInOrder) {
    auto* l = UIEventListener::Get(button);
    EXPECT_EQ(UIEventListener::Get(button), l) << "no second listener";
    auto note = [this](const char* what) {
        // The callback outlives this call, so what is captured by value; it points to a string
        // literal, which stays valid.
        return [this, what](Node* n, std::shared_ptr<engine::ui::PointerEventData> e) {
            log.push_back(std::string(what) + "(" + n->GetName() + "," +
                          std::to_string(e->clickCount) + ")");
        };
    };
    l->mOnPointerDown = note("down");
    l->mOnPointerUp = note("up");
    l->mOnPointerClick = note("click");
    l->mOnDoublePointerClick = note("double");
    l->mOnPress = [this](Node*, bool p) { log.push_back(p ? "press" : "release"); };
    l->mOnClick = [this] { log.push_back("any"); };
    Click(3);
    // The count goes up between down and up, so the first click logs down with 0 but up and click
    // with 1. Each specific callback runs before its general partner: down before press, up before
    // release, click or double before any.
    EXPECT_EQ(Lines(),
              "down(Button,0) press up(Button,1) release click(Button,1) any "
              "down(Button,1) press up(Button,2) release double(Button,2) any "
              "down(Button,2) press up(Button,3) release any")
        << "a third click reaches only the plain click callback";
}

TEST_F(UIEventListenerTest, EveryEventKindHasItsField) {
    auto* l = UIEventListener::Get(button);
    auto pointer = [this](const char* what) {
        return [this, what](Node*, std::shared_ptr<engine::ui::PointerEventData>) {
            log.push_back(what);
        };
    };
    // A second factory, since these fields take BaseEventData and the lambdas from pointer would
    // not fit them.
    auto base = [this](const char* what) {
        return [this, what](Node*, std::shared_ptr<engine::ui::BaseEventData>) {
            log.push_back(what);
        };
    };
    l->mOnPointerEnter = pointer("enter");
    l->mOnPointerExit = pointer("exit");
    l->mOnInitializePotentialDrag = pointer("init");
    l->mOnBeginDrag = pointer("begin");
    l->mOnDrag = pointer("drag");
    l->mOnEndDrag = pointer("end");
    l->mOnDrop = pointer("drop");
    l->mOnScroll = pointer("scroll");
    l->mOnSelect = base("select");
    l->mOnDeselect = base("deselect");
    l->mOnUpdateSelected = base("update");
    l->mOnSubmit = base("submit");
    l->mOnCancel = base("cancel");
    l->mOnMove = [this](Node*, std::shared_ptr<engine::ui::AxisEventData> e) {
        log.push_back("move" + std::to_string(static_cast<int>(e->moveDir)));
    };
    using engine::ui::Input;
    Input::PressMouse(0, {640, 360});
    Frames();
    // Moving 20 pixels is enough to start a drag. x = 660 is still on the button, which spans 590
    // to 690, so the release also drops on it.
    Input::MoveMouse({660, 360});
    Frames();
    Input::ReleaseMouse(0, {660, 360});
    Frames();
    Input::Scroll({0, 1});
    Frames();
    EXPECT_EQ(Lines(), "enter init begin drag drop end scroll");
    engine::ui::EventSystem::Current().SetSelected(button);
    Input::PressKey(engine::ui::KeyCode::Return);
    Input::PressKey(engine::ui::KeyCode::Escape);
    Input::PressKey(engine::ui::KeyCode::UpArrow);
    Frames();
    // Clearing the selection before the pointer moves away puts deselect ahead of exit; {10, 10}
    // is well outside the button.
    engine::ui::EventSystem::Current().SetSelected(nullptr);
    Input::MoveMouse({10, 10});
    Frames();
    EXPECT_EQ(Lines(), "select submit cancel move1 update deselect exit");
}

TEST_F(UIEventListenerTest, ListenersAreFoundByTheChildSearch) {
    // Deep lies two levels below the button, so a search by its bare name has to look past the
    // direct children.
    Node* deep = MakeImage("Deep", MakeNode("Mid", button, Centered({0, 0}, {1, 1})),
                           Centered({0, 0}, {1, 1}))
                     ->GetNode();
    Node* hidden = MakeNode("Off", button, Centered({0, 0}, {1, 1}));
    hidden->SetActive(false);
    EXPECT_EQ(UIEventListener::Get(button, "Deep")->GetNode(), deep);
    EXPECT_EQ(UIEventListener::Get(button, "Mid/Deep")->GetNode(), deep);
    EXPECT_EQ(UIEventListener::Get(button, "Off")->GetNode(), hidden) << "inactive nodes too";
    EXPECT_EQ(UIEventListener::Get(button, "Nope"), nullptr);
}

TEST_F(UIEventListenerTest, ClickListenersTakeSingleAndDoubleClicksOnly) {
    auto* c = UIClickListener::Get(button);
    EXPECT_EQ(UIClickListener::Get(button), c);
    c->mOnPointerClick = [this](Node*, auto) { log.push_back("single"); };
    c->mOnDoublePointerClick = [this](Node*, auto) { log.push_back("double"); };
    Click(3);
    // The third click arrives with a count of 3, which matches neither callback.
    EXPECT_EQ(Lines(), "single double");
}

TEST_F(UIEventListenerTest, AListenerStopsEventsFromBubblingOn) {
    auto* outer = UIEventListener::Get(canvas);
    outer->mOnClick = [this] { log.push_back("outer"); };
    UIEventListener::Get(button);  // no callbacks, but it takes the event
    Click();
    EXPECT_EQ(Lines(), "");
    MakeImage("Free", canvas, Centered({300, 0}, {50, 50}));
    // 940 is 640 + 300, the middle of Free. That node has no listener, so the click travels up to
    // the canvas. Pressed by hand because the fixture's Click aims at the button.
    engine::ui::Input::PressMouse(0, {940, 360});
    Frames();
    engine::ui::Input::ReleaseMouse(0, {940, 360});
    Frames();
    EXPECT_EQ(Lines(), "outer");
}

}  // namespace
}  // namespace uitest
