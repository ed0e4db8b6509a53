#pragma once
// The table of languages, "Config/LocalizationConfig.xml": one record per
// language, keyed by the language id (0 to the number of records minus 1).
// Each names its display name, its language file, the device language it
// serves (engine::SystemLanguage numbering) and a font for the scripts.
#include <cstdint>
#include <optional>
#include <string>

#include "data/GameData.h"
#include "engine/Platform.h"

namespace Custom {

class LocalizationConfig : public GameData<LocalizationConfig> {
public:
    static inline std::string fileName = "Config/LocalizationConfig.xml";

    std::string name;
    std::string file;  // table path of the language file
    // A record without this field serves only an unknown device language.
    int32_t LanguageEnumID = static_cast<int32_t>(engine::SystemLanguage::Unknown);
    std::string Font;  // read by the scripts

    // The language's file / display name; "*", with an error logged, without a record.
    static std::string GetFile(int32_t id);
    static std::string GetName(int32_t id);
    // The language's font; none, with an error logged, without a record.
    static std::optional<std::string> GetFont(int32_t id);
    // The id of the first record (in table order) serving `language`, or -1.
    static int32_t GetIDByLanguage(int32_t language);
    // The number of records; 0 while the table cannot be loaded.
    static int32_t GetCount();

    static void Reflect(engine::TypeBuilder<LocalizationConfig>& t);
};

}  // namespace Custom
