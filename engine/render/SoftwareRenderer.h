#pragma once
// Draw lists rasterised in software into a FrameBuffer: the reference
// renderer (golden pictures, screenshots, read-backs, the window by default).
// Rectangles fill or sample their part of a texture (bilinear sampling stays
// inside it), triangles are drawn with shared edges once, glyphs are coverage
// drawn 1:1 from the atlas pages; clips and group alphas apply as pushed.
//
// A large area is cut into bands of rows drawn at once by the renderer's
// pool of raster threads (the setting "render.Threads"); every pixel is
// worked out the same way whichever band and thread draws it, so the picture
// is the same bytes for any thread count. Called from one thread at a time
// (the main thread's).
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engine/draw/DrawList.h"
#include "engine/draw/Renderer.h"
#include "engine/render/FrameBuffer.h"

namespace engine {

class RasterPool;

class SoftwareRenderer : public Renderer {
public:
    SoftwareRenderer();
    ~SoftwareRenderer() override;

    // Draws `list` into `target` over what it holds, inside the target's clip.
    void Draw(const DrawList& list, FrameBuffer& target);
    // Draws again only inside `areas` of `target` (each cut to its clip):
    // every area filled with `background`, then the list's primitives that
    // reach into it.
    void Redraw(const DrawList& list, FrameBuffer& target, std::span<const IntRect> areas,
                Color background);

    // A frame drawn into the renderer's own target: cleared to the screen's
    // background, then the list.
    void Render(const DrawList& list, int width, int height) override;
    const FrameBuffer& OwnTarget() const { return m_Own; }
    // What the screen shows now: the frame ScreenPainter paints, off-screen.
    Image ReadPixels() override;
    // What `camera` shows (the screen), drawn at width x height. Blank for no
    // camera or a size outside 1..16384.
    Image RenderCamera(Node* camera, int width, int height) override;

    // The threads that draw a large area, the caller's among them: `threads`
    // (1 to kMaxThreads), or with 0 the setting "render.Threads", which is by
    // default the machine's cores, at most kDefaultMaxThreads.
    void SetThreads(int threads);
    int Threads() const;
    static constexpr int kMaxThreads = 64, kDefaultMaxThreads = 8;

    struct Stats {
        size_t primitives = 0;      // drawing commands of the last list
        size_t textureChanges = 0;  // primitives sampling another texture than the one before
        size_t glyphs = 0;
        size_t bands = 0;  // pieces the areas were cut into
        int threads = 1;   // threads that drew them
    };
    const Stats& LastFrame() const { return m_Last; }

private:
    // A drawing command with the clip and alpha it is drawn in, and the
    // pixels it may change inside that clip.
    struct Item {
        const DrawCommand* command;
        IntRect clip, bounds;
        float alpha;
    };
    // Scratch room of one band's drawing.
    struct alignas(64) Scratch {
        FrameBuffer band;           // the band being drawn (its sampling scratch kept)
        std::vector<Vertex> faded;  // triangles under a group alpha, with it applied
        std::vector<uint32_t> fadedIndices;
    };
    void Prepare(const DrawList& list, const IntRect& base);
    // Draws `areas` of `target` (filled with `background` first when given).
    void Paint(const DrawList& list, FrameBuffer& target, std::span<const IntRect> areas,
               const Color* background);
    // The prepared items reaching into `band` drawn into it.
    void DrawItems(const DrawList& list, FrameBuffer& band, Scratch& scratch) const;

    FrameBuffer m_Own;
    DrawState m_State;
    Stats m_Last;
    std::vector<Item> m_Items;
    std::vector<IntRect> m_Bands;
    std::vector<Scratch> m_Scratch;  // one per thread
    int m_Threads = 0;               // 0: the setting
    std::unique_ptr<RasterPool> m_Pool;
};

}  // namespace engine
