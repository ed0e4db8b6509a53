/*
 * Paints small textures texel by texel, wraps them as sprites and assembles a canvas of sixteen
 * cards holding live widgets. BuildWidgetGallery makes the canvas, background, title and grid,
 * then hands the grid to a short-lived Gallery, which paints its art in the constructor and
 * appends the cards in Build. Small helpers place a node or put one image or text on it and return
 * the result, so that a builder can nest nodes and wire them into a widget. In the composite
 * widgets the parts are linked first and the value is set last, because the value shows through
 * the parts. The closing run of frames needs the whole tree in place.
 */
#include "WidgetGallery.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/LayoutGroups.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIAssets.h"
#include "engine/ui/Utf8.h"
#include "support/UITest.h"

namespace rendertest {

namespace {

using namespace engine;
using namespace engine::ui;

const char* kFont = "DejaVu Sans";
const Color kInk{0.15f, 0.17f, 0.22f, 1};
const Color kMuted{0.42f, 0.45f, 0.52f, 1};
const Color kAccent{0.22f, 0.47f, 0.87f, 1};
const Color kBackground{0.91f, 0.92f, 0.95f, 1};

// ---- art drawn by code ----

float Clamp01(float v) {
    return std::clamp(v, 0.f, 1.f);
}

// Blends the four channels separately, alpha included: t = 0 gives a and t = 1 gives b. t is not
// clamped here, so callers keep it within 0 to 1.
Color Mix(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

// A texture from a function of the texel's centre (straight alpha).
Texture* Paint(int w, int h, const std::function<Color(float, float)>& f) {
    Texture* t = UIAssets::CreateTexture(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sampling at centres keeps shapes symmetric: in a texture 48 wide the first sample is
            // at 0.5 and the last at 47.5, equally far from the middle at 24.
            Color c = f(float(x) + 0.5f, float(y) + 0.5f);
            // Rows follow one another, four bytes to a texel. In a texture 16 wide, texel (3, 2)
            // starts at byte (2 * 16 + 3) * 4 = 140.
            char* p = &t->pixels[size_t(y * w + x) * 4];
            // Clamping comes before the scaling because a value beyond 255 would wrap in the byte.
            // 0.5 becomes 127.5 and rounds to 128; the cast to char keeps the bit pattern even
            // where char is signed.
            p[0] = char(std::lround(Clamp01(c.r) * 255));
            p[1] = char(std::lround(Clamp01(c.g) * 255));
            p[2] = char(std::lround(Clamp01(c.b) * 255));
            p[3] = char(std::lround(Clamp01(c.a) * 255));
        }
    return t;
}

// Signed distance from a point to a rounded rectangle of w x h (negative inside).
float RoundedDistance(float x, float y, float w, float h, float radius) {
    // qx and qy tell how far the point lies beyond the core left after taking the radius off each
    // side. For w = 48, radius 10 and x = 47.5, qx is 23.5 - 14 = 9.5; at mid-height the result is
    // 9.5 - 10 = -0.5, half a texel inside the edge.
    float qx = std::abs(x - w / 2) - (w / 2 - radius);
    float qy = std::abs(y - h / 2) - (h / 2 - radius);
    // Only the positive parts count here, so beside a straight edge this is a plain distance and
    // past both core edges it is a diagonal one, which rounds the corner.
    float outside = std::hypot(std::max(qx, 0.f), std::max(qy, 0.f));
    // Inside the core both parts are negative and the larger one, belonging to the nearer edge,
    // gives the depth.
    return outside + std::min(std::max(qx, qy), 0.f) - radius;
}

// Makes a square texture with a smooth edge. A line of 0 means no outline, and shade is the share
// of brightness lost on the way from top to bottom.
Texture* RoundedBox(int size, float radius, Color fill, Color outline, float line,
                    float shade = 0) {
    float s = float(size);
    return Paint(size, size, [=](float x, float y) {
        float d = RoundedDistance(x, y, s, s, radius);
        Color body = Mix(
            fill, Color{fill.r * (1 - shade), fill.g * (1 - shade), fill.b * (1 - shade), fill.a},
            y / s);
        // For a line of 1.5 the blend is d + 2: pure body at d = -2 and deeper, pure outline from
        // d = -1 outwards. With a line of 0 the formula would still mix outline colour into the
        // outermost half texel, hence the separate case.
        Color c = line > 0 ? Mix(body, outline, Clamp01(d + line + 0.5f)) : body;
        // Alpha falls from 1 to 0 over one texel across the edge: d = -0.5 gives 1, d = 0 gives
        // 0.5 and d = 0.5 gives 0.
        c.a *= Clamp01(0.5f - d);
        return c;
    });
}

// Coverage of a shape, 4 x 4 samples per texel.
template <typename Inside>
float Coverage(float x, float y, Inside inside) {
    // The samples sit at -0.375, -0.125, 0.125 and 0.375 from the texel's centre on both axes.
    // Each test adds 0 or 1, so the shape may be any yes-or-no function.
    int n = 0;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            n += inside(x - 0.5f + (float(i) + 0.5f) / 4, y - 0.5f + (float(j) + 0.5f) / 4);
    return float(n) / 16;
}

bool InStar(float x, float y, float cx, float cy, float outer, float inner) {
    // Even-odd test against the ten corners of a five-pointed star.
    constexpr float kPi = 3.14159265f;
    float px[10], py[10];
    for (int k = 0; k < 10; ++k) {
        // Even corners lie on the outer radius and odd ones on the inner, 36 degrees apart.
        // Starting at -90 degrees with y down puts the first tip straight above the centre: (32,
        // 10) for a star at (32, 34) with outer radius 24.
        float r = k % 2 ? inner : outer, a = -kPi / 2 + float(k) * kPi / 5;
        px[k] = cx + r * std::cos(a);
        py[k] = cy + r * std::sin(a);
    }
    bool in = false;
    // j trails i by one and starts at 9, so the first edge joins the last corner to the first and
    // closes the outline. An edge counts only if its ends lie on different sides of y, which also
    // keeps level edges away from the division by their height.
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((py[i] > y) != (py[j] > y) &&
            x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i])
            in = !in;
    return in;
}

float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
    float dx = bx - ax, dy = by - ay;
    // Projects the point onto the line and clamps to the ends, so points beyond an end measure to
    // that end, which rounds a stroke's caps. The squared length is the divisor, so the two ends
    // must differ. For (7,17) to (13,23), the point (10,20) gives 36 / 72 = 0.5.
    float t = Clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// Pointers to the shared art. Many nodes use the same sprite and differ in the colour and image
// type they give it.
struct Art {
    Sprite *panel, *button, *field, *bar, *icon, *disc, *knob, *check, *tile;
    Texture* gradient;
};

// The button, bar, disc and check are painted white so that the image using them supplies the
// colour; the icon, knob and tile carry their own.
Art MakeArt() {
    // The sprite covers its whole texture with a central pivot and one border width for all four
    // sides. Art that is not drawn sliced gets a border of 0.
    auto sprite = [](Texture* t, float border) {
        return UIAssets::CreateSprite(t, {0, 0, float(t->width), float(t->height)}, {0.5f, 0.5f},
                                      100, {border, border, border, border});
    };
    Art a{};
    // The border must be wider than the corner radius, or slicing would stretch the curve. Here 16
    // covers the radius of 10 and leaves 48 - 32 = 16 texels in the middle to stretch; the three
    // boxes below keep the same rule.
    a.panel = sprite(RoundedBox(48, 10, Color::white(), {0.80f, 0.83f, 0.88f, 1}, 1.5f), 16);
    a.button = sprite(RoundedBox(48, 12, Color::white(), {}, 0, 0.16f), 16);
    a.field = sprite(RoundedBox(32, 6, Color::white(), {0.68f, 0.72f, 0.79f, 1}, 1.5f), 10);
    a.bar = sprite(RoundedBox(16, 5, Color::white(), {}, 0), 6);
    // Radius 31 in a half-width of 32 leaves a texel of margin, so the smoothed rim is not cut off
    // by the texture's edge.
    a.disc = sprite(Paint(64, 64,
                          [](float x, float y) {
                              float c = Coverage(x, y, [](float u, float v) {
                                  return std::hypot(u - 32, v - 32) <= 31;
                              });
                              return Color{1, 1, 1, c};
                          }),
                    0);
    a.icon = sprite(
        Paint(64, 64,
              [](float x, float y) {
                  float disc = Coverage(
                      x, y, [](float u, float v) { return std::hypot(u - 32, v - 32) <= 30; });
                  float star =
                      Coverage(x, y, [](float u, float v) { return InStar(u, v, 32, 34, 24, 10); });
                  // Both colours carry the disc's coverage as alpha, so mixing in the star changes
                  // the colour and leaves the disc's outline as it was.
                  Color blue{0.25f, 0.5f, 0.9f, disc};
                  return Mix(blue, {1, 0.8f, 0.2f, disc}, star);
              }),
        0);
    a.knob = sprite(
        Paint(32, 32,
              [](float x, float y) {
                  // White up to 12.5 from the centre, blending to grey by 13.5. Alpha then drops
                  // from 1 at 14.5 to 0 at 15.5, which leaves a grey rim about two texels wide.
                  float d = std::hypot(x - 16, y - 16);
                  Color c = Mix(Color::white(), {0.62f, 0.66f, 0.74f, 1}, Clamp01(d - 12.5f));
                  c.a = Clamp01(15.5f - d);
                  return c;
              }),
        0);
    a.check = sprite(Paint(32, 32,
                           [](float x, float y) {
                               // The smaller of the two distances joins both strokes into one
                               // shape. They share the point (13, 23), so the bend has no gap.
                               float d = std::min(SegmentDistance(x, y, 7, 17, 13, 23),
                                                  SegmentDistance(x, y, 13, 23, 25, 9));
                               // Solid up to 2 texels from the line and gone at 3, so the stroke
                               // looks about 5 texels wide.
                               return Color{1, 1, 1, Clamp01(3 - d)};
                           }),
                     0);
    a.tile = sprite(
        Paint(16, 16,
              [](float x, float y) {
                  // Stripes run diagonally, 4 units of x + y each, so the pattern repeats every 8.
                  // The texture's side of 16 is a multiple of that, and neighbouring tiles
                  // therefore join without a seam.
                  bool stripe = int(std::floor((x + y) / 4)) % 2 == 0;
                  return stripe ? Color{0.84f, 0.89f, 0.98f, 1} : Color{0.68f, 0.78f, 0.95f, 1};
              }),
        0);
    a.gradient = Paint(64, 64, [](float x, float y) {
        // Hue across, brightness down.
        float h = x / 64 * 6, v = 1 - y / 64 * 0.7f;
        // h runs from 0 to 6 across the texture and each channel is a clamped ramp of it: h = 0
        // gives pure red, 2 pure green and 4 pure blue. The factor v then dims the colour from 1
        // at the top to about 0.3 at the bottom.
        return Color{Clamp01(std::abs(h - 3) - 1) * v, Clamp01(2 - std::abs(h - 2)) * v,
                     Clamp01(2 - std::abs(h - 4)) * v, 1};
    });
    return a;
}

// ---- building ----

// A node at `r` in its parent's pixels from the parent's top-left corner, y down.
Node* Box(Node* parent, const std::string& name, Rect r) {
    return uitest::PlaceTopLeft(name, parent, r);
}

// A node filling its parent but for margins (left, bottom, right, top).
Node* Fill(Node* parent, const std::string& name, Vector4 m = {}) {
    Node* n = Node::Create(name, parent);
    LayoutRect lr;
    lr.anchorMin = {0, 0};
    lr.anchorMax = {1, 1};
    // Offsets are measured from the parent's corners with y up, so the right and top margins are
    // negated to point inwards. {0, 9, 12, 9} keeps 9 free at the bottom and top and 12 at the
    // right.
    lr.SetOffsetMin({m.x, m.y});
    lr.SetOffsetMax({-m.z, -m.w});
    n->SetRect(lr);
    return n;
}

// Returns the image so that callers can set the fill or aspect fields, or hand it to a widget as
// its graphic. A null sprite is used for plain coloured rectangles.
Image* Picture(Node* n, Sprite* s, Color c = Color::white(), ImageType type = ImageType::Simple) {
    auto* img = n->AddComponent<Image>();
    img->sprite = s;
    img->color = c;
    img->type = type;
    return img;
}

// The text goes on the given node itself. Callers keep the result when a widget must write into
// it, as the input field and drop-down do.
Text* Label(Node* n, const std::string& text, int size, Color c,
            TextAnchor anchor = TextAnchor::UpperLeft, FontStyle style = FontStyle::Normal) {
    auto* t = n->AddComponent<Text>();
    t->font = kFont;
    t->text = text;
    t->fontSize = size;
    t->color = c;
    t->alignment = anchor;
    t->fontStyle = style;
    return t;
}

// Needed only while the cards are built: the nodes are given sprites and textures, not a pointer
// back to this object, so it may be a temporary.
class Gallery {
public:
    explicit Gallery(Node* grid) : m_Grid(grid), m_Art(MakeArt()) {}

