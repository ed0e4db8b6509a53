/*
 * Shows the state of an update: ShowDownloadTips takes over a request, and Update copies its
 * progress to the bar on each call until the verify or unzip step lets go of it. The panel shares
 * ownership of the request meanwhile.
 */
#include "ui/UIWindowUpdate.h"

#include "engine/Format.h"
#include "ui/UIManager.h"

namespace Custom {

void UIWindowUpdate::Init() {
    engine::Node* panel = GetNode();
    panels::PlaceUnder(panel, UIManager::Instance().UIRoot());
    m_Slider = panels::FindWidget<engine::ui::Slider>(panel, "Slider", ResPath, "Slider");
    m_Text = panels::FindWidget<engine::ui::Text>(panel, "Tips", ResPath, "Text");
    if (m_Slider) m_Slider->SetValue(0);
    if (m_Text) m_Text->text = panels::Word(9);
}

void UIWindowUpdate::ShowDownloadTips(int32_t totalCount, int32_t current, const std::string&,
                                      std::shared_ptr<engine::WebRequest> request) {
    m_TotalCount = totalCount;
    m_Current = current;
    m_Request = std::move(request);
    // The total is the first argument and the current package the second, so {0} in the language
    // text is the count.
    if (m_Text) m_Text->text = engine::Format(panels::Word(7), totalCount, current);
    if (m_Slider) m_Slider->SetValue(0);
}

void UIWindowUpdate::ShowVerifyTips() {
    if (m_Text) m_Text->text = panels::Word(10);
    m_Request.reset();
}

void UIWindowUpdate::ShowUnZipTips() {
    if (m_Text) m_Text->text = panels::Word(8);
    m_Request.reset();
}

void UIWindowUpdate::Close() {
    if (UIWindowUpdate* panel = Existing()) panel->DestroyPanel();
}

void UIWindowUpdate::Update() {
    // After a download error the bar stays where it was.
    if (m_Request && m_Request->Error().empty() && m_Slider)
        m_Slider->SetValue(m_Request->DownloadProgress());
}

void UIWindowUpdate::Reflect(engine::TypeBuilder<UIWindowUpdate>& t) {
    t.Name("UIWindowUpdate", "Custom").Base<engine::Component>();
}

}  // namespace Custom
