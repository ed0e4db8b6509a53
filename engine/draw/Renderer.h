#pragma once
// A backend that draws draw lists: the software raster (engine/render), SDL's
// geometry (the window), or none. The UI reads the screen back through the one
// it has installed (Util.Capture, Util.CaptureCamera).
#include <cstddef>
#include <cstdint>

#include "engine/Image.h"

namespace engine {

class DrawList;
class Node;

class Renderer {
public:
    virtual ~Renderer() = default;
    // Draws a frame of width x height pixels: the screen's background, then
    // the list's primitives in order.
    virtual void Render(const DrawList& list, int width, int height) = 0;
    // What the screen shows now (RGBA, rows top to bottom, the screen's size).
    virtual Image ReadPixels() = 0;
    // What the camera node shows, rendered into a width x height image.
    virtual Image RenderCamera(Node* camera, int width, int height) = 0;
};

// Draws nothing. It counts frames and commands, and reads back blank
// (transparent black) frames of the last frame's size (the screen's before one).
class NullRenderer : public Renderer {
public:
    void Render(const DrawList& list, int width, int height) override;
    Image ReadPixels() override;
    Image RenderCamera(Node* camera, int width, int height) override;

    int64_t frames = 0;
    size_t lastCommandCount = 0;

private:
    int m_Width = 0, m_Height = 0;
};

// A blank (transparent black) image of the size (negative sides count as 0).
Image BlankImage(int width, int height);

}  // namespace engine