    // A card of the grid with its caption; its content goes below y = 32.
    Node* Card(const std::string& caption) {
        Node* card = Node::Create(caption, m_Grid);
        // The card needs a rect but no position, because the grid layout places and sizes it.
        card->SetHasRect(true);
        Picture(card, m_Art.panel, Color::white(), ImageType::Sliced);
        // The caption ends at y = 28, just above the content. Its width of 272 is the card's 300
        // less 14 on either side, the margin most contents keep too.
        Label(Box(card, "Caption", {14, 8, 272, 20}), caption, 14, kMuted, TextAnchor::MiddleLeft,
              FontStyle::Bold);
        return card;
    }

    // The call order is the order of the cards in the grid. Moving or inserting a call shifts the
    // cards after it.
    void Build() {
        Images();
        Fills();
        Raw();
        Texts();
        Buttons();
        Toggles();
        Sliders();
        Scrollbars();
        ScrollView();
        Fields();
        Dropdown();
        Cells();
        Group();
    }

private:
    void Images() {
        Node* c = Card("Image · simple");
        // The box is 80 x 88 but the art is square, so keeping the aspect draws it at 80 x 80
        // instead of stretching it.
        Picture(Box(c, "Icon", {14, 38, 80, 88}), m_Art.icon)->preserveAspect = true;
        Picture(Box(c, "Tinted", {102, 48, 64, 64}), m_Art.icon, {1, 0.55f, 0.25f, 1});
        Picture(Box(c, "Quad", {174, 52, 56, 56}), nullptr, {0.2f, 0.65f, 0.6f, 1});
        // Named in a template, as a game names its images; the file is not there.
        auto t = Template::Parse(R"({"name": "Missing", "components": [
            {"type": "Image", "fields": {"sprite": "UI/NoSuchImage"}}]})",
                                 "Gallery.json");
        // The parse result is used without a check, so the JSON above has to stay valid.
        Node* missing = Instantiate(*t);
        missing->SetParent(c, false);
        LayoutRect mr;
        // Anchors and pivot meet in the card's top-left corner and y points up here, so -56 means
        // 56 down. This is the place Box would give for {238, 56, 48, 48}.
        mr.anchorMin = mr.anchorMax = mr.pivot = {0, 1};
        mr.anchoredPosition = {238, -56};
        mr.sizeDelta = {48, 48};
        missing->SetRect(mr);

