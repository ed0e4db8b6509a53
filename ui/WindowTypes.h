#pragma once
// Registers the window layer's types (the window manager, windows, panels and
// pointer listeners) so scenes and templates can name them.
namespace Custom {
void RegisterWindowTypes();
}  // namespace Custom
