// The window component: the bind list and node look-up, the event-type table
// driven by real clicks, widget value events, setters, node operations and the
// show-event checks.
#include "engine/Image.h"
#include "engine/tween/UITweener.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "support/WindowsTest.h"
#include "ui/UIEventListener.h"

namespace uitest {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using engine::Variant;

// A window of 400 x 300 at the canvas centre: "@Btn" (a button, centred at
// (-100, 0)), "@Icon" (an image at (100, 0)), "Box/@Btn" deeper, "@Toggle",
// "@Slider" and "@Field" (widgets), and "List" with three rows.
const char* kWindow = R"({"name": "PanelTest", "rect": {"sizeDelta": [400, 300]}, "children": [
  {"name": "@Btn", "rect": {"anchoredPosition": [-100, 0], "sizeDelta": [80, 40]},
   "components": [{"type": "Image"}, {"type": "Button"}],
   "children": [{"name": "Label", "components": [{"type": "Text", "fields": {"text": "Go"}}]}]},
  {"name": "@Icon", "rect": {"anchoredPosition": [100, 0], "sizeDelta": [40, 40]},
   "components": [{"type": "Image"}]},
  {"name": "Box", "children": [{"name": "@Btn"}, {"name": "Deep", "active": false}]},
  {"name": "@Toggle", "rect": {"anchoredPosition": [0, 100], "sizeDelta": [40, 40]},
   "components": [{"type": "Image"}, {"type": "Toggle", "fields": {"onValueChanged": {"calls": [
       {"target": {"node": "@Icon"}, "method": "SetActive"}]}}}]},
  {"name": "@Slider", "components": [{"type": "Slider"}]},
  {"name": "@Field", "components": [{"type": "InputField"}]},
  {"name": "List", "children": [{"name": "Row"}, {"name": "Row"}, {"name": "Row"}]}
]})";

class UIWindowsTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        MakeRoots();
        Template("PanelTest", kWindow);
        window = UIManager::Instance().OpenWindow("PanelTest");
        ASSERT_NE(window, nullptr);
        Events();
        Frames();
    }
    // A callback recording "<tag>(<arguments>)".
    engine::FunctionPtr Note(const std::string& tag) {
        return engine::MakeFunction([this, tag](std::span<const Variant> args) {
            std::string s = tag + "(";
            for (size_t i = 0; i < args.size(); ++i) {
                if (i) s += ",";
                const Variant& a = args[i];
                if (Node* n =
                        a.Kind() == engine::VariantKind::Object ? a.AsObjectOf<Node>() : nullptr)
                    s += n->GetName();
                else if (a.Kind() == engine::VariantKind::Boxed)
                    s += "event";
                else
                    s += a.ToString();
            }
            events.push_back(s + ")");
            return Variant();
        });
    }
    UIWindows* window = nullptr;
};

TEST_F(UIWindowsTest, TheBindListAndNodeLookUp) {
    ASSERT_EQ(window->m_ListWidgetUnit.size(), 6u);
    EXPECT_EQ(window->m_ListWidgetUnit[0].name, "@Btn");
    EXPECT_EQ(window->m_ListWidgetUnit[2].name, "@Btn") << "duplicates are all bound";
    Node* root = window->GetNode();
    Node* first = root->Find("@Btn");
    EXPECT_EQ(window->GetTransform("@Btn"), first) << "the first in depth-first order";
    EXPECT_EQ(window->GetTransform("Box/@Btn"), root->Find("Box/@Btn"));
    EXPECT_EQ(window->GetTransform("Deep"), root->Find("Box/Deep")) << "inactive, at any depth";
    EXPECT_EQ(window->GetRectTransform("@Icon"), root->Find("@Icon"));

    // A bound node that was destroyed gives way to the search.
    engine::DestroyImmediate(first);
    EXPECT_EQ(window->GetTransform("@Btn"), root->Find("Box/@Btn"));

    LogCapture log;
    EXPECT_EQ(window->GetTransform("Nowhere/Label"), nullptr);
    window->SetLabelText("@Missing", "x");
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (Strings{"UIWindows.GetNode:面板PanelTest中待绑定的节点Nowhere/Label名称或路径错误",
                       "UIWindows.GetNode:面板PanelTest中待绑定的节点@Missing名称或路径错误"}));
}

