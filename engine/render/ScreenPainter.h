#pragma once
// A frame of engine::Screen drawn in software: sized to the screen, its
// background, then the screen's draw list (engine::ScreenDraw: the UI, then
// the overlays). The window shows these frames by default; screenshots and
// read-backs always write them. Main thread only.
#include <string>
#include <vector>

#include "engine/draw/Damage.h"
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
    // Brings `target` up to the screen's frame drawing only what changed
    // since the last Update of it: the rectangles drawn again (disjoint;
    // empty when nothing visible changed). Another target, a new size or a
    // Paint into this one in between draw all of it. Nothing else may draw
    // into the target meanwhile.
    const std::vector<IntRect>& Update(FrameBuffer& target);
    // The next Update draws all of its target.
    void Invalidate();
    // Draws the frame off-screen and writes it as PNG (JPEG for ".jpg").
    // False with `error` set.
    bool Capture(const std::string& path, std::string& error);

    // What draws the frames (its figures are the last frame's).
    SoftwareRenderer& Renderer() { return m_Renderer; }
    const SoftwareRenderer& Renderer() const { return m_Renderer; }
    // How the last Update's frame differed from the one before.
    const DamageTracker& Damage() const { return m_Damage; }
    // The last frame's list.
    const DrawList& LastList() const { return m_List; }

private:
    // Sizes `target` to the screen.
    void Begin(FrameBuffer& target);

    SoftwareRenderer m_Renderer;
    DrawList m_List;
    DamageTracker m_Damage;
    uint64_t m_Updated = 0;  // the serial of the picture Update keeps up to date
    std::vector<IntRect> m_None;
    bool m_Painting = false;
};

}  // namespace engine
