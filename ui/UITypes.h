#pragma once
// Registers the UI layer's types (and the engine's UI types) so scenes and
// templates can name them.
namespace Custom {
void RegisterUITypes();
}  // namespace Custom
