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
        .Method("GetFile", [](int32_t id) { return LocalizationConfig::GetFile(id); })
        .Method("GetName", [](int32_t id) { return LocalizationConfig::GetName(id); })
        .Method("GetFont", [](int32_t id) { return LocalizationConfig::GetFont(id); })
        .Method("GetIDByLanguage",
                [](int32_t language) { return LocalizationConfig::GetIDByLanguage(language); })
        .Method("GetCount", [] { return LocalizationConfig::GetCount(); });

    using Custom::LanguageConfig;
    Binder<LanguageConfig> l;
    l.Name("LanguageConfig", "Custom")
        .Method("GetText", [](int32_t id) { return LanguageConfig::GetText(id); })
        .StaticProperty("WordConfirm", [] { return LanguageConfig::WordConfirm(); })
        .StaticProperty("WordCancel", [] { return LanguageConfig::WordCancel(); })
        .StaticProperty("WordUpdate", [] { return LanguageConfig::WordUpdate(); })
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
        .MethodOf("GetCount", [](const LocalizationManager& manager) { return manager.GetCount(); })
        .MethodOf("SetLanguage",
                  [](LocalizationManager& manager, int32_t id) { manager.SetLanguage(id); })
        .MethodOf("GetLanguageIDByEnum",
                  [](const LocalizationManager& manager, engine::SystemLanguage language) {
                      return manager.GetLanguageIDByEnum(language);
                  })
        .MethodOf("AddText", [](LocalizationManager& manager,
                                LocalizationText* text) { manager.AddText(text); })
        .MethodOf("RemoveText", [](LocalizationManager& manager,
                                   LocalizationText* text) { manager.RemoveText(text); })
        .MethodOf("UpdateAll", [](LocalizationManager& manager) { manager.UpdateAll(); });

    Binder<LocalizationText> t;
    t.Name("LocalizationText", "Custom")
        .Base<engine::Component>()
        .MethodOf("Apply", [](LocalizationText& text) { text.Apply(); });
}

}  // namespace brio::lua
