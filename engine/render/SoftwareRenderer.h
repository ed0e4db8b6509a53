#pragma once
// Draw lists rasterised in software into a FrameBuffer: the reference
// renderer (golden pictures, screenshots, read-backs, the window by default).
// Rectangles fill or sample their part of a texture (bilinear sampling stays
// inside it), triangles are drawn with shared edges once, glyphs are coverage
// drawn 1:1 from the atlas pages; clips and group alphas apply as pushed.
// Main thread only.
#include <cstddef>
#include <memory>
#include <vector>

#include "engine/draw/DrawList.h"
#include "engine/draw/Renderer.h"
#include "engine/render/FrameBuffer.h"

namespace engine {

class SoftwareRenderer : public Renderer {
public:
    // Draws `list` into `target` over what it holds, inside the target's clip.
    void Draw(const DrawList& list, FrameBuffer& target);

    // A frame drawn into the renderer's own target: cleared to the screen's
    // background, then the list.
    void Render(const DrawList& list, int width, int height) override;
    const FrameBuffer& OwnTarget() const { return m_Own; }
    // What the screen shows now: the frame ScreenPainter paints, off-screen.
    Image ReadPixels() override;
    // What `camera` shows (the screen), drawn at width x height. Blank for no
    // camera or a size outside 1..16384.
    Image RenderCamera(Node* camera, int width, int height) override;

    struct Stats {
        size_t primitives = 0;      // drawing commands of the last list
        size_t textureChanges = 0;  // primitives sampling another texture than the one before
        size_t glyphs = 0;
    };
    const Stats& LastFrame() const { return m_Last; }

private:
    // The glyphs drawn.
    size_t DrawGlyphs(const DrawList& list, const DrawCommand& c, float alpha, FrameBuffer& target);

    FrameBuffer m_Own;
    DrawState m_State;
    Stats m_Last;
    // Triangles under a group alpha: their vertices with it applied, and their indices.
    std::vector<Vertex> m_Faded;
    std::vector<uint32_t> m_FadedIndices;
};

}  // namespace engine
