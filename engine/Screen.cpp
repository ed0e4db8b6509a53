#include "engine/Screen.h"

#include <algorithm>

#include "engine/render/FrameBuffer.h"

namespace engine {

Screen& Screen::Instance() {
    static Screen screen;
    return screen;
}

void Screen::SetResolution(int w, int h) {
    w = std::max(1, w);
    h = std::max(1, h);
    if (w == width && h == height) return;
    width = w;
    height = h;
    resized.Raise(w, h);
}

void Screen::Paint(FrameBuffer& target) {
    if (target.Width() != width || target.Height() != height) target.Resize(width, height);
    while (target.ClipDepth() > 0) target.PopClip();
    target.Clear(background);
    m_Painters.Raise(target);
    while (target.ClipDepth() > 0) target.PopClip();  // a painter left a clip behind
}

bool Screen::Capture(const std::string& path, std::string& error) {
    FrameBuffer frame(width, height);
    Paint(frame);
    return frame.WriteFile(path, error);
}

void Screen::Reset() {
    width = 1280;
    height = 720;
    dpi = 96;
    fullScreen = false;
    background = Color::black();
    resized.Clear();
    m_Painters.Clear();
}

}  // namespace engine
