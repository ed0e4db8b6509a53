#pragma once
// The update flow's panels on screen: the update window ("PanelUpdate",
// UIWindowUpdate), the message box (UIMsgBox), the floating tips
// (UIFloatingMsgBox) and the texts of the current language (LanguageConfig).
// Each call is also logged as LogUpdatePanels logs it. The host answers the
// boxes for the player in the next frame, as "update.Answer" says, by
// pressing the box's button; with "wait" the player answers.
#include "update/UpdatePanels.h"

namespace Custom {

class UIUpdatePanels : public LogUpdatePanels {
public:
    std::optional<std::string> GetText(int id) override;
    void OpenUpdateWindow() override;
    void CloseUpdateWindow() override;
    void ShowDownloadTips(int totalCount, int current, const std::string& resName) override;
    // Moves the panel's bar (the update's threads count the bytes).
    void ShowDownloadProgress(uint64_t bytes, uint64_t size) override;
    void ShowVerifyTips() override;
    void ShowUnZipTips() override;
    void ShowMsgBoxOK(const std::string& title, const std::string& text, const std::string& okBtn,
                      std::function<void()> okAction, bool isAutoHideWhenClickBtn) override;
    void ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                            const std::string& okBtn, const std::string& cancelBtn,
                            std::function<void(bool)> clickAction,
                            bool isAutoHideWhenClickBtn) override;
    void HideMsgBox() override;
    void ShowFloatingText(const std::string& text) override;
};

}  // namespace Custom
