#include "update/UIUpdatePanels.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "shell/ScriptThread.h"
#include "ui/LanguageConfig.h"
#include "ui/UIFloatingMsgBox.h"
#include "ui/UIManager.h"
#include "ui/UIMsgBox.h"
#include "ui/UIWindowUpdate.h"
#include "ui/UIWindows.h"

namespace Custom {

namespace {

// Presses a button of the box in the next frame, unless the box was answered,
// shown again or closed meanwhile.
void PressNextFrame(UIMsgBox* box, void (UIMsgBox::*button)()) {
    engine::Ref<UIMsgBox> ref(box);
    const int64_t revision = box->Revision();
    ScriptThread::DoActionInNextFrame([ref, revision, button] {
        if (ref && ref->Revision() == revision && ref->GetNode()->GetActiveInHierarchy())
            (ref.Get()->*button)();
    });
}

}  // namespace

std::optional<std::string> UIUpdatePanels::GetText(int id) {
    return LanguageConfig::GetText(id);
}

void UIUpdatePanels::OpenUpdateWindow() {
    LogUpdatePanels::OpenUpdateWindow();
    // The window is the update panel: a template without the panel's component gets one.
    UIWindows* window = UIManager::Instance().OpenWindow("PanelUpdate");
    if (window && !window->GetNode()->GetComponent<UIWindowUpdate>())
        window->GetNode()->AddComponent<UIWindowUpdate>();
}

void UIUpdatePanels::CloseUpdateWindow() {
    LogUpdatePanels::CloseUpdateWindow();
    UIWindowUpdate::Close();
}

void UIUpdatePanels::ShowDownloadTips(int totalCount, int current, const std::string& resName) {
    LogUpdatePanels::ShowDownloadTips(totalCount, current, resName);
    UIWindowUpdate::Instance()->ShowDownloadTips(totalCount, current, resName, nullptr);
}

void UIUpdatePanels::ShowDownloadProgress(uint64_t bytes, uint64_t size) {
    UIWindowUpdate* panel = UIWindowUpdate::Existing();
    if (!panel || !panel->m_Slider || size == 0) return;
    panel->m_Slider->SetValue(static_cast<float>(std::min(1.0, double(bytes) / double(size))));
}

void UIUpdatePanels::ShowVerifyTips() {
    LogUpdatePanels::ShowVerifyTips();
    UIWindowUpdate::Instance()->ShowVerifyTips();
}

void UIUpdatePanels::ShowUnZipTips() {
    LogUpdatePanels::ShowUnZipTips();
    UIWindowUpdate::Instance()->ShowUnZipTips();
}

void UIUpdatePanels::ShowMsgBoxOK(const std::string& title, const std::string& text,
                                  const std::string& okBtn, std::function<void()> okAction,
                                  bool isAutoHideWhenClickBtn) {
    UIMsgBox* box = UIMsgBox::Instance();
    box->ShowMsgBoxOK(title, text, okBtn, std::move(okAction), isAutoHideWhenClickBtn);
    const bool answer = AnswersPrompts();
    engine::Debug::LogFormat("UIMsgBox: [{0}] {1} ({2}: {3})", title, text, okBtn,
                             answer ? "pressed" : "waiting for the player");
    if (answer) PressNextFrame(box, &UIMsgBox::OnClickOnlyOK);
}

void UIUpdatePanels::ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                                        const std::string& okBtn, const std::string& cancelBtn,
                                        std::function<void(bool)> clickAction,
                                        bool isAutoHideWhenClickBtn) {
    UIMsgBox* box = UIMsgBox::Instance();
    box->ShowMsgBoxOKCancel(title, text, okBtn, cancelBtn, std::move(clickAction),
                            isAutoHideWhenClickBtn);
    if (!AnswersPrompts()) {
        engine::Debug::LogFormat("UIMsgBox: [{0}] {1} ({2} / {3}: waiting for the player)", title,
                                 text, okBtn, cancelBtn);
        return;
    }
    const bool ok = NextAnswer();
    engine::Debug::LogFormat("UIMsgBox: [{0}] {1} ({2} / {3}: {4})", title, text, okBtn, cancelBtn,
                             ok ? okBtn : cancelBtn);
    PressNextFrame(box, ok ? &UIMsgBox::OnClickOK : &UIMsgBox::OnClickCancel);
}

void UIUpdatePanels::HideMsgBox() {
    if (UIMsgBox* box = UIMsgBox::Existing()) box->HideMsgBox();
}

void UIUpdatePanels::ShowFloatingText(const std::string& text) {
    LogUpdatePanels::ShowFloatingText(text);
    UIFloatingMsgBox::Instance()->ShowText(text);
}

}  // namespace Custom
