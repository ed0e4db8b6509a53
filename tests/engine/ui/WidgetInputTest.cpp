// Widgets driven by pointer and key input the way a player drives them.
#include <cmath>

#include <algorithm>

#include "engine/draw/DrawList.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Renderer.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "support/UITest.h"

namespace uitest {
namespace {

using namespace engine::ui;

class WidgetInputTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        canvas = MakeCanvas();  // 1280 x 720, centre (640, 360)
        MakeImage("Back", canvas, R({0, 0}, {1, 1}, {0, 0}, {0, 0}));
    }
    void Drag(Vector2 from, Vector2 to, int steps) {
        Press(from);
        for (int i = 1; i <= steps; ++i) {
            float k = static_cast<float>(i) / static_cast<float>(steps);
            Input::MoveMouse({from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
            Frames();
        }
        Release(to);
    }
    void Key(KeyCode k) {
        Input::PressKey(k);
        Frames();
        Input::ReleaseKey(k);
        Frames();
    }
    Node* canvas = nullptr;
};

TEST_F(WidgetInputTest, ButtonsClickOnlyWhenInteractable) {
    auto* img = MakeImage("Ok", canvas, Centered({0, 0}, {100, 40}));
    auto* b = img->GetNode()->AddComponent<Button>();
    int clicks = 0;
    b->onClick.AddListener([&] { ++clicks; });
    Press({640, 360});
    EXPECT_EQ(img->GetTint(), b->colors.pressedColor) << "the press shows on its graphic";
    Release({640, 360});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(img->GetTint(), b->colors.selectedColor);
    b->SetInteractable(false);
    EXPECT_EQ(img->GetTint(), b->colors.disabledColor);
    Click({640, 360});
    EXPECT_EQ(clicks, 1);
    b->SetInteractable(true);
    canvas->AddComponent<CanvasGroup>()->interactable = false;
    Click({640, 360});
    EXPECT_EQ(clicks, 1) << "a group above turns interaction off";
}

TEST_F(WidgetInputTest, TogglesFlipOnClick) {
    auto* t =
        MakeImage("Check", canvas, Centered({0, 0}, {40, 40}))->GetNode()->AddComponent<Toggle>();
    auto* mark = MakeImage("Mark", t->GetNode(), Centered({0, 0}, {20, 20}));
    t->graphic = mark;
    std::vector<bool> seen;
    t->onValueChanged.AddListener([&](bool on) { seen.push_back(on); });
    Click({640, 360});
    Click({640, 360});
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(mark->GetTint().a, 0) << "the check mark hides while off";
}

TEST_F(WidgetInputTest, SlidersFollowPressesAndDrags) {
    Node* s = MakeImage("Slider", canvas, Centered({0, 0}, {200, 20}))->GetNode();
    auto* slider = s->AddComponent<Slider>();
    Node* fill = MakeImage("Fill", s, R({0, 0}, {1, 1}, {0, 0}, {0, 0}))->GetNode();
    slider->fillRect = fill;
    slider->maxValue = 100;
    std::vector<int> seen;
    slider->onValueChanged.AddListener(
        [&](float v) { seen.push_back(static_cast<int>(std::lround(v))); });
    Press({590, 360});  // a quarter along (the track is 540..740)
    EXPECT_FLOAT_EQ(slider->value, 25);
    EXPECT_EQ(fill->GetRect().anchorMax.x, 0.25f);
    for (float x : {640.f, 740.f, 900.f}) {
        Input::MoveMouse({x, 360});
        Frames();
    }
    Release({900, 360});
    EXPECT_EQ(seen, (std::vector<int>{25, 50, 100})) << "drags start at once on a slider";
    slider->direction = SliderDirection::RightToLeft;
    Click({590, 360});
    EXPECT_FLOAT_EQ(slider->value, 75);
}

class ScrollTest : public WidgetInputTest {
protected:
    void SetUp() override {
        WidgetInputTest::SetUp();
        // A 100 x 100 view at the centre (590..690, 310..410) over a 100 x 300
        // content hanging from the view's top.
        view = MakeImage("View", canvas, Centered({0, 0}, {100, 100}))->GetNode();
        view->AddComponent<RectMask2D>();
        content = MakeNode("Content", view, R({0, 1}, {1, 1}, {0, 0}, {0, 300}, {0.5f, 1}));
        scroll = view->AddComponent<ScrollRect>();
        scroll->content = content;
        scroll->horizontal = false;
        Frames();
    }
    float Y() const { return content->GetRect().anchoredPosition.y; }
    Node* view = nullptr;
    Node* content = nullptr;
    ScrollRect* scroll = nullptr;
};

TEST_F(ScrollTest, DragsKeepTheContentUnderThePointerFromThePress) {
    scroll->movementType = MovementType::Clamped;
    scroll->inertia = false;
    EXPECT_FLOAT_EQ(scroll->VerticalNormalizedPosition(), 1) << "the top is shown";
    Press({640, 360});
    Input::MoveMouse({640, 375});  // past the drag threshold: the drag begins here
    Frames();
    EXPECT_FLOAT_EQ(Y(), 15) << "the first step counts";
    Input::MoveMouse({640, 425});
    Frames();
    Release({640, 425});
    EXPECT_FLOAT_EQ(Y(), 65);
    EXPECT_NEAR(scroll->VerticalNormalizedPosition(), 1 - 65.0f / 200, 1e-4);

    // One long frame, or three: the content follows the pointer exactly.
    scroll->SetVerticalNormalizedPosition(1);
    Drag({640, 320}, {640, 470}, 1);
    EXPECT_FLOAT_EQ(Y(), 150) << "a drag delivered in one frame";
    scroll->SetVerticalNormalizedPosition(1);
    Press({640, 320});
    for (float y : {370.f, 420.f, 470.f}) {
        Input::MoveMouse({640, y});
        Frames();
        EXPECT_FLOAT_EQ(Y(), y - 320) << "no trailing behind the pointer";
    }
    Release({640, 470});

    Drag({640, 360}, {640, -40}, 4);  // far down: clamped with the top shown
    EXPECT_FLOAT_EQ(Y(), 0);
    scroll->SetVerticalNormalizedPosition(0);
    EXPECT_FLOAT_EQ(Y(), 200);
    Vector2 seen{-1, -1};
    scroll->onValueChanged.AddListener([&](Vector2 p) { seen = p; });
    scroll->scrollSensitivity = 20;
    Input::MoveMouse({640, 360});
    Input::Scroll({0, 1});  // away from the user: towards the top
    Frames();
    EXPECT_FLOAT_EQ(Y(), 180);
    EXPECT_NEAR(seen.y, 0.1f, 1e-4);
}

TEST_F(ScrollTest, TheWheelPastAnElasticEdgeStopsWithinAFifthOfTheView) {
    scroll->scrollSensitivity = 30;
    scroll->SetVerticalNormalizedPosition(0);  // the bottom: 200 of 300 scrolled
    Frames();
    float most = Y();
    Input::MoveMouse({640, 360});
    for (int i = 0; i < 200; ++i) {  // on and on towards the end, a step a frame
        Input::Scroll({0, -1});
        Frames();
        most = std::max(most, Y());
    }
    const float cap = ScrollRect::kWheelOverscroll * 100;
    EXPECT_GT(most, 200 + cap * 0.5f) << "the edge gives a little";
    EXPECT_LE(most, 200 + cap) << "but never shows more than a fifth of the view beyond it";
    Frames(60);
    EXPECT_NEAR(Y(), 200, 0.5f) << "and springs back";

    // At the top, many steps in one frame go no further than the bound either.
    scroll->SetVerticalNormalizedPosition(1);
    Input::Scroll({0, 50});
    Frames();
    EXPECT_LT(Y(), 0);
    EXPECT_GE(Y(), -cap);
}

TEST_F(ScrollTest, ElasticEdgesSpringBackAndInertiaCarriesOn) {
    // Pulled down past the top, the content resists, then springs back.
    Drag({640, 360}, {640, 260}, 5);
    float pulled = Y();
    EXPECT_LT(pulled, 0);
    EXPECT_GT(pulled, -90) << "rubber: less than the pointer's 100 past the press";
    Frames(60);
    EXPECT_NEAR(Y(), 0, 0.5f);

    // A quick flick keeps moving after the release and slows down.
    EXPECT_NEAR(Y(), 0, 1e-3) << "at rest on the edge";
    Press({640, 320});
    for (int i = 1; i <= 4; ++i) {
        Input::MoveMouse({640, 320 + 20.0f * i});
        Frames();
    }
    Release({640, 400});
    float released = Y();
    Frames(5);
    float later = Y();
    EXPECT_GT(later, released) << "inertia";
    Frames(5);
    EXPECT_LT(Y() - later, later - released) << "slowing down";
    EXPECT_LT(scroll->velocity.y, 2000);
}

TEST_F(WidgetInputTest, InputFieldsTakeTextAndEditingKeys) {
    Node* f = MakeImage("Field", canvas, Centered({0, 0}, {200, 30}))->GetNode();
    auto* field = f->AddComponent<InputField>();
    auto* label = MakeNode("Text", f, R({0, 0}, {1, 1}, {0, 0}, {0, 0}))->AddComponent<Text>();
    label->fontSize = 20;
    auto* hint = MakeNode("Hint", f, R({0, 0}, {1, 1}, {0, 0}, {0, 0}))->AddComponent<Text>();
    field->textComponent = label;
    field->placeholder = hint;
    field->characterLimit = 8;
    std::vector<std::string> changes, ends, submits;
    field->onValueChanged.AddListener([&](std::string s) { changes.push_back(s); });
    field->onEndEdit.AddListener([&](std::string s) { ends.push_back(s); });
    field->onSubmit.AddListener([&](std::string s) { submits.push_back(s); });

    Click({640, 360});
    EXPECT_TRUE(field->IsFocused());
    Input::TypeText("h\xc3\xa9llo");
    Frames();
    EXPECT_EQ(field->text, "h\xc3\xa9llo");
    EXPECT_EQ(changes.size(), 5u) << "one change per character";
    EXPECT_FALSE(hint->GetEnabled()) << "the placeholder hides";
    Key(KeyCode::Backspace);
    Key(KeyCode::Home);
    Input::TypeText("well, ");  // only 4 more fit
    Frames();
    EXPECT_EQ(field->text, "wellh\xc3\xa9ll");
    EXPECT_EQ(label->text, field->text);
    Input::PressKey(KeyCode::LeftShift);
    Key(KeyCode::End);
    Input::ReleaseKey(KeyCode::LeftShift);
    Key(KeyCode::Delete);
    EXPECT_EQ(field->text, "well");
    Key(KeyCode::Return);
    EXPECT_FALSE(field->IsFocused());
    EXPECT_EQ(ends, (std::vector<std::string>{"well"}));
    EXPECT_EQ(submits, (std::vector<std::string>{"well"}));

    // Escape ends the edit with the text it had; a click elsewhere ends it too.
    Click({640, 360});
    Input::TypeText("xyz");
    Frames();
    Key(KeyCode::Escape);
    EXPECT_EQ(field->text, "well");
    Click({640, 360});
    Key(KeyCode::End);
    Input::TypeText("!");
    Frames();
    Click({10, 10});
    EXPECT_EQ(ends, (std::vector<std::string>{"well", "well", "well!"}));
    EXPECT_EQ(submits.size(), 1u);
}

TEST_F(WidgetInputTest, ClicksOnTheTextPlaceTheCaret) {
    Node* f = MakeImage("Field", canvas, Centered({0, 0}, {200, 30}))->GetNode();
    auto* field = f->AddComponent<InputField>();
    auto* label = MakeNode("Text", f, R({0, 0}, {1, 1}, {0, 0}, {0, 0}))->AddComponent<Text>();
    label->fontSize = 20;  // 10 per character from the left edge at 540
    field->textComponent = label;
    field->SetText("abcdef");
    Click({560, 360});
    EXPECT_EQ(field->SelectedText(), "abcdef") << "focusing selects all";
    Click({572, 360});  // between c and d (570 is the boundary)
    EXPECT_EQ(field->CaretPosition(), 3);
    Input::TypeText("X");
    Frames();
    EXPECT_EQ(field->text, "abcXdef");
    // The focused field's label shows its caret after the typed character: a
    // flat rectangle between the glyphs of "X" and "d".
    field->caretBlinkRate = 0;
    engine::DrawList list;
    std::vector<DrawnGraphic> drawn;
    Graphics::BuildDrawList(list, &drawn);
    auto it = std::find_if(drawn.begin(), drawn.end(), [&](auto& d) { return d.graphic == label; });
    ASSERT_NE(it, drawn.end());
    const engine::DrawCommand* caret = nullptr;
    const engine::DrawCommand* glyphs = nullptr;
    for (size_t i = it->first; i < it->end; ++i) {
        const auto& c = list.Commands()[i];
        if (c.op == engine::DrawOp::Rect && !c.texture) caret = &c;
        if (c.op == engine::DrawOp::Glyphs) glyphs = &c;
    }
    ASSERT_TRUE(caret && glyphs);
    ASSERT_EQ(glyphs->count, 7u);
    const engine::DrawGlyph* g = &list.Glyphs()[glyphs->first];
    EXPECT_GT(caret->rect.x, float(g[3].x));
    EXPECT_LE(caret->rect.x, float(g[4].x + 1));
}

TEST_F(WidgetInputTest, DropdownsOpenAListAndChooseAnItem) {
    Node* d = MakeImage("Dropdown", canvas, Centered({0, 100}, {160, 30}))->GetNode();
    auto* dd = d->AddComponent<Dropdown>();
    auto* caption = MakeNode("Label", d, R({0, 0}, {1, 1}, {0, 0}, {0, 0}))->AddComponent<Text>();
    // Template: below the drop-down, an item of 30 at its top.
    Node* tmpl =
        MakeImage("Template", d, R({0, 0}, {1, 0}, {0, 0}, {0, 150}, {0.5f, 1}))->GetNode();
    Node* contentNode = MakeNode("Content", tmpl, R({0, 1}, {1, 1}, {0, 0}, {0, 30}, {0.5f, 1}));
    Node* item =
        MakeImage("Item", contentNode, R({0, 0.5f}, {1, 0.5f}, {0, 0}, {0, 30}))->GetNode();
    item->AddComponent<Toggle>();
    auto* itemLabel =
        MakeNode("ItemLabel", item, R({0, 0}, {1, 1}, {0, 0}, {0, 0}))->AddComponent<Text>();
    tmpl->SetActive(false);
    dd->templateNode = tmpl;
    dd->captionText = caption;
    dd->itemText = itemLabel;
    dd->AddOptions({"Low", "Mid", "High"});
    std::vector<int> seen;
    dd->onValueChanged.AddListener([&](int v) { seen.push_back(v); });
    Frames();
    EXPECT_EQ(caption->text, "Low");

    Click({640, 460});  // the drop-down spans 445..475
    ASSERT_TRUE(dd->IsExpanded());
    Node* list = dd->ListNode();
    EXPECT_EQ(list->Find("Content")->GetChildCount(), 4u) << "the hidden prototype and 3 items";
    EXPECT_EQ(list->Find("Content/Item 2: High/ItemLabel")->GetComponent<Text>()->text, "High");
    // Items go down from the list's top (445), 30 each: the third at 355..385.
    Click({640, 370});
    EXPECT_FALSE(dd->IsExpanded());
    EXPECT_EQ(dd->value, 2);
    EXPECT_EQ(caption->text, "High");
    EXPECT_EQ(seen, (std::vector<int>{2}));
    Frames();
    EXPECT_EQ(d->GetChildCount(), 2u) << "the list is gone";

    Click({640, 460});
    ASSERT_TRUE(dd->IsExpanded());
    Click({10, 10});  // the blocker
    EXPECT_FALSE(dd->IsExpanded());
    EXPECT_EQ(seen.size(), 1u);
}

}  // namespace
}  // namespace uitest
