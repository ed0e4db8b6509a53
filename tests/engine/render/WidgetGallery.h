#pragma once
// A test window with every kind of widget, one card each, laid out by a grid
// that reflows with the screen (four columns landscape, two portrait): images
// simple, sliced, filled and tiled, raw images, Latin and Chinese labels,
// buttons, toggles, sliders, scroll bars, a masked scroll view, input fields
// with caret and selection, an open drop-down, a nested grid, a faded group
// and the missing-image checker. Its art is drawn by code, so the pictures
// depend on nothing but this file.
#include "engine/Node.h"

namespace rendertest {

// Builds the window under a new root canvas (scaled from 1280 x 720) and
// runs a few frames so transitions have settled.
engine::Node* BuildWidgetGallery();

}  // namespace rendertest
