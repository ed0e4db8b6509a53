#pragma once
// Drawing laid-out text into the software raster target.
#include "engine/Math.h"

namespace engine {

class FrameBuffer;
class GlyphAtlas;
struct TextLayout;

// Draws `layout` with its rectangle's top-left corner at `origin` (rounded to
// whole pixels so glyphs stay sharp); `tint` multiplies every glyph's colour
// (a canvas group's alpha). False, drawing nothing, when the layout belongs to
// an older generation of the atlas (lay it out again).
bool DrawText(FrameBuffer& target, const TextLayout& layout, const GlyphAtlas& atlas,
              Vector2 origin, Color tint = Color::white());

}  // namespace engine
