#pragma once
// Registers the item list and its pool, the tab group and the frame
// animation, so that templates and scripts can name them. Safe to call more
// than once.
namespace Custom {

void RegisterUIComponentTypes();

}  // namespace Custom
