#include "ui/LocalizationManager.h"

#include <algorithm>
#include <string>

#include "data/LocalData.h"
#include "engine/Debug.h"
#include "engine/RelativePath.h"
#include "ui/LanguageConfig.h"
#include "ui/LocalizationConfig.h"
#include "ui/LocalizationText.h"

namespace Custom {

int32_t LocalizationManager::GetCount() const {
    return LocalizationConfig::GetCount();
}

void LocalizationManager::SetLanguage(int32_t languageID) {
    if (languageID == m_currentLanguageID) return;
    const int32_t count = GetCount();
    if (count == 0) {
        engine::Debug::LogWarningFormat(
            "LocalizationManager.SetLanguage:the language table \"{0}\" has no languages; the "
            "language stays {1}",
            LocalizationConfig::fileName, m_currentLanguageID);
        return;
    }
    if (languageID < 0 || languageID >= count) {
        engine::Debug::LogWarningFormat(
            "LocalizationManager.SetLanguage:language {0} is not in the language table "
            "(languages 0 to {1}); the language stays {2}",
            languageID, count - 1, m_currentLanguageID);
        return;
    }
    const std::string file = LocalizationConfig::GetFile(languageID);
    std::shared_ptr<LanguageConfig::DataMap> texts;
    // The table names a file inside the cache and the package.
    if (engine::IsRelativeNameInside(file))
        texts = LanguageConfig::GetDataMap(file);
    else
        engine::Debug::LogErrorFormat(
            "LocalizationManager.SetLanguage:the language file \"{0}\" of language {1} lies "
            "outside the package",
            file, languageID);
    if (!texts) {
        engine::Debug::LogErrorFormat(
            "LocalizationManager.SetLanguage:the language file \"{0}\" of language {1} cannot "
            "be read; the language stays {2}",
            file, languageID, m_currentLanguageID);
        return;
    }
    m_currentLanguageID = languageID;
    LanguageConfig::fileName = file;
    LanguageConfig::SetDataMap(std::move(texts));
    UpdateAll();
    LocalData::Instance().SetValue(std::string(StoreKey), std::to_string(languageID), true);
}

bool LocalizationManager::ReloadLanguage() {
    if (m_currentLanguageID < 0) return false;
    auto texts = LanguageConfig::GetDataMap(LanguageConfig::fileName);
    if (!texts) {
        engine::Debug::LogErrorFormat(
            "LocalizationManager.ReloadLanguage:the language file \"{0}\" cannot be read; the "
            "texts stay as they were",
            LanguageConfig::fileName);
        return false;
    }
    LanguageConfig::SetDataMap(std::move(texts));
    UpdateAll();
    return true;
}

int32_t LocalizationManager::GetLanguageIDByEnum(engine::SystemLanguage language) const {
    if (language == engine::SystemLanguage::Chinese)
        language = engine::SystemLanguage::ChineseSimplified;
    const int32_t id = LocalizationConfig::GetIDByLanguage(static_cast<int32_t>(language));
    return id == -1 ? 0 : id;
}

void LocalizationManager::AddText(LocalizationText* text) {
    if (!text) return;
    for (const auto& t : m_localizationTextList)
        if (t.Get() == text) return;
    m_localizationTextList.emplace_back(text);
}

void LocalizationManager::RemoveText(LocalizationText* text) {
    std::erase_if(m_localizationTextList,
                  [text](const engine::Ref<LocalizationText>& t) { return !t || t.Get() == text; });
}

void LocalizationManager::UpdateAll() {
    std::erase_if(m_localizationTextList,
                  [](const engine::Ref<LocalizationText>& t) { return !t; });
    // A label's change may show or hide nodes, which registers or unregisters
    // labels: walk a copy.
    const auto labels = m_localizationTextList;
    for (const auto& label : labels)
        if (label) label->Apply();
}

int32_t LocalizationManager::CurrentLanguageID() {
    return HasInstance() ? m_Instance->m_currentLanguageID : -1;
}

void LocalizationManager::Reflect(engine::TypeBuilder<LocalizationManager>& t) {
    t.Name("LocalizationManager", "Custom").Base<engine::Component>();
}

}  // namespace Custom
