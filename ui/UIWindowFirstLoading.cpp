/*
 * Binds the first loading panel's bar and tip when the panel is set up, then lets callers move
 * them. Either widget reference may be empty, so each use checks it first and the other widget
 * keeps working.
 */
#include "ui/UIWindowFirstLoading.h"

#include <cmath>

#include "ui/UIManager.h"

namespace Custom {

void UIWindowFirstLoading::Init() {
    engine::Node* panel = GetNode();
    panels::PlaceUnder(panel, UIManager::Instance().UIRoot());
    // Without a parent there is no sibling order to change.
    if (panel->GetParent()) panel->SetAsFirstSibling();
    m_Slider = panels::FindWidget<engine::ui::Slider>(panel, "Slider", ResPath, "Slider");
    m_Text = panels::FindWidget<engine::ui::Text>(panel, "Tips", ResPath, "Text");
    if (m_Slider) m_Slider->SetValue(0);
    if (m_Text) m_Text->text = panels::Word(9);
}

void UIWindowFirstLoading::ShowText(const std::string& text) {
    if (m_Text) m_Text->text = text;
}

// The log value is rounded to four decimals: 0.2f widens to about 0.200000003, times 1e4 rounds to
// 2000, and dividing gives 0.2.
void UIWindowFirstLoading::UpdateProgress(float progress) {
    // Shown as given ("0.2"), not as the float's binary value.
    engine::Debug::LogFormat("UIWindowFirstLoading.UpdateProgress: {0}",
                             std::round(static_cast<double>(progress) * 1e4) / 1e4);
    if (m_Slider) m_Slider->SetValue(progress);
}

void UIWindowFirstLoading::UpdateProgress(float progress, const std::string& text) {
    UpdateProgress(progress);
    ShowText(text);
}

void UIWindowFirstLoading::Close() {
    if (UIWindowFirstLoading* panel = Existing()) panel->DestroyPanel();
}

void UIWindowFirstLoading::Reflect(engine::TypeBuilder<UIWindowFirstLoading>& t) {
    t.Name("UIWindowFirstLoading", "Custom").Base<engine::Component>();
}

}  // namespace Custom
