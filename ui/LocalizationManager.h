#pragma once
// Holds the current language: switches the language file, remembers the choice
// under "Localization" in the local store and re-applies every registered
// localized label (LocalizationText). A component singleton; the boot chain
// adds it to the boot node and chooses the language at start. Main thread only.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Object.h"
#include "engine/Platform.h"
#include "engine/TypeRegistry.h"
#include "shell/Singleton.h"

namespace Custom {

class LocalizationText;

class LocalizationManager : public SingletonComponent<LocalizationManager> {
public:
    // The local store's key of the chosen language id (decimal).
    static constexpr std::string_view StoreKey = "Localization";

    // -1 until a language is set; changes only through SetLanguage.
    int32_t m_currentLanguageID = -1;
    // Registered labels, in registration order.
    std::vector<engine::Ref<LocalizationText>> m_localizationTextList;

    // The number of languages in the table.
    int32_t GetCount() const;
    // Switches to `languageID`: loads its language file, re-applies every label
    // and stores the id. The current id does nothing; an id outside the table
    // is refused with a warning. A language file that cannot be read keeps the
    // current language (and its texts), with an error, and stores nothing.
    void SetLanguage(int32_t languageID);
    // Reads the current language's file again and re-applies every label (the
    // file changed). A file that cannot be read keeps the texts, with an
    // error. False without a language or on that error.
    bool ReloadLanguage();
    // The language id serving a device language (Chinese as ChineseSimplified);
    // 0 when no language serves it.
    int32_t GetLanguageIDByEnum(engine::SystemLanguage language) const;

    // Registers / unregisters a localized label; a label registers once.
    void AddText(LocalizationText* text);
    void RemoveText(LocalizationText* text);
    // Re-applies every registered label.
    void UpdateAll();

    // The registered manager's current language id; -1 without one (never creates one).
    static int32_t CurrentLanguageID();

    static void Reflect(engine::TypeBuilder<LocalizationManager>& t);
};

}  // namespace Custom
