// Pointer, drag, scroll, selection and key events: what reaches which node,
// in which order, with which click counts.
#include "engine/ui/EventSystem.h"
#include "engine/ui/EventTrigger.h"
#include "engine/ui/Selectable.h"
#include "support/UITest.h"

namespace uitest {
namespace {

using namespace engine::ui;

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

// Journals every event it receives as "node:Event".
class Journal : public engine::Component,
                public IPointerEnterHandler,
                public IPointerExitHandler,
                public IPointerDownHandler,
                public IPointerUpHandler,
                public IPointerClickHandler,
                public IInitializePotentialDragHandler,
                public IBeginDragHandler,
                public IDragHandler,
                public IEndDragHandler,
                public IDropHandler,
                public IScrollHandler,
                public IUpdateSelectedHandler,
                public ISelectHandler,
                public IDeselectHandler,
                public IMoveHandler,
                public ISubmitHandler,
                public ICancelHandler {
public:
    void Note(const std::string& what) { Log().push_back(GetNode()->GetName() + ":" + what); }
    void OnPointerEnter(PointerEventData&) override { Note("Enter"); }
    void OnPointerExit(PointerEventData&) override { Note("Exit"); }
    void OnPointerDown(PointerEventData&) override { Note("Down"); }
    void OnPointerUp(PointerEventData&) override { Note("Up"); }
    void OnPointerClick(PointerEventData& e) override {
        Note("Click" + std::to_string(e.clickCount));
    }
    void OnInitializePotentialDrag(PointerEventData&) override { Note("InitDrag"); }
    void OnBeginDrag(PointerEventData&) override { Note("BeginDrag"); }
    void OnDrag(PointerEventData& e) override {
        Note("Drag" + std::to_string(static_cast<int>(e.position.x)));
    }
    void OnEndDrag(PointerEventData&) override { Note("EndDrag"); }
    void OnDrop(PointerEventData& e) override { Note("Drop<" + e.pointerDrag->GetName()); }
    void OnScroll(PointerEventData& e) override {
        Note("Scroll" + std::to_string(static_cast<int>(e.scrollDelta.y)));
    }
    void OnUpdateSelected(BaseEventData&) override { Note("UpdateSelected"); }
    void OnSelect(BaseEventData&) override { Note("Select"); }
    void OnDeselect(BaseEventData&) override { Note("Deselect"); }
    void OnMove(AxisEventData& e) override {
        Note("Move" + std::to_string(static_cast<int>(e.moveDir)));
    }
    void OnSubmit(BaseEventData&) override { Note("Submit"); }
    void OnCancel(BaseEventData&) override { Note("Cancel"); }
};

class EventSystemTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        Log().clear();
        canvas = MakeCanvas();  // 1280 x 720, centre (640, 360)
        back = MakeImage("Back", canvas, R({0, 0}, {1, 1}, {0, 0}, {0, 0}))->GetNode();
    }
    Node* Target(const std::string& name, Node* parent, Vector2 pos, Vector2 size) {
        Node* n = MakeImage(name, parent, Centered(pos, size))->GetNode();
        n->AddComponent<Journal>();
        return n;
    }
    std::string Lines() {
        std::string s;
        for (auto& l : Log()) s += (s.empty() ? "" : " ") + l;
        Log().clear();
        return s;
    }
    Node* canvas = nullptr;
    Node* back = nullptr;
};

TEST_F(EventSystemTest, ClicksCountWhileTheyComeQuickly) {
    Target("Button", canvas, {0, 0}, {100, 50});
    Click({640, 360});
    EXPECT_EQ(Lines(), "Button:Enter Button:Down Button:InitDrag Button:Up Button:Click1");
    Click({640, 360});
    Click({645, 362});
    EXPECT_EQ(Lines(),
              "Button:Down Button:InitDrag Button:Up Button:Click2 "
              "Button:Down Button:InitDrag Button:Up Button:Click3");
    Frames(30);  // half a second
    Click({640, 360});
    EXPECT_EQ(Lines(), "Button:Down Button:InitDrag Button:Up Button:Click1");
    MoveTo({10, 10});
    EXPECT_EQ(Lines(), "Button:Exit");
    // Released elsewhere: the jump drags it (it handles drags), then up, but no click.
    Press({640, 360});
    Release({10, 10});
    EXPECT_EQ(Lines(),
              "Button:Enter Button:Down Button:InitDrag Button:Exit Button:BeginDrag "
              "Button:Drag10 Button:Up Button:EndDrag");
}

