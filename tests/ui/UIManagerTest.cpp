// The window manager: finding the roots, opening, hiding and closing windows
// by name and by node, the show and hide hooks, and what bad names and
// templates give.
#include "support/WindowsTest.h"

namespace uitest {
namespace {

using engine::LogCapture;
using engine::LogLevel;
using ::testing::Contains;
using ::testing::HasSubstr;

const char* kShop = R"({"name": "PanelShop", "children": [
    {"name": "@Title"}, {"name": "Body", "children": [{"name": "@Buy"}]}]})";

TEST_F(WindowsTest, RootsAreTheOnlyCanvasOrTheOneNamedUIRoot) {
    auto& ui = UIManager::Instance();
    {
        LogCapture log;
        EXPECT_EQ(ui.UIRoot(), nullptr);
        EXPECT_EQ(ui.UITopRoot(), nullptr);
        EXPECT_EQ(log.Count("UIManager.InitRootNode:获取Canvas失败", LogLevel::Error), 2u)
            << "looked for again on each access";
    }
    // One canvas: the root whatever its name; no TopRoot below it.
    Node* only = MakeCanvas("Canvas");
    EXPECT_EQ(ui.UIRoot(), only);
    EXPECT_EQ(ui.UITopRoot(), nullptr);

    // Two canvases and neither named UIRoot: no roots, until one is.
    Node* second = MakeCanvas("Overlay");
    engine::DestroyImmediate(only);
    Node* third = MakeCanvas("Hud");
    {
        LogCapture log;
        EXPECT_EQ(ui.UIRoot(), nullptr);
        EXPECT_TRUE(
            log.Contains("UIManager.InitRootNode: 2 canvases and none on a node named "
                         "UIRoot; windows have no root",
                         LogLevel::Warning));
    }
    engine::DestroyImmediate(third);
    engine::DestroyImmediate(second);
    MakeCanvas("Another");
    Node* uiRoot = MakeRoots();  // UIRoot and its nested TopRoot canvas: three canvases
    EXPECT_EQ(ui.UIRoot(), uiRoot);
    EXPECT_EQ(ui.UITopRoot(), uiRoot->Find("TopRoot"));

    // A destroyed root is looked for again.
    engine::DestroyImmediate(uiRoot);
    Node* again = MakeRoots();
    EXPECT_EQ(ui.UIRoot(), again);
}

// A host whose scenes may well lack a canvas (`brio script`) hears of it once,
// as a warning, until a canvas has been found again.
TEST_F(WindowsTest, AnExpectedMissingCanvasIsSaidOnceAsAWarning) {
    auto& ui = UIManager::Instance();
    UIManager::NoCanvasIsExpected = true;
    struct Restore {
        ~Restore() { UIManager::NoCanvasIsExpected = false; }
    } restore;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        LogCapture log;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(ui.UIRoot(), nullptr);
            EXPECT_EQ(ui.UITopRoot(), nullptr);
        }
        EXPECT_EQ(log.Count("UIManager.InitRootNode:获取Canvas失败", LogLevel::Warning), 1u)
            << log.Dump();
        EXPECT_EQ(log.Count("", LogLevel::Error), 0u) << log.Dump();
        Node* canvas = MakeCanvas("Canvas");
        EXPECT_EQ(ui.UIRoot(), canvas);
        engine::DestroyImmediate(canvas);
    }
}

TEST_F(WindowsTest, OpenHideReopenAndCloseRaiseOneShowAndOneHideEach) {
    Node* uiRoot = MakeRoots();
    Template("PanelShop", kShop);
    auto& ui = UIManager::Instance();
    EXPECT_TRUE(ui.IsInit());

    UIWindows* w = ui.OpenWindow("PanelShop");
    ASSERT_NE(w, nullptr);
    Node* node = w->GetNode();
    EXPECT_EQ(node->GetParent(), uiRoot);
    EXPECT_EQ(node->GetName(), "PanelShop");
    EXPECT_EQ(w->m_WindowName, "PanelShop");
    ASSERT_EQ(w->m_ListWidgetUnit.size(), 2u);
    EXPECT_EQ(w->m_ListWidgetUnit[1].name, "@Buy");
    EXPECT_TRUE(w->IsTriggerShowEvent);
    EXPECT_EQ(Events(), "show:PanelShop");

    EXPECT_EQ(ui.OpenWindow("PanelShop"), w) << "already open: no second instance";
    EXPECT_EQ(uiRoot->GetChildCount(), 2u);  // TopRoot and the window
    EXPECT_EQ(Events(), "");

    ui.HideWindow("PanelShop");
    EXPECT_FALSE(node->GetActiveSelf());
    EXPECT_FALSE(w->IsTriggerShowEvent);
    EXPECT_EQ(Events(), "hide:PanelShop");
    EXPECT_EQ(ui.OpenWindow("PanelShop"), w);
    EXPECT_TRUE(node->GetActiveSelf());
    EXPECT_EQ(Events(), "") << "reopening raises no show event";

    // Open under the top root too: a second instance there.
    UIWindows* top = ui.OpenWindow("PanelShop", true);
    ASSERT_NE(top, nullptr);
    EXPECT_NE(top, w);
    EXPECT_EQ(top->GetNode()->GetParent(), ui.UITopRoot());
    EXPECT_EQ(Events(), "show:PanelShop");

    engine::Ref<Node> closed(node);
    ui.CloseWindow("PanelShop");
    EXPECT_EQ(node->GetParent(), nullptr) << "detached at once";
    Frames();
    EXPECT_FALSE(closed) << "destroyed by the end of the frame";
    EXPECT_EQ(Events(), "hide:PanelShop");
    UIWindows* fresh = ui.OpenWindow("PanelShop");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(Events(), "show:PanelShop") << "a new instance is shown again";

    // Without the show hook, windows open without a word to the scripts.
    ui.m_ShowWindow = nullptr;
    EXPECT_FALSE(ui.IsInit());
    ui.CloseAllWindow();
    Frames();
    EXPECT_EQ(Events(), "hide:PanelShop hide:PanelShop");
}

