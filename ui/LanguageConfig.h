#pragma once
// The current language file: one record per fixed text of the shell, keyed by
// its text id. `fileName` is "Config/Localizations/ChineseSimple.xml" until
// LocalizationManager switches the language, which points it at the chosen
// language's file and reloads the table.
//
// Text ids the shell uses: 0 confirm, 1 cancel, 2 update (title and button),
// 3 full-package prompt, 4 download-size prompt ({0} megabytes), 5 download
// failed, 6 package check failed, 7 download progress ({0} packages, {1} the one
// loading), 8 unpacking, 9 opening tip, 10 verifying, 12 no network, 13 retry,
// 14 quit, 15 no free space ({0} megabytes needed, {1} free).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/GameData.h"

namespace Custom {

class LanguageConfig : public GameData<LanguageConfig> {
public:
    static constexpr std::string_view kDefaultFile = "Config/Localizations/ChineseSimple.xml";
    static inline std::string fileName = std::string(kDefaultFile);

    static constexpr int32_t confirm = 0;
    static constexpr int32_t cancel = 1;
    static constexpr int32_t update = 2;

    std::string text;

    // The text of `id` in the current language; none, with a warning, when the
    // language file lacks it (or could not be loaded).
    static std::optional<std::string> GetText(int32_t id);
    static std::optional<std::string> WordConfirm() { return GetText(confirm); }
    static std::optional<std::string> WordCancel() { return GetText(cancel); }
    static std::optional<std::string> WordUpdate() { return GetText(update); }

    static void Reflect(engine::TypeBuilder<LanguageConfig>& t);
};

}  // namespace Custom
