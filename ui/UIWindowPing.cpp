/*
 * Places the ping read-out under the top root, or under the plain UI root when there is none, and
 * writes each ping it is given into the label with a colour for its range.
 */
#include "ui/UIWindowPing.h"

#include "engine/Format.h"
#include "ui/UIManager.h"

namespace Custom {

void UIWindowPing::Init() {
    engine::Node* panel = GetNode();
    engine::Node* root = UIManager::Instance().UITopRoot();
    if (!root) {
        engine::Debug::LogWarning(
            "UIWindowPing: the UI root has no TopRoot; the ping shows under the UI root");
        root = UIManager::Instance().UIRoot();
    }
    panels::PlaceUnder(panel, root);
    m_TextPing = panels::FindWidget<engine::ui::Text>(panel, "PingText", ResPath, "Text");
    // Empty until the first ping arrives.
    if (m_TextPing) m_TextPing->text.clear();
}

void UIWindowPing::ShowPing(int64_t ping) {
    if (!m_TextPing) return;
    m_TextPing->text = engine::Format("Ping:{0}ms", ping);
    // Both limits are inclusive: 1000 is green, 1001 and 2000 are yellow, 2001 is red.
    if (ping <= 1000)
        m_TextPing->color = engine::Color{0, 1, 0, 1};
    else if (ping <= 2000)
        m_TextPing->color = engine::Color{1, 0.92156863f, 0.015686275f, 1};
    else
        m_TextPing->color = engine::Color{1, 0, 0, 1};
}

void UIWindowPing::Reflect(engine::TypeBuilder<UIWindowPing>& t) {
    t.Name("UIWindowPing", "Custom").Base<engine::Component>();
}

}  // namespace Custom
