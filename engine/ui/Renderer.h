#pragma once
// What draws the UI model. Each frame, Graphics::RenderFrame walks the
// canvases in drawing order (layer sort order, then hierarchy order; a node's
// graphic before its children) and hands every visible graphic to the
// installed renderer as a DrawItem: everything a backend needs, already in
// screen pixels. The UI model includes no backend: headless runs keep the
// null renderer, the desktop host installs its own.
//
// Coordinates: screen pixels with the origin at the bottom-left, y up (the
// same as pointer positions); a backend with a top-left origin flips y
// (FlipY below). Texture coordinates are normalised with the origin at the
// texture's top-left (rows as Texture::pixels stores them).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Asset.h"
#include "engine/Image.h"
#include "engine/Math.h"
#include "engine/ui/UIEnums.h"

namespace engine {
class Node;
}

namespace engine::ui {

class Graphic;
class Text;

enum class DrawKind { Image, RawImage, Text };

struct DrawItem {
    DrawKind kind = DrawKind::Image;
    const Graphic* graphic = nullptr;  // an Image, RawImage or Text
    Node* node = nullptr;
    int layer = 0;  // the canvas layer's place in drawing order
    Rect rect;      // screen pixels (after preserve-aspect)
    bool clipped = false;
    Rect clip;    // screen pixels: draw only inside it (when clipped)
    Color color;  // the graphic's colour x tint, alpha x group alpha
    float groupAlpha = 1;
    float scale = 1;  // screen pixels per canvas unit here (font sizes, slice borders)

    // Images and raw images.
    Texture* texture = nullptr;  // null: a plain quad of `color`
    const Sprite* sprite = nullptr;
    Rect uv{0, 0, 1, 1};
    ImageType imageType = ImageType::Simple;
    Vector4 border;  // sliced: sprite pixels kept unstretched (left, bottom, right, top)
    bool fillCenter = true;
    FillMethod fillMethod = FillMethod::Radial360;
    float fillAmount = 1;
    int fillOrigin = 0;
    bool fillClockwise = true;

    // Labels: the Text itself carries the text, font, alignment and wrapping.
    const Text* text = nullptr;
    // The label of a focused input field: its caret and selection, in code
    // points of the text shown (selection from min to max of the two).
    bool editing = false;
    int caretPosition = 0;
    int selectionAnchor = 0;
    Color selectionColor;
    float caretBlinkRate = 0;
};

class Renderer {
public:
    virtual ~Renderer() = default;
    // One frame: begin with the screen size, one Draw per item in order, end.
    virtual void BeginFrame(int width, int height) = 0;
    virtual void Draw(const DrawItem& item) = 0;
    virtual void EndFrame() = 0;
    // The last frame's pixels (RGBA, rows top to bottom, screen size).
    virtual engine::Image ReadPixels() = 0;
    // What the camera node shows, rendered into a width x height image.
    virtual engine::Image RenderCamera(Node* camera, int width, int height) = 0;
};

// Draws nothing. It counts frames and items, and reads back empty (black) frames.
class NullRenderer : public Renderer {
public:
    void BeginFrame(int width, int height) override;
    void Draw(const DrawItem& item) override;
    void EndFrame() override {}
    engine::Image ReadPixels() override;
    engine::Image RenderCamera(Node* camera, int width, int height) override;

    int64_t frames = 0;
    size_t lastItemCount = 0;
    // The items of the last frame, kept only with `keepItems`.
    bool keepItems = false;
    std::vector<DrawItem> lastItems;

private:
    size_t m_Count = 0;
    int m_Width = 0, m_Height = 0;
};

// A blank (transparent black) image of the size.
engine::Image BlankImage(int width, int height);
// A screen rectangle in a top-left-origin space of height `screenHeight`.
inline Rect FlipY(const Rect& r, float screenHeight) {
    return {r.x, screenHeight - r.y - r.height, r.width, r.height};
}

class Graphics {
public:
    // The renderer in use (a NullRenderer until another is installed).
    static Renderer& Current();
    // Null puts a fresh null renderer back.
    static void Install(std::shared_ptr<Renderer> renderer);
    // The draw items of the current UI, in drawing order (brings the layout up to date).
    static void BuildDrawList(std::vector<DrawItem>& out);
    // Builds the draw list and hands it to the renderer.
    static void RenderFrame();
};

}  // namespace engine::ui
