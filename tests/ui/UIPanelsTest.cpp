// The standard panels over the templates and language files the demo package
// ships: the message box's modes and clicks, the floating tips' pacing, the
// update and first loading panels, the ping colours.
#include <filesystem>

#include "engine/WebRequest.h"
#include "engine/tween/UITweener.h"
#include "support/WindowsTest.h"
#include "ui/LocalizationManager.h"
#include "ui/UIFloatingMsgBox.h"
#include "ui/UIMsgBox.h"
#include "ui/UIWindowFirstLoading.h"
#include "ui/UIWindowPing.h"
#include "ui/UIWindowUpdate.h"

namespace uitest {
namespace {

namespace fs = std::filesystem;
using Custom::UIFloatingMsgBox;
using Custom::UIMsgBox;
using Custom::UIWindowFirstLoading;
using Custom::UIWindowPing;
using Custom::UIWindowUpdate;
using engine::LogCapture;
using engine::LogLevel;

// Builds the shipped panels from their templates and checks their texts, buttons, sliders and
// colours as calls, clicks and simulated time act on them. SetUp prepares the demo panels and the
// two roots and selects language 0, which the expected texts rely on. Each panel is reached
// through its class: Instance builds it when there is none, Existing only looks, and closing or
// hiding lets go of it so that a later Instance starts afresh. Time runs at 60 frames a second, so
// Frames(60) is one second.
class PanelsTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        UseDemoPanels();
        uiRoot = MakeRoots();
        Custom::LocalizationManager::Instance()->SetLanguage(0);  // English
    }
    // The canvas point at the centre of a node.
    static Vector2 At(Node* n) {
        // Takes the screen centre, {640, 360}, off the node's own centre: a rect at x = 600 with a
        // width of 80 gives 0.
        Rect r = engine::ui::Layout::ScreenRect(n);
        return {r.x + r.width / 2 - 640, r.y + r.height / 2 - 360};
    }
    // Asks for the state in the hierarchy, so a button under a hidden parent counts as hidden, and
    // so does a reference to no node.
    static bool Shown(const engine::Ref<Node>& n) { return n && n->GetActiveInHierarchy(); }

    Node* uiRoot = nullptr;
};

TEST_F(PanelsTest, MessageBoxModesClicksAndAFreshBoxEachTime) {
    UIMsgBox* box = UIMsgBox::Instance();
    ASSERT_TRUE(box->m_BtnOK && box->m_BtnCancel && box->m_BtnOnlyOK && box->m_TextTitle);
    EXPECT_EQ(box->GetNode()->GetParent(), uiRoot);
    EXPECT_FALSE(Shown(box->m_BtnOK) || Shown(box->m_BtnCancel) || Shown(box->m_BtnOnlyOK));

    std::vector<bool> answers;
    // This overload takes no button labels, so they come from the language file. The last argument
    // makes the box hide itself after a click.
    box->ShowMsgBoxOKCancel(
        "Update", "Download now?", [&](bool ok) { answers.push_back(ok); }, true);
    EXPECT_EQ(box->m_TextTitle->text, "Update");
    EXPECT_EQ(box->m_TextContent->text, "Download now?");
    EXPECT_EQ(box->m_TextBtnOK->text, "OK") << "language id 0";
    EXPECT_EQ(box->m_TextCancelOK->text, "Cancel") << "language id 1";
    EXPECT_TRUE(Shown(box->m_BtnOK) && Shown(box->m_BtnCancel));
    EXPECT_FALSE(Shown(box->m_BtnOnlyOK));
    Frames();
    engine::Ref<UIMsgBox> first(box);
    Click(At(box->m_BtnCancel.Get()));
    EXPECT_EQ(answers, std::vector<bool>{false});
    // Instance already builds the next box here, the one used further down. The old one is
    // destroyed only later, so the two pointers can still be compared.
    EXPECT_NE(UIMsgBox::Instance(), first.Get()) << "forgotten at once";
    Frames();
    EXPECT_FALSE(first) << "destroyed";

    // Shown again: built afresh; the OK mode on top of OK-Cancel shows all three.
    box = UIMsgBox::Instance();
    box->ShowMsgBoxOKCancel(
        "T", "M", "Yes", "No", [&](bool ok) { answers.push_back(ok); }, false);
    int okOnly = 0;
    // The second call does not reset the first: each mode keeps its own buttons, label and
    // callback, which is why the two clicks below reach different callbacks.
    box->ShowMsgBoxOK(
        "T", "M2", "Fine", [&] { ++okOnly; }, false);
    EXPECT_TRUE(Shown(box->m_BtnOK) && Shown(box->m_BtnCancel) && Shown(box->m_BtnOnlyOK));
    EXPECT_EQ(box->m_TextBtnOK->text, "Yes");
    EXPECT_EQ(box->m_TextBtnOnlyOK->text, "Fine");
    Frames();
    Click(At(box->m_BtnOnlyOK.Get()));
    Frames(30);
    Click(At(box->m_BtnOK.Get()));
    EXPECT_EQ(okOnly, 1);
    // The false is from the first box's Cancel, the true from this click on OK.
    EXPECT_EQ(answers, (std::vector<bool>{false, true}));
    EXPECT_EQ(UIMsgBox::Instance(), box) << "without auto-hide the box stays";

    // Hiding resets it: callbacks cleared, buttons hidden; the next showing is fresh.
    box->HideMsgBox();
    box = UIMsgBox::Instance();
    EXPECT_FALSE(Shown(box->m_BtnOK));
    // Called directly, as the hidden button cannot be clicked. The answers must stay at two, which
    // shows that the old callback did not carry over.
    box->OnClickOK();  // no callback stored: nothing happens
    EXPECT_EQ(answers.size(), 2u);
}

