#pragma once

namespace Custom {
// Registers the developer aids' types so scenes and templates can name them.
void RegisterDevAidsTypes();
}  // namespace Custom
