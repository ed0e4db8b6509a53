#pragma once
// Where the parts of an image go: sliced borders, tiles, linear and radial
// fills. Rectangles are draw-list pixels (y down); texture coordinates are
// 0..1 with v down, the part of the texture the image shows.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Math.h"
#include "engine/draw/DrawList.h"
#include "engine/ui/UIEnums.h"

namespace engine::ui {

struct ImagePart {
    Rect dst;
    Rect uv;
    int column = 0, row = 0;  // sliced: 0..2 from the left, 0..2 from the top
};

// The nine parts of a sliced image. `border` (left, bottom, right, top) is in
// target pixels, `uvBorder` in texture coordinates; borders wider or taller
// than `dst` shrink in proportion. Empty parts are left out, the centre unless
// `fillCenter`.
void SliceImage(const Rect& dst, const Rect& uv, Vector4 border, Vector4 uvBorder, bool fillCenter,
                std::vector<ImagePart>& out);

// `dst` covered with copies of `uv`, each `tile` pixels, from its bottom-left
// corner; the last column and row show the part of a tile that fits. False
// (nothing added) when more than `maxTiles` would be needed.
bool TileImage(const Rect& dst, const Rect& uv, Vector2 tile, size_t maxTiles,
               std::vector<ImagePart>& out);

// A horizontal or vertical fill: the share `amount` (0..1) of the image from
// its origin side (horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top).
ImagePart FillLinear(const Rect& dst, const Rect& uv, bool vertical, int origin, float amount);

// A radial fill (90, 180 or 360 degrees about a corner, an edge's middle or
// the centre; the origins as FillMethod's note numbers them) as a fan of
// triangles in `color`, appended to `vertices` and `indices`.
void FillRadial(const Rect& dst, const Rect& uv, FillMethod method, int origin, float amount,
                bool clockwise, Color color, std::vector<Vertex>& vertices,
                std::vector<uint32_t>& indices);

}  // namespace engine::ui
