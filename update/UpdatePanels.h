#pragma once
// What the update flow shows and asks, in one place: the update panel
// (UIWindowUpdate), the message box (UIMsgBox), the floating tips
// (UIFloatingMsgBox) and the language texts (LanguageConfig). The flow and the
// boot call only this interface; Set() installs the panels of the UI layer.
//
// Until then the default, LogUpdatePanels, writes every call to the log and
// answers each prompt in the next frame as the settings say:
//   "update.Answer"   "ok" (default) or "cancel" for the network, space and
//                     failure boxes (cancel quits the app); "wait" leaves the
//                     boxes of the real panels (UIUpdatePanels) to the player;
//   "update.Retries"  how many failure boxes in a row are answered with retry
//                     before the answer becomes quit (default 3).
// The one-button box (the full-package prompt) has its button pressed once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Custom {

class UpdatePanels {
public:
    virtual ~UpdatePanels() = default;

    // The installed panels; the default ones until Set is called.
    static UpdatePanels& Instance();
    // Installs `panels`; null goes back to the default.
    static void Set(std::shared_ptr<UpdatePanels> panels);

    // LanguageConfig.GetText(id): the text in the current language; none when missing.
    virtual std::optional<std::string> GetText(int id) = 0;

    // UIManager.Instance.OpenWindow("PanelUpdate").
    virtual void OpenUpdateWindow() = 0;
    // UIWindowUpdate.Close(): closes the update panel when it exists.
    virtual void CloseUpdateWindow() = 0;
    // UIWindowUpdate.Instance.ShowDownloadTips(totalCount, current, resName, ...):
    // package `current` (from 1) of `totalCount`.
    virtual void ShowDownloadTips(int totalCount, int current, const std::string& resName) = 0;
    // Each frame of a download: `bytes` of `size` (0 when unknown) of the package so far.
    virtual void ShowDownloadProgress(uint64_t /*bytes*/, uint64_t /*size*/) {}
    // UIWindowUpdate.Instance.ShowVerifyTips() / ShowUnZipTips().
    virtual void ShowVerifyTips() = 0;
    virtual void ShowUnZipTips() = 0;

    // UIMsgBox.Instance.ShowMsgBoxOK(title, text, okBtn, okAction, isAutoHideWhenClickBtn).
    virtual void ShowMsgBoxOK(const std::string& title, const std::string& text,
                              const std::string& okBtn, std::function<void()> okAction,
                              bool isAutoHideWhenClickBtn) = 0;
    // UIMsgBox.Instance.ShowMsgBoxOKCancel(title, text, okBtn, cancelBtn, clickAction,
    // isAutoHideWhenClickBtn): clickAction(true) for OK, (false) for cancel.
    virtual void ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                                    const std::string& okBtn, const std::string& cancelBtn,
                                    std::function<void(bool)> clickAction,
                                    bool isAutoHideWhenClickBtn) = 0;
    // UIMsgBox.Instance.HideMsgBox().
    virtual void HideMsgBox() = 0;
    // UIFloatingMsgBox.Instance.ShowText(text).
    virtual void ShowFloatingText(const std::string& text) = 0;
};

// The stand-in until the UI layer's panels are installed: log lines and
// answers from the settings (see above).
class LogUpdatePanels : public UpdatePanels {
public:
    std::optional<std::string> GetText(int id) override;
    void OpenUpdateWindow() override;
    void CloseUpdateWindow() override;
    void ShowDownloadTips(int totalCount, int current, const std::string& resName) override;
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

    // English texts of the update flow's ids, for hosts without language files.
    static std::optional<std::string> BuiltInText(int id);
    // Whether the host answers the prompts itself ("update.Answer" is not "wait").
    static bool AnswersPrompts();

protected:
    // The answer to the next OK-Cancel box: retry / go on, until
    // "update.Retries" boxes in a row were answered so.
    bool NextAnswer();
    void ResetRetries() { m_RetriesInARow = 0; }

private:
    int m_RetriesInARow = 0;
};

}  // namespace Custom
