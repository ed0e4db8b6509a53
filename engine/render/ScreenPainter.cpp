#include "engine/render/ScreenPainter.h"

#include "engine/Screen.h"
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
    m_Painters.Raise(target);
    while (target.ClipDepth() > 0) target.PopClip();  // a painter left a clip behind
}

bool ScreenPainter::Capture(const std::string& path, std::string& error) {
    const Screen& screen = Screen::Instance();
    FrameBuffer frame(screen.width, screen.height);
    Paint(frame);
    return frame.WriteFile(path, error);
}

}  // namespace engine
