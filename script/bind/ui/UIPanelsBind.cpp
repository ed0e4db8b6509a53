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
    b.Method("Existing", &T::Existing);
}

void BindMsgBox() {
    using Custom::UIMsgBox;
    Binder<UIMsgBox> b;
    b.Name("UIMsgBox", "Custom").Base<engine::Component>();
    BindSingletonNode(b);
    Exists(b);
    using Answer = std::function<void(bool)>;
    b.Method("ShowMsgBoxOKCancel",
             Overload<const S&, const S&, Answer, bool>(&UIMsgBox::ShowMsgBoxOKCancel))
        .Method("ShowMsgBoxOKCancel",
                Overload<const S&, const S&, const S&, const S&, Answer, bool>(
                    &UIMsgBox::ShowMsgBoxOKCancel))
        .Method("ShowMsgBoxOK", &UIMsgBox::ShowMsgBoxOK)
        .Method("HideMsgBox", &UIMsgBox::HideMsgBox)
        .Method("OnClickOnlyOK", &UIMsgBox::OnClickOnlyOK)
        .Method("OnClickOK", &UIMsgBox::OnClickOK)
        .Method("OnClickCancel", &UIMsgBox::OnClickCancel)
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
    b.Method("ShowText", &UIFloatingMsgBox::ShowText)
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
    b.Method("ShowDownloadTips", &UIWindowUpdate::ShowDownloadTips)
        .Method("ShowVerifyTips", &UIWindowUpdate::ShowVerifyTips)
        .Method("ShowUnZipTips", &UIWindowUpdate::ShowUnZipTips)
        .Method("Close", &UIWindowUpdate::Close)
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
    b.Method("ShowText", &P::ShowText)
        .Method("UpdateProgress", Overload<float>(&P::UpdateProgress))
        .Method("UpdateProgress", Overload<float, const S&>(&P::UpdateProgress))
        .Method("Close", &P::Close)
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
    b.Method("ShowPing", &UIWindowPing::ShowPing);
    b.Property("m_TextPing", [](const UIWindowPing& p) { return p.m_TextPing.Get(); });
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