TEST_F(EventSystemTest, EventsBubbleToTheNearestHandler) {
    Node* panel = Target("Panel", canvas, {0, 0}, {300, 300});
    MakeImage("Icon", panel, Centered({0, 0}, {20, 20}));  // no handlers of its own
    Click({640, 360});
    EXPECT_EQ(Lines(), "Panel:Enter Panel:Down Panel:InitDrag Panel:Up Panel:Click1");
    Node* inner = Target("Inner", panel, {100, 0}, {50, 50});
    Click({740, 360});
    EXPECT_EQ(Lines(), "Inner:Enter Inner:Down Inner:InitDrag Inner:Up Inner:Click1")
        << "enter reaches only the nodes newly entered; the rest stops at Inner";
    MoveTo({10, 10});
    EXPECT_EQ(Lines(), "Inner:Exit Panel:Exit");
    // Events of one frame keep their order: the first scroll is over the
    // background (no handler), the second over the panel.
    Input::Scroll({0, 2});
    Input::MoveMouse({650, 360});
    Input::Scroll({0, -1});
    Frames();
    EXPECT_EQ(Lines(), "Panel:Enter Panel:Scroll-1");
    (void)inner;
}

TEST_F(EventSystemTest, DragsStartPastTheThresholdAndDropWhereReleased) {
    Node* source = Target("Source", canvas, {-200, 0}, {100, 100});
    Target("Sink", canvas, {200, 0}, {100, 100});
    Press({440, 360});
    MoveTo({445, 360});  // 5 pixels: below the threshold of 10
    MoveTo({460, 360});
    MoveTo({840, 360});
    Release({840, 360});
    EXPECT_EQ(Lines(),
              "Source:Enter Source:Down Source:InitDrag Source:BeginDrag Source:Drag460 "
              "Source:Exit Sink:Enter Source:Drag840 Source:Up Sink:Drop<Source Source:EndDrag")
        << "the up waits for the release: the press and the drag are the same node";
    (void)source;
}

TEST_F(EventSystemTest, APressThatBecomesAParentsDragIsNoClick) {
    // A list (drag handler) holding a button (down and click handler).
    Node* list = MakeImage("List", canvas, Centered({0, 0}, {400, 400}))->GetNode();
    struct DragOnly : engine::Component, IDragHandler, IBeginDragHandler, IEndDragHandler {
        void OnBeginDrag(PointerEventData&) override { Log().push_back("List:BeginDrag"); }
        void OnDrag(PointerEventData&) override { Log().push_back("List:Drag"); }
        void OnEndDrag(PointerEventData&) override { Log().push_back("List:EndDrag"); }
    };
    list->AddComponent<DragOnly>();
    struct PressOnly : engine::Component,
                       IPointerDownHandler,
                       IPointerUpHandler,
                       IPointerClickHandler {
        void OnPointerDown(PointerEventData&) override { Log().push_back("Item:Down"); }
        void OnPointerUp(PointerEventData&) override { Log().push_back("Item:Up"); }
        void OnPointerClick(PointerEventData&) override { Log().push_back("Item:Click"); }
    };
    MakeImage("Item", list, Centered({0, 0}, {100, 40}))->GetNode()->AddComponent<PressOnly>();
    Press({640, 360});
    MoveTo({640, 400});
    Release({640, 400});
    EXPECT_EQ(Lines(), "Item:Down List:BeginDrag Item:Up List:Drag List:EndDrag");
}