TEST_F(UIWindowsTest, PointerRowsBindOneCallbackPerKindAndCarrySelf) {
    window->RegisterEventListener("@Btn", "OnClick", Note("first"));
    window->RegisterEventListener("@Btn", "OnClick", Note("click"), Variant("me"));
    window->RegisterEventListener("@Btn", "OnDoubleClick", Note("double"));
    window->RegisterEventListener("@Btn", "OnPointerDown", Note("down"));
    Click({-100, 0}, 3);
    EXPECT_EQ(Events(),
              "down(@Btn,event) click(me,@Btn,event) down(@Btn,event) double(@Btn,event) "
              "down(@Btn,event)")
        << "only the second OnClick; a third click in a row is neither";

    // Unregistering "OnClick" clears the plain click callback, not the single-click one.
    auto* listener = window->GetNode()->Find("@Btn")->GetComponent<Custom::UIEventListener>();
    int plain = 0;
    listener->mOnClick = [&] { ++plain; };
    window->UnRegisterEventListener("@Btn", "OnClick");
    window->UnRegisterEventListener("@Btn", "OnPointerDown");
    Frames(30);
    Click({-100, 0});
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(Events(), "click(me,@Btn,event)");

    // Names are matched exactly; unknown ones bind nothing and unregister quietly.
    LogCapture log;
    window->RegisterEventListener("@Icon", "onclick", Note("never"));
    window->UnRegisterEventListener("@Icon", "Bogus");
    EXPECT_EQ(
        log.Messages(LogLevel::Error),
        Strings{"UIWindows.RegisterEventListener:@Icon节点，事件类型onclick错误,注册事件失败"});
    Frames(30);
    Click({100, 0});
    EXPECT_EQ(Events(), "");
}

TEST_F(UIWindowsTest, ClickListenersPassTheNodeAlone) {
    window->RegisterClickListener("@Icon", Note("click"));
    window->RegisterDoubleClickListener(window->GetTransform("@Icon"), Note("double"));
    Click({100, 0}, 3);
    EXPECT_EQ(Events(), "click(@Icon) double(@Icon)");
    window->UnRegisterClickListener("@Icon");
    window->UnRegisterDoubleClickListener("@Icon");
    Frames(30);
    Click({100, 0}, 2);
    EXPECT_EQ(Events(), "");
}

TEST_F(UIWindowsTest, ValueRowsReplaceCodeListenersAndKeepTheTemplatesCalls) {
    auto* toggle = window->GetUIToggle("@Toggle");
    ASSERT_NE(toggle, nullptr);
    int other = 0;
    toggle->onValueChanged.AddListener([&](bool) { ++other; });
    window->RegisterEventListener("@Toggle", "ToggleValueChanged", Note("toggle"), Variant("self"));
    Click({0, 100});
    EXPECT_EQ(Events(), "toggle(true)") << "the state alone, without self";
    EXPECT_EQ(other, 0) << "the earlier code listener was removed";
    EXPECT_TRUE(window->GetTransform("@Icon")->GetActiveSelf()) << "the template's call ran";
    Click({0, 100});
    EXPECT_FALSE(window->GetTransform("@Icon")->GetActiveSelf());
    window->UnRegisterToggleValueChanged("@Toggle");
    Click({0, 100});
    EXPECT_EQ(Events(), "toggle(false)");
    EXPECT_EQ(toggle->onValueChanged.GetPersistentEventCount(), 1);

    window->RegisterSliderValueChanged("@Slider", Note("slider"));
    window->GetUISlider("@Slider")->SetValue(0.5f);
    window->RegisterInputFieldValueChanged("@Field", Note("typed"));
    window->RegisterInputFieldEditEnd("@Field", Note("ended"));
    auto* field = window->GetUIInputField("@Field");
    field->SetText("hi");
    field->onEndEdit.Invoke("hi");
    EXPECT_EQ(Events(), "slider(0.5) typed(hi) ended(hi)");
    EXPECT_EQ(window->GetInputField("@Field"), "hi");

    LogCapture log;
    window->RegisterSliderValueChanged("@Icon", Note("none"));
    EXPECT_TRUE(log.Contains("UIWindows.RegisterEventListener: the node @Icon has no Slider",
                             LogLevel::Warning));
}

