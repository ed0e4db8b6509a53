#pragma once

namespace Custom {
// Registers the localization types so tables, scenes and templates can name them.
void RegisterLocalizationTypes();
}  // namespace Custom