        // From here c is the second card, so the boxes below land there.
        c = Card("Image · sliced");
        Picture(Box(c, "Wide", {14, 36, 150, 88}), m_Art.panel, {0.85f, 0.92f, 1, 1},
                ImageType::Sliced);
        Picture(Box(c, "Bar", {176, 36, 110, 36}), m_Art.button, kAccent, ImageType::Sliced);
        // Without its centre the sliced sprite draws only the border ring, and the card shows
        // through the middle.
        Picture(Box(c, "Frame", {176, 82, 110, 42}), m_Art.panel, {0.95f, 0.6f, 0.3f, 1},
                ImageType::Sliced)
            ->fillCenter = false;
    }

    void Fills() {
        Node* c = Card("Image · filled radial");
        auto radial = [&](const char* name, Rect r, FillMethod m, int origin, float amount,
                          Color color) {
            // The grey full disc is added first and has the same rect, so the coloured part lies
            // over it and the unfilled rest reads as a track.
            Picture(Box(c, std::string(name) + " track", r), m_Art.disc, {0.88f, 0.9f, 0.94f, 1});
            Image* img = Picture(Box(c, name, r), m_Art.disc, color, ImageType::Filled);
            img->fillMethod = m;
            img->fillOrigin = origin;
            img->fillAmount = amount;
        };
        radial("Radial360", {20, 38, 80, 80}, FillMethod::Radial360, 2, 0.7f, kAccent);
        radial("Radial180", {110, 38, 80, 80}, FillMethod::Radial180, 0, 0.6f,
               {0.3f, 0.7f, 0.4f, 1});
        radial("Radial90", {200, 38, 80, 80}, FillMethod::Radial90, 0, 0.5f,
               {0.95f, 0.55f, 0.2f, 1});

        c = Card("Image · filled and tiled");
        Picture(Box(c, "Track", {14, 38, 272, 18}), nullptr, {0.88f, 0.9f, 0.94f, 1});
        Image* bar =
            Picture(Box(c, "Progress", {14, 38, 272, 18}), nullptr, kAccent, ImageType::Filled);
        // The fill covers 0.62 of 272, about 169 pixels, over a track with the same rect. The
        // upright level below fills 0.4 of 62, about 25.
        bar->fillMethod = FillMethod::Horizontal;
        bar->fillAmount = 0.62f;
        Picture(Box(c, "Level track", {14, 64, 18, 62}), nullptr, {0.88f, 0.9f, 0.94f, 1});
        Image* up = Picture(Box(c, "Level", {14, 64, 18, 62}), nullptr, {0.3f, 0.7f, 0.4f, 1},
                            ImageType::Filled);
        up->fillMethod = FillMethod::Vertical;
        up->fillAmount = 0.4f;
        Picture(Box(c, "Tiles", {44, 64, 242, 62}), m_Art.tile, Color::white(), ImageType::Tiled);
    }

    void Raw() {
        Node* c = Card("Raw image");
        Box(c, "Whole", {14, 34, 128, 92})->AddComponent<RawImage>()->texture = m_Art.gradient;
        auto* part = Box(c, "Part", {154, 34, 132, 92})->AddComponent<RawImage>();
        part->texture = m_Art.gradient;
        // Half the width starting at the middle, and the middle half of the height: texels 32 to
        // 64 across and 16 to 48 down in the 64 x 64 gradient.
        part->uvRect = {0.5f, 0.25f, 0.5f, 0.5f};
    }

    void Texts() {
        Node* c = Card("Text · Latin");
        Text* t = Label(Box(c, "Paragraph", {14, 32, 272, 96}),
                        "The quick brown fox jumps over the lazy dog. <b>Bold</b>, <i>italic</i> "
                        "and <color=#d03a3a>coloured</color> runs wrap inside the box.",
                        15, kInk);
        t->lineSpacing = 1.1f;

        c = Card("Text · 中文");
        Label(Box(c, "Paragraph", {14, 32, 272, 70}),
              "你好，世界！中文标签在汉字之间自动换行，标点符号不会出现在行首。", 17, kInk);
        Label(Box(c, "Mixed", {14, 104, 272, 22}), "混排 Mixed 文本 → 右对齐", 15, kAccent,
              TextAnchor::MiddleRight);
    }

    void Buttons() {
        Node* c = Card("Button");
        auto button = [&](const char* name, Rect r, const std::string& text, bool enabled) {
            Node* n = Box(c, name, r);
            Image* img = Picture(n, m_Art.button, kAccent, ImageType::Sliced);
            auto* b = n->AddComponent<Button>();
            b->targetGraphic = img;
            // The disabled look may be reached through a transition, so it is complete only after
            // the frames BuildWidgetGallery runs.
            b->SetInteractable(enabled);
            Label(Fill(n, "Label"), text, 17, Color::white(), TextAnchor::MiddleCenter,
                  FontStyle::Bold);
        };
        button("Start", {14, 44, 132, 46}, "Start 开始", true);
        button("Locked", {156, 44, 130, 46}, "Locked 锁定", false);
    }

    void Toggles() {
        Node* c = Card("Toggle");
        auto toggle = [&](const char* name, float y, const std::string& text, bool on) {
            Node* n = Box(c, name, {14, y, 272, 28});
            auto* t = n->AddComponent<Toggle>();
            // The box of 24 in a row of 28 leaves 2 above and below, level with the label, which
            // is centred in the full row.
            Node* box = Box(n, "Background", {0, 2, 24, 24});
            Image* bg = Picture(box, m_Art.field, Color::white(), ImageType::Sliced);
            Image* check = Picture(Fill(box, "Checkmark", {2, 2, 2, 2}), m_Art.check, kAccent);
            Label(Box(n, "Label", {34, 0, 236, 28}), text, 16, kInk, TextAnchor::MiddleLeft);
            t->targetGraphic = bg;
            t->graphic = check;
            // Going through the opposite value makes the second call a real change whatever state
            // the toggle starts in, so the check mark linked just above follows it.
            t->SetIsOnWithoutNotify(!on);
            t->SetIsOnWithoutNotify(on);
        };
        toggle("Sound", 40, "Sound 声音", true);
        toggle("Music", 80, "Music 音乐", false);
    }

    // Builds the track, fill and handle as nested nodes, links them to the slider, then sets range
    // and value. The fill and the handle each get an area node of their own, whose margins bound
    // their movement.
    Slider* MakeSlider(Node* parent, const char* name, Rect r, float min, float max, float value,
                       bool whole) {
        Node* n = Box(parent, name, r);
        auto* s = n->AddComponent<Slider>();
        Picture(Fill(n, "Background", {0, 9, 0, 9}), m_Art.bar, {0.85f, 0.87f, 0.91f, 1},
                ImageType::Sliced);
        Node* fill = Fill(Fill(n, "Fill Area", {0, 9, 12, 9}), "Fill");
        Picture(fill, m_Art.bar, kAccent, ImageType::Sliced);
        // The area is 12 short at both ends, so a slider 272 wide leaves 248 for the handle's
        // travel. The handle is 26 wide, so at an end it reaches about one pixel past the track.
        Node* handle = Fill(Fill(n, "Handle Slide Area", {12, 0, 12, 0}), "Handle");
        // Works on a copy of the rect, which has to be set back to take effect. The 26 is added to
        // the span between the anchors, so it is the full width once the slider brings left and
        // right anchors together.
        LayoutRect hr = handle->GetRect();
        hr.sizeDelta = {26, 0};
        handle->SetRect(hr);
        s->targetGraphic = Picture(handle, m_Art.knob);
        s->fillRect = fill;
        s->handleRect = handle;
        // Range and rounding go in before the value, because they limit what it may be: 7 fits 0
        // to 10 but not 0 to 1.
        s->minValue = min;
        s->maxValue = max;
        s->wholeNumbers = whole;
        s->SetValueWithoutNotify(value);
        // The rects were linked by plain assignment, so the slider is told to place the fill and
        // handle, even if the value did not change.
        s->UpdateVisuals();
        return s;
    }

    void Sliders() {
        Node* c = Card("Slider");
        MakeSlider(c, "Volume", {14, 38, 272, 26}, 0, 1, 0.35f, false);
        MakeSlider(c, "Level", {14, 80, 200, 26}, 0, 10, 7, true);
        // Fixed text, not bound to the slider beside it: change the value or range above and this
        // has to change too.
        Label(Box(c, "Value", {222, 80, 64, 26}), "7 / 10", 15, kInk, TextAnchor::MiddleRight);
    }

    // The track is the node itself and stays passive; the handle is both the graphic that reacts
    // and the part that moves. The inset of 2 keeps it off the track's rim.
    Scrollbar* MakeScrollbar(Node* parent, const char* name, Rect r, ScrollbarDirection dir,
                             float size, float value) {
        Node* n = Box(parent, name, r);
        Picture(n, m_Art.bar, {0.86f, 0.88f, 0.92f, 1}, ImageType::Sliced);
        auto* sb = n->AddComponent<Scrollbar>();
        Node* handle = Fill(Fill(n, "Sliding Area", {2, 2, 2, 2}), "Handle");
        sb->targetGraphic = Picture(handle, m_Art.bar, {0.55f, 0.6f, 0.7f, 1}, ImageType::Sliced);
        sb->handleRect = handle;
        sb->direction = dir;
        // The handle takes this share of the sliding area. The horizontal bar has 240 - 4 = 236 to
        // offer, so 0.3 gives a handle about 71 long.
        sb->SetSize(size);
        sb->SetValueWithoutNotify(value);
        sb->UpdateVisuals();
        return sb;
    }

    void Scrollbars() {
        Node* c = Card("Scrollbar");
        MakeScrollbar(c, "Horizontal", {14, 40, 240, 16}, ScrollbarDirection::LeftToRight, 0.3f,
                      0.4f);
        MakeScrollbar(c, "Vertical", {268, 36, 16, 90}, ScrollbarDirection::BottomToTop, 0.45f,
                      0.8f);
        Label(Box(c, "Note", {14, 66, 240, 56}), "size 0.3 at 0.4; vertical 0.45 at 0.8", 14,
              kMuted);
    }

    void ScrollView() {
        Node* c = Card("Scroll view · mask");
        Node* view = Box(c, "Scroll View", {14, 34, 252, 92});
        Picture(view, m_Art.field, Color::white(), ImageType::Sliced);
        auto* scroll = view->AddComponent<ScrollRect>();
        Node* viewport = Fill(view, "Viewport", {3, 3, 3, 3});
        // Clips the rows to the viewport. The content is far taller, so without it the rows would
        // spill over the card.
        viewport->AddComponent<RectMask2D>();
        Node* content = Node::Create("Content", viewport);
        LayoutRect cr;
        // Anchored along the viewport's top edge with the pivot on top, so the content takes the
        // viewport's width and its height extends downwards.
        cr.anchorMin = {0, 1};
        cr.anchorMax = {1, 1};
        cr.pivot = {0.5f, 1};
        // Eight rows of 28 make 224. The row count appears here, in the names and in the loop, and
        // the three must agree.
        cr.sizeDelta = {0, 8 * 28};
        content->SetRect(cr);
        const char* names[] = {"一", "二", "三", "四", "五", "六", "七", "八"};
        for (int i = 0; i < 8; ++i) {
            // Each row is 26 high in a slot of 28 with one pixel above and below; row 3 starts at
            // 3 * 28 + 1 = 85. The width of 242 leaves 2 on both sides of the 246-wide viewport.
            Node* row = Box(content, "Row " + std::to_string(i), {2, float(i) * 28 + 1, 242, 26});
            Picture(row, m_Art.bar,
                    i % 2 ? Color{0.93f, 0.95f, 0.99f, 1} : Color{0.86f, 0.9f, 0.98f, 1},
                    ImageType::Sliced);
            Picture(Box(row, "Icon", {4, 3, 20, 20}), m_Art.icon);
            Label(Box(row, "Label", {30, 0, 200, 26}),
                  "Item " + std::to_string(i + 1) + " · 条目" + names[i], 14, kInk,
                  TextAnchor::MiddleLeft);
        }
        // A sibling of the view, not a child, so the mask does not cut it. Its size of 0.4 is
        // close to the visible share, 86 / 224 = 0.38.
        Scrollbar* bar = MakeScrollbar(c, "Scrollbar", {270, 34, 16, 92},
                                       ScrollbarDirection::BottomToTop, 0.4f, 1);
        scroll->content = content;
        scroll->viewport = viewport;
        scroll->horizontal = false;
        scroll->movementType = MovementType::Clamped;
        scroll->inertia = false;
        scroll->verticalScrollbar = bar;
        // The position is a share of the hidden height, so the rects must be resolved first. The
        // viewport is 92 - 6 = 86 high, which leaves 224 - 86 = 138 to scroll; at 0.45 rows are
        // hidden both above and below.
        Layout::Update();
        scroll->SetVerticalNormalizedPosition(0.45f);
    }

    InputField* MakeField(Node* parent, const char* name, Rect r, const std::string& text) {
        Node* n = Box(parent, name, r);
        Picture(n, m_Art.field, Color::white(), ImageType::Sliced);
        auto* f = n->AddComponent<InputField>();
        // The text node starts empty and is linked before the text is set, so the field itself
        // fills it.
        f->textComponent =
            Label(Fill(n, "Text", {9, 2, 9, 2}), "", 16, kInk, TextAnchor::MiddleLeft);
        f->caretBlinkRate = 0;  // the caret always shows
        f->SetTextWithoutNotify(text);
        return f;
    }

    void Fields() {
        Node* c = Card("Input field");
        InputField* name = MakeField(c, "Name", {14, 34, 272, 28}, "Player 一号");
        // Activation comes before the caret and the selection are set, so that whatever it does to
        // them is overwritten.
        name->ActivateInputField();
        // The caret counts code points, not bytes: this name has 9 code points but 13 bytes in
        // UTF-8, and the caret goes after the last one.
        name->SetCaretPosition(int(CodePointCount(name->text)));
        InputField* chosen = MakeField(c, "Chosen", {14, 66, 272, 28}, "Select this text");
        chosen->ActivateInputField();
        // Characters 7 up to but not including 16, which is "this text".
        chosen->SetSelection(7, 16);
        // Empty and not focused: its placeholder shows.
        InputField* empty = MakeField(c, "Empty", {14, 98, 272, 28}, "");
        empty->placeholder =
            Label(Fill(empty->GetNode(), "Placeholder", {9, 2, 9, 2}), "Type here… 在此输入", 15,
                  kMuted, TextAnchor::MiddleLeft, FontStyle::Italic);
        // MakeField set the empty text before the placeholder was linked. Setting it again lets
        // the field decide on the placeholder now that it has one.
        empty->SetTextWithoutNotify("");
    }

    // Builds the closed box first, then a template of one item under a content node, then the
    // options, and opens the list at the end so that it reflects all of these.
    void Dropdown() {
        Node* c = Card("Dropdown");
        Node* d = Box(c, "Dropdown", {14, 34, 200, 28});
        Image* bg = Picture(d, m_Art.field, Color::white(), ImageType::Sliced);
        // The qualified name is needed because this method's own name hides the type inside the
        // class.
        auto* dd = d->AddComponent<engine::ui::Dropdown>();
        dd->targetGraphic = bg;
        dd->captionText =
            Label(Fill(d, "Label", {10, 0, 30, 0}), "", 15, kInk, TextAnchor::MiddleLeft);
        Label(Box(d, "Arrow", {176, 0, 20, 28}), "▼", 12, kMuted, TextAnchor::MiddleCenter);
        // Starts 2 below the box, which is 28 high. The height of 68 holds three items of 20 with
        // 4 above and below, and the open list ends at 34 + 30 + 68 = 132 in a card 136 high.
        Node* tmpl = Box(d, "Template", {0, 30, 200, 68});
        Picture(tmpl, m_Art.panel, Color::white(), ImageType::Sliced);
        // Items stack down from the top of the content, which grows downwards.
        Node* content = Node::Create("Content", tmpl);
        LayoutRect cr;
        cr.anchorMin = {0, 1};
        cr.anchorMax = {1, 1};
        cr.pivot = {0.5f, 1};
        // Pushed 4 down from the top edge, and 8 narrower than the template, which is 4 on each
        // side because the pivot is central.
        cr.anchoredPosition = {0, -4};
        cr.sizeDelta = {-8, 20};
        content->SetRect(cr);
        Node* item = Node::Create("Item", content);
        LayoutRect ir;
        ir.anchorMin = {0, 1};
        ir.anchorMax = {1, 1};
        ir.pivot = {0.5f, 1};
        ir.sizeDelta = {0, 20};
        item->SetRect(ir);
        // A toggle serves as the item so that the chosen option can show its check mark.
        auto* toggle = item->AddComponent<Toggle>();
        toggle->targetGraphic = Picture(Fill(item, "Item Background"), m_Art.bar,
                                        {0.92f, 0.95f, 1, 1}, ImageType::Sliced);
        toggle->graphic =
            Picture(Box(item, "Item Checkmark", {4, 2, 16, 16}), m_Art.check, kAccent);
        dd->itemText =
            Label(Box(item, "Item Label", {24, 0, 160, 20}), "", 14, kInk, TextAnchor::MiddleLeft);
        // The template is only a pattern for the list, so it is switched off and stays out of the
        // picture.
        tmpl->SetActive(false);
        dd->templateNode = tmpl;
        // The options must exist before the value is set, as the value is an index into them.
        // Counting starts at 0, so 1 picks "Option B 选项".
        dd->AddOptions(std::vector<std::string>{"Option A", "Option B 选项", "Option C"});
        dd->SetValueWithoutNotify(1);
        dd->Show();
    }

    void Cells() {
        Node* c = Card("Grid layout");
        Node* cells = Box(c, "Cells", {14, 34, 272, 92});
        auto* grid = cells->AddComponent<GridLayoutGroup>();
        // Six columns need 6 * 38 + 5 * 8 = 268 of the 272 available. Eighteen cells make three
        // rows, 3 * 26 + 2 * 7 = 92, exactly the height of the box.
        grid->cellSize = {38, 26};
        grid->spacing = {8, 7};
        grid->constraint = GridConstraint::FixedColumnCount;
        grid->constraintCount = 6;
        for (int i = 0; i < 18; ++i) {
            Node* cell = Node::Create("Cell " + std::to_string(i), cells);
            cell->SetHasRect(true);
            // Runs from 0 to 17/18, so the sine below makes nearly one full wave. The factors keep
            // every channel within 0 to 1; green, for one, swings between 0.25 and 0.85.
            float h = float(i) / 18;
            Picture(cell, m_Art.bar,
                    {0.35f + 0.5f * h, 0.55f + 0.3f * std::sin(h * 6.28f), 0.9f - 0.5f * h, 1},
                    ImageType::Sliced);
        }
    }

    void Group() {
        Node* c = Card("Canvas group · alpha 0.35");
        Node* g = Box(c, "Group", {14, 34, 272, 92});
        // The group sits on a node inside the card, so the panel and caption stay solid while the
        // children, whose own colours are opaque, are faded together.
        g->AddComponent<CanvasGroup>()->alpha = 0.35f;
        Picture(Box(g, "Icon", {0, 4, 84, 84}), m_Art.icon);
        Picture(Box(g, "Bar", {96, 14, 176, 34}), m_Art.button, kAccent, ImageType::Sliced);
        Label(Box(g, "Label", {96, 54, 176, 30}), "Faded 半透明", 18, kInk, TextAnchor::MiddleLeft);
    }

    Node* m_Grid;
    Art m_Art;
};

}  // namespace

