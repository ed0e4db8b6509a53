#include "engine/render/ScreenPainter.h"

#include "engine/Screen.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/FrameBuffer.h"

namespace engine {

ScreenPainter& ScreenPainter::Instance() {
    static ScreenPainter painter;
    return painter;
}

void ScreenPainter::Paint(FrameBuffer& target) {
    const Screen& screen = Screen::Instance();
    if (target.Width() != screen.width || target.Height() != screen.height)
        target.Resize(screen.width, screen.height);
    while (target.ClipDepth() > 0) target.PopClip();
    target.Clear(screen.background);
    if (m_Painting) return;
    m_Painting = true;
    struct Done {
        bool& painting;
        ~Done() { painting = false; }
    } done{m_Painting};
    ScreenDraw::Instance().Build(m_List);
    m_Renderer.Draw(m_List, target);
}

bool ScreenPainter::Capture(const std::string& path, std::string& error) {
    const Screen& screen = Screen::Instance();
    FrameBuffer frame(screen.width, screen.height);
    Paint(frame);
    return frame.WriteFile(path, error);
}

}  // namespace engine
