#pragma once
// A frame of engine::Screen drawn in software: sized to the screen, its
// background, then every painter in the order they were added. The window
// shows these frames, screenshots and read-backs write them; renderers and
// overlays add painters. Main thread only.
#include <functional>
#include <string>

#include "engine/Event.h"

namespace engine {

class FrameBuffer;

class ScreenPainter {
public:
    static ScreenPainter& Instance();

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

    // Drops every painter (tests).
    void Reset() { m_Painters.Clear(); }

private:
    Event<FrameBuffer&> m_Painters;
};

}  // namespace engine
