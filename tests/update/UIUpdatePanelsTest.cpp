// The update flow's calls on the real panels: the update window opened and
// closed by name, its tips, the message box answered for the player in the
// next frame (or left to the player with update.Answer "wait"), the tips and
// the texts of the current language.
#include "update/UIUpdatePanels.h"

#include "engine/Settings.h"
#include "support/WindowsTest.h"
#include "ui/LocalizationManager.h"
#include "ui/UIFloatingMsgBox.h"
#include "ui/UIMsgBox.h"
#include "ui/UIWindowUpdate.h"

namespace uitest {
namespace {

using Custom::UIMsgBox;
using Custom::UIWindowUpdate;

class UIUpdatePanelsTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        UseDemoPanels();
        uiRoot = MakeRoots();
        // The texts expected below are those of language 0, so it is chosen here and not left to
        // whatever was set before.
        Custom::LocalizationManager::Instance()->SetLanguage(0);
    }
    void TearDown() override {
        // The settings are one shared instance, so a "wait" left by a test would keep the boxes of
        // later tests from being answered.
        engine::Settings::Instance().Set("update.Answer", "ok");
        WindowsTest::TearDown();
    }
    Custom::UIUpdatePanels panels;
    Node* uiRoot = nullptr;
};

TEST_F(UIUpdatePanelsTest, TheUpdateWindowOpensByNameAndFollowsTheFlow) {
    EXPECT_EQ(panels.GetText(9), "Loading, please wait...");
    EXPECT_EQ(panels.GetText(15),
              "Not enough free space for the update: {0:F1} MB needed, {1:F1} MB free.");
    panels.OpenUpdateWindow();
    EXPECT_EQ(Events(), "show:PanelUpdate");
    UIWindowUpdate* panel = UIWindowUpdate::Existing();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetNode()->GetParent(), uiRoot);
    panels.ShowDownloadTips(2, 1, "levels.zip");
    EXPECT_EQ(panel->m_Text->text, "Downloading update 1 of 2...");
    panels.ShowVerifyTips();
    EXPECT_EQ(panel->m_Text->text, "Verifying files...");
    panels.CloseUpdateWindow();
    Frames();
    EXPECT_EQ(UIWindowUpdate::Existing(), nullptr);
    EXPECT_EQ(Events(), "hide:PanelUpdate");
    panels.CloseUpdateWindow();  // none open: nothing
}

TEST_F(UIUpdatePanelsTest, BoxesAreAnsweredInTheNextFrameUnlessThePlayerIsToAnswer) {
    std::vector<bool> answers;
    panels.ShowMsgBoxOKCancel(
        "Update", "Download?", "OK", "Cancel", [&](bool ok) { answers.push_back(ok); }, true);
    UIMsgBox* box = UIMsgBox::Existing();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->m_TextContent->text, "Download?");
    EXPECT_TRUE(answers.empty()) << "the box is on screen for a frame";
    Frames();
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(UIMsgBox::Existing(), nullptr) << "pressed and closed";

    // Answered by the player first: the host does not press again.
    panels.ShowMsgBoxOK(
        "Update", "Install the new app", "OK", [&] { answers.push_back(true); }, false);
    // Pressed before the frame in which the host would answer. The two frames after it give a
    // second press the chance to show, which would make the count 3 instead of 2.
    UIMsgBox::Existing()->OnClickOnlyOK();
    Frames(2);
    EXPECT_EQ(answers.size(), 2u);
    // This box was shown with false as its last argument, so it is closed here and not by the
    // press.
    panels.HideMsgBox();
    Frames();
    EXPECT_EQ(UIMsgBox::Existing(), nullptr);

    engine::Settings::Instance().Set("update.Answer", "wait");
    panels.ShowMsgBoxOKCancel(
        "Update", "Retry?", "Retry", "Quit", [&](bool ok) { answers.push_back(ok); }, true);
    Frames(5);
    EXPECT_EQ(answers.size(), 2u) << "left to the player";
    box = UIMsgBox::Existing();
    ASSERT_NE(box, nullptr);
    Click([&] {
        engine::Rect r = engine::ui::Layout::ScreenRect(box->m_BtnCancel.Get());
        // Takes the middle of the button and moves the origin to the centre of a 1280 by 720
        // screen: a button at x 700 with width 100 has its middle at 750, which gives 110.
        return Vector2{r.x + r.width / 2 - 640, r.y + r.height / 2 - 360};
    }());
    // Cancel arrives as false, after the true of each of the two earlier boxes.
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false}));
}

TEST_F(UIUpdatePanelsTest, FloatingTipsShowOnThePanel) {
    panels.ShowFloatingText("No network");
    auto* tips = Custom::UIFloatingMsgBox::Existing();
    ASSERT_NE(tips, nullptr);
    // The queue holds the free slots, so showing one tip leaves two of three.
    EXPECT_EQ(tips->mQueueLabel.size(), 2u) << "one of the three slots shows the tip";
}

}  // namespace
}  // namespace uitest
