#include "update/UpdatePanels.h"

#include <utility>

#include "data/NumberParser.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Settings.h"
#include "shell/ScriptThread.h"

namespace Custom {

namespace {

std::shared_ptr<UpdatePanels>& Installed() {
    static std::shared_ptr<UpdatePanels> panels;
    return panels;
}

bool AnswerOk() {
    std::string answer = engine::Settings::Instance().GetOr("update.Answer", "ok");
    return answer != "cancel";
}

int RetryLimit() {
    auto text = engine::Settings::Instance().Get("update.Retries");
    if (!text) return 3;
    return NumberParser::TryParseDecimal<int>(*text).value_or(3);
}

}  // namespace

UpdatePanels& UpdatePanels::Instance() {
    auto& panels = Installed();
    if (!panels) panels = std::make_shared<LogUpdatePanels>();
    return *panels;
}

void UpdatePanels::Set(std::shared_ptr<UpdatePanels> panels) {
    Installed() = std::move(panels);
}

std::optional<std::string> LogUpdatePanels::BuiltInText(int id) {
    switch (id) {
        case 0:
            return "OK";
        case 1:
            return "Cancel";
        case 2:
            return "Update";
        case 3:
            return "A new version of the app is out; install it to go on.";
        case 4:
            return "Download {0:F2} MB of new content over the mobile network?";
        case 5:
            return "A package could not be downloaded.";
        case 6:
            return "A downloaded package is damaged.";
        case 7:
            return "Downloading package {1} of {0}";
        case 8:
            return "Unpacking";
        case 9:
            return "Checking for updates";
        case 10:
            return "Verifying";
        case 12:
            return "No network is reachable.";
        case 13:
            return "Retry";
        case 14:
            return "Quit";
        case 15:
            return "Not enough free space for the update: {0:F1} MB needed, {1:F1} MB free.";
        default:
            return std::nullopt;
    }
}

bool LogUpdatePanels::AnswersPrompts() {
    return engine::Settings::Instance().GetOr("update.Answer", "ok") != "wait";
}

bool LogUpdatePanels::NextAnswer() {
    bool ok = AnswerOk() && m_RetriesInARow < RetryLimit();
    ++m_RetriesInARow;
    return ok;
}

std::optional<std::string> LogUpdatePanels::GetText(int id) {
    return BuiltInText(id);
}

void LogUpdatePanels::OpenUpdateWindow() {
    engine::Debug::Log("UIWindowUpdate: open");
}

void LogUpdatePanels::CloseUpdateWindow() {
    engine::Debug::Log("UIWindowUpdate: close");
}

void LogUpdatePanels::ShowDownloadTips(int totalCount, int current, const std::string& resName) {
    engine::Debug::LogFormat("UIWindowUpdate: package {0} of {1}: {2}", current, totalCount,
                             resName);
}

void LogUpdatePanels::ShowVerifyTips() {
    engine::Debug::Log("UIWindowUpdate: verifying");
}

void LogUpdatePanels::ShowUnZipTips() {
    ResetRetries();
    engine::Debug::Log("UIWindowUpdate: unpacking");
}

void LogUpdatePanels::ShowMsgBoxOK(const std::string& title, const std::string& text,
                                   const std::string& okBtn, std::function<void()> okAction, bool) {
    engine::Debug::LogFormat("UIMsgBox: [{0}] {1} ({2}: pressed)", title, text, okBtn);
    if (okAction) ScriptThread::DoActionInNextFrame(std::move(okAction));
}

void LogUpdatePanels::ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                                         const std::string& okBtn, const std::string& cancelBtn,
                                         std::function<void(bool)> clickAction, bool) {
    bool ok = NextAnswer();
    engine::Debug::LogFormat("UIMsgBox: [{0}] {1} ({2} / {3}: {4})", title, text, okBtn, cancelBtn,
                             ok ? okBtn : cancelBtn);
    if (clickAction)
        ScriptThread::DoActionInNextFrame(
            [clickAction = std::move(clickAction), ok] { clickAction(ok); });
}

void LogUpdatePanels::HideMsgBox() {}

void LogUpdatePanels::ShowFloatingText(const std::string& text) {
    engine::Debug::LogFormat("UIFloatingMsgBox: {0}", text);
}

}  // namespace Custom
