#include "ui/LocalizationText.h"

#include "engine/Node.h"
#include "engine/ui/Graphic.h"
#include "ui/LanguageConfig.h"
#include "ui/LocalizationManager.h"

namespace Custom {

LocalizationText::Content LocalizationText::Resolve() const {
    Content content;
    content.text = LanguageConfig::GetText(LocalizationID);
    const int32_t language = LocalizationManager::CurrentLanguageID();
    if (language >= 0 && static_cast<size_t>(language) < m_FontMap.size() &&
        !m_FontMap[language].empty())
        content.font = m_FontMap[language];
    else if (!m_DefaultFont.empty())
        content.font = m_DefaultFont;
    return content;
}

void LocalizationText::Apply() {
    ApplyToLabel(Resolve());
}

void LocalizationText::ApplyToLabel(const Content& content) {
    auto* label = GetNode() ? GetNode()->GetComponent<engine::ui::Text>() : nullptr;
    if (!label) return;
    if (content.text) label->text = *content.text;
    if (content.font) label->font = *content.font;
}

void LocalizationText::OnEnable() {
    Apply();
    LocalizationManager::Instance()->AddText(this);
}

void LocalizationText::OnDisable() {
    if (LocalizationManager::HasInstance()) LocalizationManager::Instance()->RemoveText(this);
}

void LocalizationText::Reflect(engine::TypeBuilder<LocalizationText>& t) {
    t.Name("LocalizationText", "Custom")
        .Base<engine::Component>()
        .Field("LocalizationID", &LocalizationText::LocalizationID)
        .Field("m_FontMap", &LocalizationText::m_FontMap)
        .Field("m_DefaultFont", &LocalizationText::m_DefaultFont);
}

}  // namespace Custom
