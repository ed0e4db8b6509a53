#pragma once
// How the UI model gets onto the screen. Graphics::BuildDrawList walks the
// canvases in drawing order (layer sort order, then hierarchy order; a node's
// graphic before its children) and has every visible graphic emit its
// primitives (Graphic::Emit) into a draw list, in the clip of the masks above
// it and the alpha of its canvas groups. The list is backend-neutral: the UI
// includes no renderer, and renderers know no widget.
//
// The UI's coordinates are screen pixels with the origin at the bottom-left,
// y up (the same as pointer positions); the list's are y down from the top.
#include <memory>
#include <vector>

#include "engine/Math.h"
#include "engine/draw/Renderer.h"

namespace engine {
class DrawList;
class Node;
}  // namespace engine

namespace engine::ui {

class Graphic;

// A graphic that emitted primitives: the list's commands [first, end) are its.
struct DrawnGraphic {
    const Graphic* graphic = nullptr;
    Node* node = nullptr;
    size_t first = 0, end = 0;
};

class Graphics {
public:
    // The renderer reads go through (a NullRenderer until another is installed).
    static Renderer& Current();
    // Null puts a fresh null renderer back.
    static void Install(std::shared_ptr<Renderer> renderer);
    // Puts the UI on the screen: installs `renderer` for reads, adds the UI's
    // primitives to every frame of engine::ScreenDraw (once; again after the
    // screen's sources were reset), and measures labels with the fonts'
    // metrics (FontTextMeasure).
    static void Show(std::shared_ptr<Renderer> renderer);

    // Adds the current UI's primitives to `out`, in drawing order (brings the
    // layout up to date); `drawn`, when given, gets which graphic emitted which.
    static void BuildDrawList(DrawList& out, std::vector<DrawnGraphic>* drawn = nullptr);
    // Builds the UI's list and hands it to the renderer, at the screen's size.
    static void RenderFrame();
};

// A screen rectangle in a top-left-origin space of height `screenHeight`.
inline Rect FlipY(const Rect& r, float screenHeight) {
    return {r.x, screenHeight - r.y - r.height, r.width, r.height};
}

}  // namespace engine::ui