TEST_F(WindowsTest, DeactivatingAWindowsParentRaisesItsHide) {
    Node* uiRoot = MakeRoots();
    Template("PanelShop", kShop);
    UIWindows* w = UIManager::Instance().OpenWindow("PanelShop");
    Events();
    uiRoot->SetActive(false);
    EXPECT_EQ(Events(), "hide:PanelShop");
    EXPECT_FALSE(w->IsTriggerShowEvent);
    uiRoot->SetActive(true);
    EXPECT_EQ(Events(), "");
    w->TriggerWindowShowEvent();
    {
        LogCapture log;
        w->TriggerWindowShowEvent();
        EXPECT_TRUE(log.Contains(
            "UIWindows.TriggerWindowShowEvent:Node PanelShop m_WindowName PanelShop 多次触发",
            LogLevel::Error));
    }
    EXPECT_EQ(Events(), "show:PanelShop");
}

TEST_F(WindowsTest, CloseAllEmptiesARootAndKeepsTheTopRoot) {
    Node* uiRoot = MakeRoots();
    for (const char* name : {"A", "B", "C", "D", "E"}) {
        Template(name, std::string(R"({"name": ")") + name + R"("})");
        ASSERT_NE(UIManager::Instance().OpenWindow(name), nullptr);
    }
    Node* bare = Node::Create("NotAWindow", uiRoot);  // closed too: every child is a window
    engine::Ref<Node> bareRef(bare);
    Template("Ping", R"({"name": "Ping"})");
    UIManager::Instance().OpenWindow("Ping", true);
    Events();
    UIManager::Instance().CloseAllWindowInRoot();
    ASSERT_EQ(uiRoot->GetChildCount(), 1u);
    EXPECT_EQ(uiRoot->GetChild(0)->GetName(), "TopRoot");
    EXPECT_EQ(uiRoot->GetChild(0)->GetChildCount(), 1u) << "the top root's windows stay";
    Frames();
    EXPECT_FALSE(bareRef);
    EXPECT_EQ(Events(), "hide:A hide:B hide:C hide:D hide:E");
    UIManager::Instance().CloseAllWindowInTopRoot();
    EXPECT_EQ(UIManager::Instance().UITopRoot()->GetChildCount(), 0u);
}

TEST_F(WindowsTest, HideAndCloseByNameFindWindowsOutsideTheRoots) {
    MakeRoots();
    Node* elsewhere = MakeCanvas("Side", 0);
    Node* loose = Node::Create("PanelLoose", elsewhere);
    loose->AddComponent<UIWindows>()->m_WindowName = "PanelLoose";
    engine::Ref<Node> ref(loose);
    UIManager::Instance().HideWindow("PanelLoose");
    EXPECT_FALSE(loose->GetActiveSelf());
    loose->SetActive(true);
    UIManager::Instance().CloseWindow("PanelLoose");
    Frames();
    EXPECT_FALSE(ref);
    EXPECT_EQ(Events(), "hide:PanelLoose hide:PanelLoose");
}

TEST_F(WindowsTest, BadNamesAndTemplatesGiveClearMessagesAndNoWindow) {
    Node* uiRoot = MakeRoots();
    Template("PanelBad", R"({"name": "PanelBad", "components": [
        {"type": "Slider", "fields": {"maximum": 3}}]})");
    Template("PanelNoType", R"({"name": "PanelNoType", "components": [{"type": "Sliderr"}]})");
    auto& ui = UIManager::Instance();
    struct Case {
        const char* name;
        Strings errors;  // substrings of the errors, in order
    };
    const Case cases[] = {
        {"PanelMissing",
         {"ResourcesManager.GetInstance:abName PanelMissing.template, assetName PanelMissing "
          "加载失败"}},
        {"PanelBad", {"maximum", "ResourcesManager.GetInstance:abName PanelBad.template"}},
        {"PanelNoType", {"Sliderr", "ResourcesManager.GetInstance:abName PanelNoType.template"}},
        {"", {"UIManager.FindChild:查找节点UIRoot的子节点错误,子节点名为空"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(ui.OpenWindow(c.name), nullptr);
        auto errors = log.Messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), c.errors.size()) << log.Dump();
        for (size_t i = 0; i < errors.size(); ++i) EXPECT_THAT(errors[i], HasSubstr(c.errors[i]));
    }
    EXPECT_EQ(uiRoot->GetChildCount(), 1u) << "nothing half-built is left";
    EXPECT_EQ(Events(), "");

    LogCapture log;
    ui.HideWindow("PanelMissing");
    ui.CloseWindow("PanelMissing");
    ui.OpenWindow("PanelShop", static_cast<Node*>(nullptr));
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              (Strings{"UIManager.HideWindow:Hide Window [PanelMissing] Fail",
                       "UIManager.CloseWindow:Close Window [PanelMissing] Fail"}));
    EXPECT_THAT(log.Messages(LogLevel::Error),
                Contains(HasSubstr("UIManager.OpenWindow: no root to open the window PanelShop")));
}

}  // namespace
}  // namespace uitest
