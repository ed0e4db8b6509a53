#include "ui/LocalizationTypes.h"

#include "engine/TypeRegistry.h"
#include "ui/LanguageConfig.h"
#include "ui/LocalizationConfig.h"
#include "ui/LocalizationManager.h"
#include "ui/LocalizationText.h"

namespace Custom {

void RegisterLocalizationTypes() {
    engine::TypeRegistry::EnsureRegistered<LocalizationConfig>();
    engine::TypeRegistry::EnsureRegistered<LanguageConfig>();
    engine::TypeRegistry::EnsureRegistered<LocalizationManager>();
    engine::TypeRegistry::EnsureRegistered<LocalizationText>();
}

}  // namespace Custom
