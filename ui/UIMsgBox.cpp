#include "ui/UIMsgBox.h"

#include "engine/World.h"
#include "ui/UIEventListener.h"
#include "ui/UIManager.h"

namespace Custom {

namespace {
void SetText(const engine::Ref<engine::ui::Text>& label, const std::string& text) {
    if (label) label->text = text;
}
void Show(const engine::Ref<engine::Node>& node, bool active) {
    if (node) node->SetActive(active);
}
}  // namespace

void UIMsgBox::Init() {
    engine::Node* panel = GetNode();
    panels::PlaceUnder(panel, UIManager::Instance().UIRoot());
    using engine::ui::Text;
    m_TextTitle = panels::FindWidget<Text>(panel, "Title", ResPath, "Text");
    m_TextContent = panels::FindWidget<Text>(panel, "Content", ResPath, "Text");
    m_BtnOnlyOK = panels::FindNode(panel, "BtnOnlyOK", ResPath);
    m_TextBtnOnlyOK = panels::FindWidget<Text>(panel, "BtnOnlyOKText", ResPath, "Text");
    m_BtnOK = panels::FindNode(panel, "BtnOK", ResPath);
    m_TextBtnOK = panels::FindWidget<Text>(panel, "BtnOKText", ResPath, "Text");
    m_BtnCancel = panels::FindNode(panel, "BtnCancel", ResPath);
    m_TextCancelOK = panels::FindWidget<Text>(panel, "BtnCancelText", ResPath, "Text");
    engine::Ref<UIMsgBox> self(this);
    auto bind = [&](const engine::Ref<engine::Node>& button, void (UIMsgBox::*handler)()) {
        if (!button) return;
        UIEventListener::Get(button.Get())->mOnClick = [self, handler] {
            if (self) (self.Get()->*handler)();
        };
        button->SetActive(false);
    };
    bind(m_BtnOnlyOK, &UIMsgBox::OnClickOnlyOK);
    bind(m_BtnOK, &UIMsgBox::OnClickOK);
    bind(m_BtnCancel, &UIMsgBox::OnClickCancel);
}

void UIMsgBox::Shown(const std::string& title, const std::string& text, bool autoHide) {
    ++m_Revision;
    GetNode()->SetActive(true);
    SetText(m_TextTitle, title);
    SetText(m_TextContent, text);
    m_IsHideWhenClick = autoHide;
}

void UIMsgBox::ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                                  std::function<void(bool)> clickAction,
                                  bool isAutoHideWhenClickBtn) {
    ShowMsgBoxOKCancel(title, text, panels::Word(LanguageConfig::confirm),
                       panels::Word(LanguageConfig::cancel), std::move(clickAction),
                       isAutoHideWhenClickBtn);
}

void UIMsgBox::ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                                  const std::string& okBtn, const std::string& cancelBtn,
                                  std::function<void(bool)> clickAction,
                                  bool isAutoHideWhenClickBtn) {
    Shown(title, text, isAutoHideWhenClickBtn);
    Show(m_BtnOK, true);
    Show(m_BtnCancel, true);
    SetText(m_TextBtnOK, okBtn);
    SetText(m_TextCancelOK, cancelBtn);
    m_ClickOKCancelAction = std::move(clickAction);
}

void UIMsgBox::ShowMsgBoxOK(const std::string& title, const std::string& text,
                            const std::string& okBtn, std::function<void()> okAction,
                            bool isAutoHideWhenClickBtn) {
    Shown(title, text, isAutoHideWhenClickBtn);
    Show(m_BtnOnlyOK, true);
    SetText(m_TextBtnOnlyOK, okBtn);
    m_ClickOnlyOKAction = std::move(okAction);
}

void UIMsgBox::HideMsgBox() {
    DestroyPanel();
}

// A click closes an auto-hiding box before its callback runs, so a box the
// callback shows in turn is a fresh one and stays up.
void UIMsgBox::OnClickOnlyOK() {
    ++m_Revision;
    auto action = m_ClickOnlyOKAction;
    if (m_IsHideWhenClick) HideMsgBox();
    if (action) action();
}

void UIMsgBox::OnClickOK() {
    ++m_Revision;
    auto action = m_ClickOKCancelAction;
    if (m_IsHideWhenClick) HideMsgBox();
    if (action) action(true);
}

void UIMsgBox::OnClickCancel() {
    ++m_Revision;
    auto action = m_ClickOKCancelAction;
    if (m_IsHideWhenClick) HideMsgBox();
    if (action) action(false);
}

void UIMsgBox::OnDisable() {
    m_ClickOKCancelAction = nullptr;
    m_ClickOnlyOKAction = nullptr;
    m_IsHideWhenClick = false;
    if (IsDestroying()) return;  // torn down with its buttons
    Show(m_BtnOnlyOK, false);
    Show(m_BtnOK, false);
    Show(m_BtnCancel, false);
}

void UIMsgBox::Reflect(engine::TypeBuilder<UIMsgBox>& t) {
    t.Name("UIMsgBox", "Custom").Base<engine::Component>();
}

}  // namespace Custom
