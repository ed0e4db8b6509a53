#include "engine/render/ScreenPainter.h"

#include "engine/Screen.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/render/FrameBuffer.h"

namespace engine {

namespace {

struct Painting {
    bool& painting;
    explicit Painting(bool& p) : painting(p) { painting = true; }
    ~Painting() { painting = false; }
};

}  // namespace

ScreenPainter& ScreenPainter::Instance() {
    static ScreenPainter painter;
    return painter;
}

void ScreenPainter::Begin(FrameBuffer& target) {
    const Screen& screen = Screen::Instance();
    if (target.Width() != screen.width || target.Height() != screen.height)
        target.Resize(screen.width, screen.height);
    while (target.ClipDepth() > 0) target.PopClip();
}

void ScreenPainter::Paint(FrameBuffer& target) {
    if (target.Serial() == m_Updated) Invalidate();
    const Color background = Screen::Instance().background;
    Begin(target);
    if (m_Painting) {
        target.Clear(background);
        return;
    }
    Painting painting(m_Painting);
    ScreenDraw::Instance().Build(m_List);
    const IntRect all{0, 0, target.Width(), target.Height()};
    m_Renderer.Redraw(m_List, target, {&all, 1}, background);
}

const std::vector<IntRect>& ScreenPainter::Update(FrameBuffer& target) {
    const Color background = Screen::Instance().background;
    Begin(target);
    if (target.Serial() != m_Updated) {
        m_Damage.Invalidate();
        m_Updated = target.Serial();
    }
    if (m_Painting) {
        // Asked for from inside a frame: left as it is, drawn whole next time.
        m_Damage.Invalidate();
        return m_None;
    }
    Painting painting(m_Painting);
    ScreenDraw::Instance().Build(m_List);
    const auto& damage = m_Damage.Update(m_List, target.Width(), target.Height(), background);
    if (!damage.empty()) m_Renderer.Redraw(m_List, target, damage, background);
    return damage;
}

void ScreenPainter::Invalidate() {
    m_Damage.Invalidate();
}

bool ScreenPainter::Capture(const std::string& path, std::string& error) {
    const Screen& screen = Screen::Instance();
    FrameBuffer frame(screen.width, screen.height);
    Paint(frame);
    return frame.WriteFile(path, error);
}

}  // namespace engine