TEST_F(PanelsTest, ABoxShownByAClickCallbackStaysUp) {
    UIMsgBox* box = UIMsgBox::Instance();
    bool retried = false;
    box->ShowMsgBoxOKCancel(
        "Failed", "Retry?",
        [&](bool) {
            retried = true;
            // The clicked box has been let go by the time its callback runs, so Instance gives a
            // new one here. Were it still the old one, the automatic hide would take the new
            // message down as well.
            UIMsgBox::Instance()->ShowMsgBoxOK("Failed", "Still failing", "Quit", nullptr, true);
        },
        true);
    box->OnClickOK();
    EXPECT_TRUE(retried);
    Frames();
    // Existing rather than Instance, which would build an empty box and hide a failure.
    UIMsgBox* again = UIMsgBox::Existing();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, box);
    EXPECT_EQ(again->m_TextContent->text, "Still failing");
    EXPECT_TRUE(Shown(again->m_BtnOnlyOK));
}

TEST_F(PanelsTest, TipsStartOneSecondApartOnFreeLabels) {
    UIFloatingMsgBox* tips = UIFloatingMsgBox::Instance();
    ASSERT_EQ(tips->mQueueLabel.size(), 3u) << "the template's three tip labels";
    // Copied because labels leave mQueueLabel while they show a tip. Tips take labels from the
    // front, so shown lists them in the order of the calls.
    std::vector<engine::Ref<engine::ui::Text>> labels(tips->mQueueLabel.begin(),
                                                      tips->mQueueLabel.end());
    auto shown = [&] {
        std::string s;
        for (auto& l : labels)
            if (l->GetNode()->GetActiveSelf()) s += (s.empty() ? "" : ",") + l->text;
        return s;
    };
    tips->ShowText("a");
    tips->ShowText("b");
    tips->ShowText("c");
    EXPECT_EQ(shown(), "a") << "the first at once";
    // 55 frames are 0.92 s, just short of the second tip's turn; the 10 that follow make it 1.08
    // s.
    Frames(55);
    EXPECT_EQ(shown(), "a");
    Frames(10);
    EXPECT_EQ(shown(), "a,b") << "the second about a second later";
    Frames(60);
    EXPECT_EQ(shown(), "a,b,c");
    Frames(200);
    EXPECT_EQ(shown(), "") << "each goes when its position tween finishes";
    EXPECT_EQ(tips->mQueueLabel.size(), 3u) << "and its label is free again";
}

TEST_F(PanelsTest, ATipWithoutAFreeLabelWaitsForALaterCall) {
    UIFloatingMsgBox* tips = UIFloatingMsgBox::Instance();
    // The queue keeps the dead reference until its turn comes, hence the null check in the loop
    // below.
    engine::DestroyImmediate(tips->mQueueLabel.back()->GetNode());  // two slots left
    for (auto& l : tips->mQueueLabel)
        if (l) l->GetNode()->GetComponent<engine::tween::TweenPosition>()->duration = 2.5f;
    tips->ShowText("a");
    tips->ShowText("b");
    // a starts at 0 s and b at 1 s. At 2 s c finds just the dead slot, which is dropped, and goes
    // on waiting, because a's label returns only at 2.5 s.
    tips->ShowText("c");
    Frames(240);  // 4 s: both slots came back (2.5 s and 3.5 s), but nothing asked again
    EXPECT_EQ(tips->mQueueData.size(), 1u);
    EXPECT_EQ(tips->mQueueLabel.size(), 2u);
    // This call starts the queue again: c, the oldest, takes one of the two free labels, and d
    // follows after another second.
    tips->ShowText("d");
    EXPECT_EQ(tips->mQueueData.size(), 1u) << "c shows now; d waits for the cool-down";
    EXPECT_EQ(tips->mQueueLabel.size(), 1u);
    Frames(65);
    EXPECT_EQ(tips->mQueueData.size(), 0u);
}

