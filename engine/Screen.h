#pragma once
// The screen: its size in pixels (the window's drawable size, or the
// off-screen size when headless) and the drawing of one frame into a software
// target. The UI layer reads the size and listens to `resized`; renderers add
// painters, which draw in the order they were added. Main thread only.
#include <functional>
#include <string>

#include "engine/Event.h"
#include "engine/Math.h"

namespace engine {

class FrameBuffer;

class Screen {
public:
    static Screen& Instance();

    int width = 1280;
    int height = 720;
    float dpi = 96;
    bool fullScreen = false;
    // The colour each frame starts from.
    Color background = Color::black();

    // New size (at least 1 x 1); raises `resized` when it changed.
    void SetResolution(int w, int h);
    Event<int, int> resized;

    int AddPainter(std::function<void(FrameBuffer&)> painter) {
        return m_Painters.Add(std::move(painter));
    }
    void RemovePainter(int id) { m_Painters.Remove(id); }
    // Draws the frame into `target`, sized to the screen first: the
    // background, then every painter.
    void Paint(FrameBuffer& target);
    // Draws the frame off-screen and writes it as PNG (JPEG for ".jpg").
    // False with `error` set.
    bool Capture(const std::string& path, std::string& error);

    // Back to defaults (tests).
    void Reset();

private:
    Event<FrameBuffer&> m_Painters;
};

}  // namespace engine