Node* BuildWidgetGallery() {
    Node* root = uitest::MakeRootCanvas("Gallery", 0, {1280, 720}, 0.5f);
    // Added before the title and the cards so that it lies behind them.
    Picture(Fill(root, "Background"), nullptr, kBackground);

    Node* title = Node::Create("Title", root);
    LayoutRect tr;
    // Stretched along the top edge, 56 high. The cards' node below leaves the same 56 free at its
    // top, so the two numbers must change together.
    tr.anchorMin = {0, 1};
    tr.anchorMax = {1, 1};
    tr.pivot = {0.5f, 1};
    tr.sizeDelta = {0, 56};
    title->SetRect(tr);
    Picture(title, nullptr, {0.16f, 0.22f, 0.36f, 1});
    Label(Fill(title, "Label", {24, 0, 24, 0}), "Brio widget gallery · 控件一览", 24,
          Color::white(), TextAnchor::MiddleLeft, FontStyle::Bold);

    Node* grid = Fill(root, "Cards", {0, 0, 0, 56});
    auto* g = grid->AddComponent<GridLayoutGroup>();
    // Four columns take 4 * 300 + 3 * 12 = 1236 plus 32 of padding, 1268 of the 1280 available.
    // Sixteen cards then make four rows, 612 high with gaps and padding, within the 664 left under
    // the title.
    g->cellSize = {300, 136};
    g->spacing = {12, 12};
    g->padding = {16, 16, 16, 16};
    g->childAlignment = TextAnchor::UpperCenter;
    Gallery(grid).Build();
    // Thirty steps of 1/60 second pass half a second of engine time, during which the layout and
    // the widgets' transitions run. It comes after Build so that all widgets take part.
    World::Instance().RunFrames(30, 1.0 / 60);
    return root;
}

}  // namespace rendertest