TEST_F(PanelsTest, UpdatePanelFollowsTheDownload) {
    UIWindowUpdate* panel = UIWindowUpdate::Instance();
    ASSERT_TRUE(panel->m_Text && panel->m_Slider);
    EXPECT_EQ(panel->m_Text->text, "Loading, please wait...");
    root.Write("data/package.zip", std::string(4096, 'x'));
    auto request = engine::WebRequest::Get("file://" + root.Str() + "/data/package.zip");
    // The request is finished before the panel sees it, so its progress is 1 from the start and a
    // single frame is enough to move the slider.
    request->Wait();
    // The total comes first, then the current number: 3 and 2 read as 2 of 3.
    panel->ShowDownloadTips(3, 2, "levels.zip", request);
    EXPECT_EQ(panel->m_Text->text, "Downloading update 2 of 3...");
    EXPECT_EQ(panel->m_Slider->value, 0);
    Frames();
    EXPECT_EQ(panel->m_Slider->value, 1) << "the request's progress";
    panel->ShowVerifyTips();
    EXPECT_EQ(panel->m_Text->text, "Verifying files...");
    // A value the finished request would never give; if the panel still followed it, the next
    // frame would put the slider back to 1.
    panel->m_Slider->SetValue(0.3f);
    Frames();
    EXPECT_FLOAT_EQ(panel->m_Slider->value, 0.3f) << "no longer following the request";
    panel->ShowUnZipTips();
    EXPECT_EQ(panel->m_Text->text, "Unpacking the update (this uses no data)...");

    engine::Ref<UIWindowUpdate> ref(panel);
    UIWindowUpdate::Close();
    Frames();
    EXPECT_FALSE(ref);
    UIWindowUpdate::Close();  // none there: nothing
    EXPECT_EQ(UIWindowUpdate::Existing(), nullptr);
}

TEST_F(PanelsTest, FirstLoadingPanelLiesBeneathTheWindows) {
    Template("PanelShop", R"({"name": "PanelShop"})");
    UIManager::Instance().OpenWindow("PanelShop");
    UIWindowFirstLoading* panel = UIWindowFirstLoading::Instance();
    // TopRoot and PanelShop were there first, so the panel has to move itself to the front.
    // Siblings are drawn in order, which puts the first beneath the others.
    EXPECT_EQ(uiRoot->GetChild(0), panel->GetNode()) << "the first child";
    EXPECT_EQ(panel->m_Text->text, "Loading, please wait...");
    LogCapture log;
    panel->UpdateProgress(0.2f);
    EXPECT_FLOAT_EQ(panel->m_Slider->value, 0.2f);
    auto* fill = panel->GetNode()->Find("Slider/Fill")->GetComponent<engine::ui::Image>();
    EXPECT_FLOAT_EQ(fill->fillAmount, 0.2f) << "the bar is a filled image";
    // The slider stops at 1, while the info line keeps the value as passed, 1.5.
    panel->UpdateProgress(1.5f, "Almost");
    EXPECT_EQ(panel->m_Slider->value, 1);
    EXPECT_EQ(panel->m_Text->text, "Almost");
    EXPECT_EQ(log.Messages(LogLevel::Info), (Strings{"UIWindowFirstLoading.UpdateProgress: 0.2",
                                                     "UIWindowFirstLoading.UpdateProgress: 1.5"}));
    EXPECT_EQ(log.Count("", LogLevel::Warning), 1u) << "out of range: clamped with a warning";
    UIWindowFirstLoading::Close();
    EXPECT_EQ(UIWindowFirstLoading::Existing(), nullptr);
}

TEST_F(PanelsTest, PingColoursByThreshold) {
    UIWindowPing* ping = UIWindowPing::Instance();
    EXPECT_EQ(ping->GetNode()->GetParent(), UIManager::Instance().UITopRoot());
    ASSERT_TRUE(ping->m_TextPing);
    EXPECT_EQ(ping->m_TextPing->text, "");
    // The yellow is 235/255 green and 4/255 blue, not the plain mix of red and green.
    const engine::Color green{0, 1, 0, 1}, yellow{1, 0.92156863f, 0.015686275f, 1}, red{1, 0, 0, 1};
    struct Case {
        int64_t ms;
        const char* text;
        engine::Color color;
    };
    // Both limits belong to the lower colour: 1000 is still green and 2000 still yellow. A
    // negative time counts as green and is printed as it is.
    for (const Case& c : {Case{0, "Ping:0ms", green}, Case{1000, "Ping:1000ms", green},
                          Case{1001, "Ping:1001ms", yellow}, Case{2000, "Ping:2000ms", yellow},
                          Case{2001, "Ping:2001ms", red}, Case{-5, "Ping:-5ms", green}}) {
        ping->ShowPing(c.ms);
        EXPECT_EQ(ping->m_TextPing->text, c.text);
        EXPECT_EQ(ping->m_TextPing->color, c.color) << c.ms;
    }
}

TEST_F(PanelsTest, APanelWithoutItsTemplateOrNodesStillAnswers) {
    // Removed before the first Instance call, which is when the template is read.
    fs::remove(root.Path() / "pkg/Resources/UI/PanelPing.json");
    LogCapture log;
    UIWindowPing* ping = UIWindowPing::Instance();
    // The panel object exists even without its template, but its text does not; ShowPing must cope
    // with that.
    ping->ShowPing(5);
    EXPECT_THAT(
        log.Messages(LogLevel::Error),
        ::testing::Contains(::testing::HasSubstr("UIWindowPing: no template at \"UI/PanelPing\"")));
    EXPECT_THAT(log.Messages(LogLevel::Warning),
                ::testing::Contains("UI/PanelPing: the panel has no node \"PingText\""));
}

}  // namespace
}  // namespace uitest
