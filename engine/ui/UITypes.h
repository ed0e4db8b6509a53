#pragma once
// Registers the UI model's types (widgets, events, records, enums) so that
// templates and scripts can name them, adds the layout properties of nodes
// (anchoredPosition, sizeDelta, ...), and installs the template resolver of
// images by resource path. Safe to call more than once.
namespace engine::ui {

void RegisterUITypes();

}  // namespace engine::ui
