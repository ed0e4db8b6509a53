// Lua exposure of the standard panels (Custom.UIMsgBox, UIFloatingMsgBox,
// UIWindowUpdate, UIWindowFirstLoading, UIWindowPing): each a panel singleton
// with Instance, ResPath and LoadNodeByResources.
#include "script/BindSupport.h"
#include "ui/UIFloatingMsgBox.h"
#include "ui/UIMsgBox.h"
#include "ui/UIWindowFirstLoading.h"
#include "ui/UIWindowPing.h"
#include "ui/UIWindowUpdate.h"

namespace brio::lua {

using S = std::string;

namespace {

template <typename T>
void Exists(Binder<T>& b) {
    b.Method("Existing", [] { return T::Existing(); });
}

void BindMsgBox() {
    using Custom::UIMsgBox;
    Binder<UIMsgBox> b;
    b.Name("UIMsgBox", "Custom").Base<engine::Component>();
    BindSingletonNode(b);
    Exists(b);
    b.MethodOf("ShowMsgBoxOKCancel",
               [](UIMsgBox& m, S title, S text, std::function<void(bool)> action, bool autoHide) {
                   m.ShowMsgBoxOKCancel(title, text, std::move(action), autoHide);
               })
        .MethodOf("ShowMsgBoxOKCancel",
                  [](UIMsgBox& m, S title, S text, S ok, S cancel, std::function<void(bool)> action,
                     bool autoHide) {
                      m.ShowMsgBoxOKCancel(title, text, ok, cancel, std::move(action), autoHide);
                  })
        .MethodOf(
            "ShowMsgBoxOK",
            [](UIMsgBox& m, S title, S text, S ok, std::function<void()> action, bool autoHide) {
                m.ShowMsgBoxOK(title, text, ok, std::move(action), autoHide);
            })
        .MethodOf("HideMsgBox", [](UIMsgBox& m) { m.HideMsgBox(); })
        .MethodOf("OnClickOnlyOK", [](UIMsgBox& m) { m.OnClickOnlyOK(); })
        .MethodOf("OnClickOK", [](UIMsgBox& m) { m.OnClickOK(); })
        .MethodOf("OnClickCancel", [](UIMsgBox& m) { m.OnClickCancel(); })
        .Property("m_TextTitle", [](const UIMsgBox& m) { return m.m_TextTitle.Get(); })
        .Property("m_TextContent", [](const UIMsgBox& m) { return m.m_TextContent.Get(); })
        .Property("m_BtnOnlyOK", [](const UIMsgBox& m) { return m.m_BtnOnlyOK.Get(); })
        .Property("m_TextBtnOnlyOK", [](const UIMsgBox& m) { return m.m_TextBtnOnlyOK.Get(); })
        .Property("m_BtnOK", [](const UIMsgBox& m) { return m.m_BtnOK.Get(); })
        .Property("m_TextBtnOK", [](const UIMsgBox& m) { return m.m_TextBtnOK.Get(); })
        .Property("m_BtnCancel", [](const UIMsgBox& m) { return m.m_BtnCancel.Get(); })
        .Property("m_TextCancelOK", [](const UIMsgBox& m) { return m.m_TextCancelOK.Get(); })
        .Property("m_IsHideWhenClick", [](const UIMsgBox& m) { return m.m_IsHideWhenClick; })
        .Property("m_IsDestroy", [](const UIMsgBox& m) { return m.m_IsDestroy; });
}

void BindFloating() {
    using Custom::UIFloatingMsgBox;
    Binder<UIFloatingMsgBox> b;
    b.Name("UIFloatingMsgBox", "Custom").Base<engine::Component>();
    BindSingletonNode(b);
    Exists(b);
    b.MethodOf("ShowText", [](UIFloatingMsgBox& m, S data) { m.ShowText(data); })
        .Property("mLeftCoolTime", [](const UIFloatingMsgBox& m) { return m.mLeftCoolTime; })
        .StaticProperty("mCoolTimeInterval", [] { return UIFloatingMsgBox::mCoolTimeInterval; })
        .Property("QueuedCount",
                  [](const UIFloatingMsgBox& m) { return static_cast<int>(m.mQueueData.size()); })
        .Property("FreeLabelCount",
                  [](const UIFloatingMsgBox& m) { return static_cast<int>(m.mQueueLabel.size()); });
}

void BindUpdatePanel() {
    using Custom::UIWindowUpdate;
    Binder<UIWindowUpdate> b;
    b.Name("UIWindowUpdate", "Custom").Base<engine::Component>();
    BindSingletonNode(b);
    Exists(b);
    b.MethodOf("ShowDownloadTips",
               [](UIWindowUpdate& u, int32_t total, int32_t current, S resName,
                  std::shared_ptr<engine::WebRequest> request) {
                   u.ShowDownloadTips(total, current, resName, std::move(request));
               })
        .MethodOf("ShowVerifyTips", [](UIWindowUpdate& u) { u.ShowVerifyTips(); })
        .MethodOf("ShowUnZipTips", [](UIWindowUpdate& u) { u.ShowUnZipTips(); })
        .Method("Close", [] { UIWindowUpdate::Close(); })
        .Property("m_Text", [](const UIWindowUpdate& u) { return u.m_Text.Get(); })
        .Property("m_Slider", [](const UIWindowUpdate& u) { return u.m_Slider.Get(); })
        .Property("m_TotalCount", [](const UIWindowUpdate& u) { return u.m_TotalCount; })
        .Property("m_Current", [](const UIWindowUpdate& u) { return u.m_Current; });
}

void BindFirstLoading() {
    using Custom::UIWindowFirstLoading;
    using P = UIWindowFirstLoading;
    Binder<UIWindowFirstLoading> b;
    b.Name("UIWindowFirstLoading", "Custom").Base<engine::Component>();
    BindSingletonNode(b);
    Exists(b);
    b.MethodOf("ShowText", [](P& p, S text) { p.ShowText(text); })
        .MethodOf("UpdateProgress", [](P& p, float progress) { p.UpdateProgress(progress); })
        .MethodOf("UpdateProgress",
                  [](P& p, float progress, S text) { p.UpdateProgress(progress, text); })
        .Method("Close", [] { P::Close(); })
        .Property("m_Text", [](const P& p) { return p.m_Text.Get(); })
        .Property("m_Slider", [](const P& p) { return p.m_Slider.Get(); })
        .StaticFieldOf("StartProgressValue", [] { return P::StartProgressValue; })
        .StaticFieldOf("InitResProgressValue", [] { return P::InitResProgressValue; })
        .StaticFieldOf("FinishResProgressValue", [] { return P::FinishResProgressValue; })
        .StaticFieldOf("FinishLuaProgressValue", [] { return P::FinishLuaProgressValue; })
        .StaticFieldOf("FullProgressValue", [] { return P::FullProgressValue; });
}

void BindPing() {
    using Custom::UIWindowPing;
    Binder<UIWindowPing> b;
    b.Name("UIWindowPing", "Custom").Base<engine::Component>();
    BindSingletonNode(b);
    Exists(b);
    b.MethodOf("ShowPing", [](UIWindowPing& p, int64_t ping) {
         p.ShowPing(ping);
     }).Property("m_TextPing", [](const UIWindowPing& p) { return p.m_TextPing.Get(); });
}

}  // namespace

void BindUIPanels() {
    BindMsgBox();
    BindFloating();
    BindUpdatePanel();
    BindFirstLoading();
    BindPing();
}

}  // namespace brio::lua
