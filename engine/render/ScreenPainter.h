#pragma once
// A frame of engine::Screen drawn in software: sized to the screen, its
// background, then the screen's draw list (engine::ScreenDraw: the UI, then
// the overlays). The window shows these frames by default; screenshots and
// read-backs always write them. Main thread only.
#include <string>

#include "engine/draw/DrawList.h"
#include "engine/render/SoftwareRenderer.h"

namespace engine {

class FrameBuffer;

class ScreenPainter {
public:
    static ScreenPainter& Instance();

    // Draws the frame into `target`, sized to the screen first. Asked for
    // while a frame is being drawn, it draws the background alone.
    void Paint(FrameBuffer& target);
    // Draws the frame off-screen and writes it as PNG (JPEG for ".jpg").
    // False with `error` set.
    bool Capture(const std::string& path, std::string& error);

    // What draws the frames (its figures are the last frame's).
    const SoftwareRenderer& Renderer() const { return m_Renderer; }
    // The last frame's list.
    const DrawList& LastList() const { return m_List; }

private:
    SoftwareRenderer m_Renderer;
    DrawList m_List;
    bool m_Painting = false;
};

}  // namespace engine