TEST_F(UIWindowsTest, SettersGettersAndNodeOperations) {
    window->SetLabelText("@Btn/Label", "Buy");
    EXPECT_EQ(window->GetLabelText("Label"), "Buy");
    EXPECT_EQ(window->GetLabelText("@Icon"), std::nullopt) << "no label there";
    Node* icon = window->GetTransform("@Icon");
    window->SetImageColor(icon, 1, 0, 0);
    auto* image = icon->GetComponent<engine::ui::Image>();
    EXPECT_EQ(image->color, (engine::Color{1, 0, 0, 1}));
    window->SetImageColor("@Icon", 0, 0, 1, 0.5f);
    EXPECT_EQ(image->color, (engine::Color{0, 0, 1, 0.5f}));

    // Sprites cut by the atlases (here from the store's texture "UI/Icons", without bundles).
    engine::Image png;
    png.width = png.height = 4;
    png.rgba.assign(64, '\xff');
    root.Write("pkg/Resources/UI/Icons.png", engine::EncodePng(png));
    root.Write("pkg/Config/AtlasInfo.xml",
               "<root><Atlas><id>1</id><texturePath>UI/Icons</texturePath><spriteName>Star"
               "</spriteName><rect>0,0,4,4</rect><pivot>0.5,0.5</pivot><border>0,0,0,0</border>"
               "</Atlas></root>");
    window->SetImage("@Icon", "UI/Icons", "Star");
    ASSERT_TRUE(image->sprite);
    EXPECT_EQ(image->sprite->texture->width, 4);
    {
        LogCapture log;
        window->SetImage(icon, "UI/Icons", "Moon");
        EXPECT_TRUE(log.Contains(
            "UIAtlasTool.GetAtlasConfig:加载AssetBundle名为UI/Icons,Sprite名为Moon的图片失败",
            LogLevel::Error))
            << log.Dump();
        EXPECT_TRUE(image->sprite) << "the old sprite stays";
    }
    window->SetImage("@Icon", static_cast<engine::Sprite*>(nullptr));
    EXPECT_FALSE(image->sprite);

    EXPECT_EQ(window->GetComponentByString("@Btn", "Button"), window->GetUIButton("@Btn"));
    EXPECT_EQ(window->GetUIText(window->GetNode(), "Label"),
              window->GetNode()->Find("@Btn/Label")->GetComponent<engine::ui::Text>());
    EXPECT_EQ(window->GetUIScrollRect("@Btn"), nullptr);

    // Copies beside the node and under another, reset and active.
    Node* list = window->GetTransform("List");
    window->GetTransform("Box/Deep")->localScale = engine::Vector3{2, 2, 2};
    Node* copy = window->CloneNode("Deep");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetParent(), window->GetTransform("Box"));
    EXPECT_TRUE(copy->GetActiveSelf());
    EXPECT_EQ(copy->localScale, engine::Vector3::one());
    // A UI copy's local position is zero: its pivot on its parent's pivot, its
    // anchors, pivot and size the source's.
    list->SetRect(Centered({0, 0}, {300, 200}));
    Node* source = window->GetTransform("Row");
    source->SetRect(R({0, 1}, {0, 1}, {50, -20}, {100, 30}));
    Node* row = window->CloneUINode("Row", "List");
    EXPECT_EQ(row->GetParent(), list);
    EXPECT_EQ(engine::ui::Layout::LocalPosition(row), engine::Vector3{});
    EXPECT_EQ(row->GetRect().anchoredPosition, (engine::Vector2{150, -100}));
    EXPECT_EQ(row->GetRect().sizeDelta, source->GetRect().sizeDelta);
    EXPECT_EQ(source->GetRect().anchoredPosition, (engine::Vector2{50, -20}));
    EXPECT_EQ(list->GetChildCount(), 4u);
    window->DestroyChildrenNode("List");
    EXPECT_EQ(list->GetChildCount(), 0u);

    window->HideChildNode("@Icon");
    EXPECT_FALSE(icon->GetActiveSelf());
    window->ShowNode("UIRoot/PanelTest/@Icon");
    EXPECT_TRUE(icon->GetActiveSelf()) << "found through the scene";
    window->HideNode("UIRoot/PanelTest/@Icon");
    EXPECT_FALSE(icon->GetActiveSelf());
    window->ShowChildNode("@Icon");
    EXPECT_TRUE(icon->GetActiveSelf());
    window->HideNode("@Icon");
    EXPECT_FALSE(icon->GetActiveSelf());
}

TEST_F(UIWindowsTest, TweenPlaybackResetsAndPlaysEitherWay) {
    Node* icon = window->GetTransform("@Icon");
    auto* tween = icon->AddComponent<engine::tween::TweenScale>();
    tween->from = engine::Vector3::one();
    tween->to = engine::Vector3{2, 2, 2};
    tween->duration = 0.5f;
    Frames(40);
    EXPECT_FLOAT_EQ(icon->localScale.x, 2);
    window->PlayTweenAnimation("@Icon", false);
    Frames(40);
    EXPECT_FLOAT_EQ(icon->localScale.x, 1);
    // Reset first: back to the start of the current direction, then played.
    window->PlayTweenAnimation("@Icon", false, true);
    Frames(15);
    EXPECT_GT(icon->localScale.x, 1.2f);
    EXPECT_LT(icon->localScale.x, 1.8f);
}

TEST_F(UIWindowsTest, ShowEventChecksTheWindowName) {
    Node* loose = Node::Create("PanelOther", window->GetNode()->GetParent());
    auto* other = loose->AddComponent<UIWindows>();
    LogCapture log;
    other->TriggerWindowShowEvent();
    EXPECT_FALSE(other->IsTriggerShowEvent);
    other->m_WindowName = "PanelMain";
    other->TriggerWindowShowEvent();
    EXPECT_EQ(
        log.Messages(LogLevel::Warning),
        (Strings{"UIWindows.TriggerWindowShowEvent:Node PanelOther m_WindowName is null",
                 "UIWindows.TriggerWindowShowEvent:！！！警告！！！，注意UI Window名称是否匹配，"
                 "Node Name PanelOther, Window Name PanelMain"}));
    EXPECT_EQ(Events(), "show:PanelMain") << "a mismatch only warns";

    // A window's forwarding to the manager.
    window->HideWindow();
    EXPECT_EQ(Events(), "hide:PanelTest");
    window->OpenWindow("PanelTest");
    window->CloseWindow();
    Frames();
    EXPECT_EQ(Events(), "hide:PanelTest");
}

}  // namespace
}  // namespace uitest
