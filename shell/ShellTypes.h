#pragma once

namespace Custom {
// Registers the shell's component types so scenes and templates can name them.
void RegisterShellTypes();
}  // namespace Custom
