#pragma once
// The shell's message box: a title, a message and either one button (OK
// mode) or two (OK-Cancel mode), from the template "UI/PanelMsgBox" under the
// UI root. A click calls the stored callback; with auto-hide the box is then
// closed, which destroys the panel (the next Instance builds a fresh one).
// Whenever the panel becomes inactive its callbacks are cleared and its
// buttons hidden. Nodes: "Title", "Content", "BtnOnlyOK" ("BtnOnlyOKText"),
// "BtnOK" ("BtnOKText"), "BtnCancel" ("BtnCancelText").
#include <cstdint>
#include <functional>
#include <string>

#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "ui/PanelSupport.h"

namespace Custom {

class UIMsgBox : public StandardPanel<UIMsgBox> {
public:
    static constexpr const char* ResPath = "UI/PanelMsgBox";

    engine::Ref<engine::ui::Text> m_TextTitle;
    engine::Ref<engine::ui::Text> m_TextContent;
    engine::Ref<engine::Node> m_BtnOnlyOK;
    engine::Ref<engine::ui::Text> m_TextBtnOnlyOK;
    engine::Ref<engine::Node> m_BtnOK;
    engine::Ref<engine::ui::Text> m_TextBtnOK;
    engine::Ref<engine::Node> m_BtnCancel;
    engine::Ref<engine::ui::Text> m_TextCancelOK;
    std::function<void(bool)> m_ClickOKCancelAction;
    std::function<void()> m_ClickOnlyOKAction;
    bool m_IsHideWhenClick = false;
    const bool m_IsDestroy = true;

    // OK-Cancel mode with the captions of language ids 0 and 1 / the given ones.
    void ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                            std::function<void(bool)> clickAction, bool isAutoHideWhenClickBtn);
    void ShowMsgBoxOKCancel(const std::string& title, const std::string& text,
                            const std::string& okBtn, const std::string& cancelBtn,
                            std::function<void(bool)> clickAction, bool isAutoHideWhenClickBtn);
    void ShowMsgBoxOK(const std::string& title, const std::string& text, const std::string& okBtn,
                      std::function<void()> okAction, bool isAutoHideWhenClickBtn);
    // Closes the box: the panel is destroyed.
    void HideMsgBox();

    // The buttons' click handlers (what a click on each runs).
    void OnClickOnlyOK();
    void OnClickOK();
    void OnClickCancel();
    // Changes with every showing and every click: whoever answers for the
    // player tells whether the box is still the one it was asked.
    int64_t Revision() const { return m_Revision; }

    void Init() override;
    void OnDisable() override;

    static void Reflect(engine::TypeBuilder<UIMsgBox>& t);

private:
    void Shown(const std::string& title, const std::string& text, bool autoHide);
    int64_t m_Revision = 0;
};

}  // namespace Custom
