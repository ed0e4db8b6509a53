#pragma once
// The UI drawn in software into the raster target: the renderer behind
// engine::ui::Renderer on the desktop, the off-screen target and screenshots.
// Images draw simple, sliced, tiled and filled (linear and radial) from their
// sprite's part of the texture, tinted with their colour; raw images draw
// their texture coordinates; labels go through the text engine (its glyph
// atlas, alignment, wrapping, overflow and line spacing); a focused input
// field's label shows its selection and caret. Masks clip, canvas groups fade.
// A texture that cannot be drawn (gone, or its pixels do not match its size)
// shows the magenta checker of TextureCache.
//
// It draws when the screen paints (Install adds it to the ScreenPainter), so
// the window, `--screenshot`, `Host.Screenshot` and the read-backs all show
// the same frame. Main thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/FrameBuffer.h"
#include "engine/ui/Renderer.h"

namespace engine {

class TextEngine;

class SoftwareRenderer : public ui::Renderer {
public:
    // Draws text with `text` (the process's text engine when null).
    explicit SoftwareRenderer(TextEngine* text = nullptr);
    ~SoftwareRenderer() override;

    // Installs a renderer as the UI's, the text measure with the fonts' real
    // metrics, and a painter of the screen that draws the UI. Again: the
    // renderer already installed.
    static std::shared_ptr<SoftwareRenderer> Install();

    // Draws the current UI into `target` (the painter's body).
    void Paint(FrameBuffer& target);

    // A frame begun outside Paint draws into the renderer's own target.
    void BeginFrame(int width, int height) override;
    void Draw(const ui::DrawItem& item) override;
    void EndFrame() override;
    // What the screen shows now: the frame painted off-screen.
    Image ReadPixels() override;
    // What `camera` shows (the screen's canvases), drawn at width x height.
    // Blank for no camera or a size outside 1..16384.
    Image RenderCamera(Node* camera, int width, int height) override;

    // The target of frames begun outside Paint.
    const FrameBuffer& OwnTarget() const { return m_Own; }

    struct Stats {
        size_t items = 0;           // draw items of the frame
        size_t textureChanges = 0;  // items that sample another texture than the one before
        size_t glyphs = 0;
        size_t placeholders = 0;  // images drawn as the missing-image checker
    };
    const Stats& LastFrame() const { return m_Last; }

private:
    void DrawImage(const ui::DrawItem& item, const Rect& dst);
    void DrawText(const ui::DrawItem& item, const Rect& dst);
    void DrawPlaceholder(const Rect& dst, const Color& tint);
    const Texture* m_LastTexture = nullptr;

    TextEngine* m_Text;
    FrameBuffer* m_Target = nullptr;
    FrameBuffer m_Own;
    bool m_InPaint = false;
    int m_Height = 0;
    Stats m_Stats, m_Last;
    std::vector<Vertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
    struct Scratch;
    std::unique_ptr<Scratch> m_Scratch;
};

}  // namespace engine
