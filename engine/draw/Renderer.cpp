#include "engine/draw/Renderer.h"

#include <algorithm>

#include "engine/Screen.h"
#include "engine/draw/DrawList.h"

namespace engine {

Image BlankImage(int width, int height) {
    Image img;
    img.width = std::max(width, 0);
    img.height = std::max(height, 0);
    img.rgba.assign(size_t(img.width) * size_t(img.height) * 4, '\0');
    return img;
}

void NullRenderer::Render(const DrawList& list, int width, int height) {
    ++frames;
    lastCommandCount = list.Commands().size();
    m_Width = width;
    m_Height = height;
}

Image NullRenderer::ReadPixels() {
    int w = m_Width > 0 ? m_Width : Screen::Instance().width;
    int h = m_Height > 0 ? m_Height : Screen::Instance().height;
    return BlankImage(w, h);
}

Image NullRenderer::RenderCamera(Node*, int width, int height) {
    return BlankImage(width, height);
}

}  // namespace engine
