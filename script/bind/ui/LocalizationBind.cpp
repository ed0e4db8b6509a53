// Lua exposure of the language table, the language file, the localization
// manager and localized labels. Texts that a language lacks come back as nil.
#include "script/BindSupport.h"
#include "ui/LanguageConfig.h"
#include "ui/LocalizationConfig.h"
#include "ui/LocalizationManager.h"
#include "ui/LocalizationText.h"

namespace brio::lua {

void BindLocalization() {
    using Custom::LocalizationConfig;
    Binder<LocalizationConfig> c;
    c.Name("LocalizationConfig", "Custom")
        .Method("GetFile", &LocalizationConfig::GetFile)
        .Method("GetName", &LocalizationConfig::GetName)
        .Method("GetFont", &LocalizationConfig::GetFont)
        .Method("GetIDByLanguage", &LocalizationConfig::GetIDByLanguage)
        .Method("GetCount", &LocalizationConfig::GetCount);

    using Custom::LanguageConfig;
    Binder<LanguageConfig> l;
    l.Name("LanguageConfig", "Custom")
        .Method("GetText", &LanguageConfig::GetText)
        .StaticProperty("WordConfirm", &LanguageConfig::WordConfirm)
        .StaticProperty("WordCancel", &LanguageConfig::WordCancel)
        .StaticProperty("WordUpdate", &LanguageConfig::WordUpdate)
        .StaticFieldOf("confirm", [] { return LanguageConfig::confirm; })
        .StaticFieldOf("cancel", [] { return LanguageConfig::cancel; })
        .StaticFieldOf("update", [] { return LanguageConfig::update; });

    using Custom::LocalizationManager;
    using Custom::LocalizationText;
    Binder<LocalizationManager> m;
    m.Name("LocalizationManager", "Custom").Base<engine::Component>();
    BindSingletonComponent(m);
    m.Field("m_currentLanguageID", &LocalizationManager::m_currentLanguageID)
        .Property("m_localizationTextList",
                  [](const LocalizationManager& manager) {
                      std::vector<LocalizationText*> live;
                      for (const auto& t : manager.m_localizationTextList)
                          if (t) live.push_back(t.Get());
                      return live;
                  })
        .Method("GetCount", &LocalizationManager::GetCount)
        .Method("SetLanguage", &LocalizationManager::SetLanguage)
        .Method("GetLanguageIDByEnum", &LocalizationManager::GetLanguageIDByEnum)
        .Method("AddText", &LocalizationManager::AddText)
        .Method("RemoveText", &LocalizationManager::RemoveText)
        .Method("UpdateAll", &LocalizationManager::UpdateAll);

    Binder<LocalizationText> t;
    t.Name("LocalizationText", "Custom")
        .Base<engine::Component>()
        .Method("Apply", &LocalizationText::Apply);
}

}  // namespace brio::lua