TEST_F(EventSystemTest, SelectionFollowsPressesAndTakesKeys) {
    Node* a = Target("A", canvas, {-100, 0}, {50, 50});
    a->AddComponent<Button>();
    Node* b = Target("B", canvas, {100, 0}, {50, 50});
    b->AddComponent<Button>();
    Click({540, 360});
    EXPECT_EQ(EventSystem::Current().GetSelected(), a);
    EXPECT_EQ(Lines(),
              "A:Enter A:Down A:Select A:InitDrag A:UpdateSelected A:Up A:Click1 "
              "A:UpdateSelected");
    Input::PressKey(KeyCode::Return);
    Input::PressKey(KeyCode::Escape);
    Frames();
    EXPECT_EQ(Lines(), "A:Submit A:Cancel A:UpdateSelected");
    Input::PressKey(KeyCode::RightArrow);
    Frames();
    EXPECT_EQ(EventSystem::Current().GetSelected(), b) << "moved to the button on the right";
    EXPECT_EQ(Lines(), "A:Move2 A:Deselect B:Select B:UpdateSelected");
    Click({10, 10});  // the background: no selectable there
    EXPECT_EQ(EventSystem::Current().GetSelected(), nullptr);
    EXPECT_EQ(Lines(), "A:Exit B:Deselect");
}

TEST_F(EventSystemTest, TouchesArePointersOfTheirOwn) {
    Target("Button", canvas, {0, 0}, {100, 50});
    Input::TouchEvent(3, TouchPhase::Began, {640, 360});
    Frames();
    EXPECT_EQ(Input::TouchCount(), 1);
    EXPECT_TRUE(EventSystem::Current().IsPointerOverUI(3));
    Input::TouchEvent(3, TouchPhase::Ended, {640, 360});
    Frames();
    EXPECT_EQ(Lines(),
              "Button:Enter Button:Down Button:InitDrag Button:Up Button:Click1 Button:Exit");
    EXPECT_FALSE(EventSystem::Current().IsPointerOverUI(3));
    EXPECT_FALSE(EventSystem::Current().IsPointerOverUI(-1)) << "the mouse never came";
}

TEST_F(EventSystemTest, TheInputSourceReportsEachFramesEdges) {
    Input::PressMouse(0, {1, 2});
    Input::PressKey(KeyCode::A);
    Input::TypeText("hi");
    Frames();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    EXPECT_EQ(Input::InputString(), "hi");
    EXPECT_EQ(Input::MousePosition(), (Vector2{1, 2}));
    Frames();
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetKey(KeyCode::A));
    EXPECT_EQ(Input::InputString(), "");
    // A press and a release in one frame are both seen.
    Input::ReleaseMouse(0, {1, 2});
    Input::PressMouse(0, {1, 2});
    Input::ReleaseMouse(0, {1, 2});
    Frames();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
}

// Each listener added for a new kind of event grows the trigger's entry list; the entries
// moved meanwhile keep the listeners added to them before.
TEST_F(EventSystemTest, EventTriggerKeepsItsListenersAsItsEntriesGrow) {
    Node* n = MakeImage("Trigger", canvas, Centered({0, 0}, {100, 50}))->GetNode();
    auto* trigger = n->AddComponent<EventTrigger>();
    const std::pair<EventTriggerType, const char*> kinds[] = {
        {EventTriggerType::PointerEnter, "Enter"},
        {EventTriggerType::PointerDown, "Down"},
        {EventTriggerType::PointerUp, "Up"},
        {EventTriggerType::PointerClick, "Click"},
        {EventTriggerType::PointerExit, "Exit"}};
    for (const auto& [kind, name] : kinds)
        trigger->AddListener(kind, [name = std::string(name)](const engine::Variant& v) {
            Log().push_back(name + (v.IsNil() ? ":nil" : ""));
        });
    Click({640, 360});
    MoveTo({10, 10});
    EXPECT_EQ(Lines(), "Enter Down Up Click Exit");
}

}  // namespace
}  // namespace uitest
