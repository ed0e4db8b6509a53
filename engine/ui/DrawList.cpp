// The walk over the canvases shared by drawing and hit testing.
#include <algorithm>
#include <cmath>
#include <typeindex>
#include <unordered_map>

#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Raycast.h"
#include "engine/ui/Renderer.h"

namespace engine::ui {

namespace {

// What a component is to the walk, by its type (worked out once per type).
enum Kind : uint8_t {
    kGraphic = 1,
    kGroup = 2,
    kRectMask = 4,
    kMask = 8,
    kCanvas = 16,
    kText = 32,
    kImage = 64,
    kRaw = 128,
};

uint8_t KindOf(Component* c) {
    static std::unordered_map<std::type_index, uint8_t> cache;
    std::type_index t(typeid(*c));
    if (auto it = cache.find(t); it != cache.end()) return it->second;
    uint8_t k = 0;
    if (dynamic_cast<Graphic*>(c)) k |= kGraphic;
    if (dynamic_cast<Text*>(c)) k |= kText;
    if (dynamic_cast<Image*>(c)) k |= kImage;
    if (dynamic_cast<RawImage*>(c)) k |= kRaw;
    if (dynamic_cast<CanvasGroup*>(c)) k |= kGroup;
    if (dynamic_cast<RectMask2D*>(c)) k |= kRectMask;
    if (dynamic_cast<Mask*>(c)) k |= kMask;
    if (dynamic_cast<Canvas*>(c)) k |= kCanvas;
    cache.emplace(t, k);
    return k;
}

uint8_t KindsOn(const Node* n) {
    uint8_t all = 0;
    for (auto& c : n->Components()) all |= KindOf(c.get());
    return all;
}

// ---- canvas layers in drawing order ----

std::vector<int> HierarchyKey(const Node* n) {
    std::vector<int> key;
    for (; n; n = n->GetParent()) key.push_back(n->GetSiblingIndex());
    std::reverse(key.begin(), key.end());
    return key;
}

struct LayerRef {
    Canvas* canvas;
    int order;
    std::vector<int> key;
};

std::vector<LayerRef> Layers() {
    std::vector<LayerRef> layers;
    for (Canvas* c : Layout::Canvases()) {
        Node* n = c->GetNode();
        if (!n || !c->IsActiveAndEnabled() || !c->IsLayer()) continue;
        layers.push_back({c, c->LayerOrder(), HierarchyKey(n)});
    }
    std::stable_sort(layers.begin(), layers.end(), [](const LayerRef& a, const LayerRef& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.key < b.key;
    });
    return layers;
}

bool Intersect(const Rect& a, const Rect& b, Rect& out) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    out = {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
    return x1 > x0 && y1 > y0;
}

struct Clip {
    bool on = false;
    Rect rect;
};

// The clip a mask on `n` adds below it.
Clip ClipBelow(Node* n, const Transform2D& t, const Clip& above) {
    Clip c = above;
    for (auto& comp : n->Components()) {
        Rect own;
        if (auto* m = dynamic_cast<RectMask2D*>(comp.get()); m && m->GetEnabled()) {
            const Rect& r = n->Layout().rect;
            Rect inner{r.x + m->padding.x, r.y + m->padding.y,
                       r.width - m->padding.x - m->padding.z,
                       r.height - m->padding.y - m->padding.w};
            own = t.Apply(inner);
        } else if (auto* k = dynamic_cast<Mask*>(comp.get()); k && k->GetEnabled()) {
            own = t.Apply(n->Layout().rect);
        } else {
            continue;
        }
        if (c.on) {
            Rect both;
            Intersect(c.rect, own, both);
            c.rect = both;
        } else {
            c = {true, own};
        }
    }
    return c;
}

// The masks above a layer's root (a nested canvas under a masked node).
Clip ClipAbove(Node* root) {
    std::vector<Node*> chain;
    for (Node* n = root->GetParent(); n; n = n->GetParent()) chain.push_back(n);
    Clip c;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        c = ClipBelow(*it, Layout::ToScreen(*it), c);
    return c;
}

bool HidesOwnGraphic(Node* n) {
    for (auto& comp : n->Components())
        if (auto* k = dynamic_cast<Mask*>(comp.get()); k && k->GetEnabled() && !k->showMaskGraphic)
            return true;
    return false;
}

// Visits every graphic on an active node of every layer, in drawing order.
template <typename Visit>
void Walk(Node* n, const Transform2D& t, const GroupState& above, const Clip& clip, int layer,
          int order, Visit& visit, bool layerRoot, int depth = 0) {
    if (depth > Layout::kMaxLayoutDepth) return;
    const uint8_t kinds = KindsOn(n);
    if (!layerRoot && (kinds & kCanvas)) {
        auto* c = n->GetComponent<Canvas>();
        if (c && c->GetEnabled() && c->overrideSorting) return;  // a layer of its own
    }
    GroupState group = (kinds & kGroup) ? GroupStateBelow(n, above) : above;
    const LayoutCache& l = Layout::ResolveWalking(n);
    if (kinds & kGraphic) {
        for (auto& comp : n->Components()) {
            uint8_t k = KindOf(comp.get());
            if (!(k & kGraphic) || !comp->GetEnabled() || comp->IsDestroying()) continue;
            auto* g = static_cast<Graphic*>(comp.get());
            visit(*g, k, n, t.Apply(l.rect), t, g->maskable ? clip : Clip{}, group, layer, order,
                  kinds);
        }
    }
    Clip below = (kinds & (kRectMask | kMask)) ? ClipBelow(n, t, clip) : clip;
    for (auto& chp : n->Children()) {
        Node* ch = chp.get();
        if (!ch->GetActiveSelf()) continue;
        const LayoutCache& cl = Layout::ResolveWalking(ch);
        Walk(ch, t.Child(cl.pivotInParent, {ch->localScale.x, ch->localScale.y}), group, below,
             layer, order, visit, false, depth + 1);
    }
}

bool RaycastsOff(Canvas* layer) {
    Canvas* root = layer->RootCanvas();
    auto* rc = root ? root->GetNode()->GetComponent<GraphicRaycaster>() : nullptr;
    return rc && !rc->GetEnabled();
}

template <typename Visit>
void WalkLayers(Visit& visit, bool forRaycasts) {
    Layout::Update();
    int index = 0;
    for (auto& layer : Layers()) {
        if (forRaycasts && RaycastsOff(layer.canvas)) continue;
        Node* root = layer.canvas->GetNode();
        Layout::Resolve(root);
        GroupState group = root->GetParent() ? GroupStateOf(root->GetParent()) : GroupState{};
        Walk(root, Layout::ToScreen(root), group, ClipAbove(root), index++, layer.order, visit,
             true);
    }
}

Rect PreserveAspect(const Rect& r, Vector2 size, Vector2 pivot) {
    if (size.x <= 0 || size.y <= 0 || r.width <= 0 || r.height <= 0) return r;
    float spriteAspect = size.x / size.y;
    float rectAspect = r.width / r.height;
    Rect out = r;
    if (spriteAspect > rectAspect) {
        out.height = r.width / spriteAspect;
        out.y += (r.height - out.height) * pivot.y;
    } else {
        out.width = r.height * spriteAspect;
        out.x += (r.width - out.width) * pivot.x;
    }
    return out;
}

Rect SpriteUV(const Sprite& s) {
    const Texture* tex = s.texture.Get();
    if (!tex || tex->width <= 0 || tex->height <= 0) return {0, 0, 1, 1};
    float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
    return {s.rect.x / w, s.rect.y / h, s.rect.width / w, s.rect.height / h};
}

}  // namespace

// ---- drawing ----

void Graphics::BuildDrawList(std::vector<DrawItem>& out) {
    out.clear();
    auto visit = [&out](Graphic& g, uint8_t kind, Node* n, const Rect& rect, const Transform2D& t,
                        const Clip& clip, const GroupState& group, int layer, int, uint8_t kinds) {
        if ((kinds & kMask) && HidesOwnGraphic(n)) return;
        DrawItem item;
        item.graphic = &g;
        item.node = n;
        item.layer = layer;
        item.rect = rect;
        item.clipped = clip.on;
        item.clip = clip.rect;
        item.color = g.DrawColor();
        item.color.a *= group.alpha;
        item.groupAlpha = group.alpha;
        item.scale = std::fabs(t.scale.y);
        if (item.color.a <= 0 || rect.width <= 0 || rect.height <= 0) return;
        if (clip.on) {
            Rect both;
            if (!Intersect(rect, clip.rect, both)) return;
        }
        if (kind & kText) {
            auto* text = static_cast<Text*>(&g);
            auto* field = dynamic_cast<InputField*>(text->editor.Get());
            bool editing = field && field->IsFocused() && field->textComponent.Get() == text;
            if (text->text.empty() && !editing) return;
            item.kind = DrawKind::Text;
            item.text = text;
            if (editing) {
                item.editing = true;
                item.caretPosition = field->CaretPosition();
                item.selectionAnchor = field->SelectionAnchorPosition();
                item.selectionColor = field->selectionColor;
                item.caretBlinkRate = field->caretBlinkRate;
            }
        } else if (kind & kImage) {
            auto* img = static_cast<Image*>(&g);
            item.kind = DrawKind::Image;
            const Sprite* s = img->ActiveSprite();
            item.sprite = s;
            item.texture = s ? s->texture.Get() : nullptr;
            item.uv = s ? SpriteUV(*s) : Rect{0, 0, 1, 1};
            item.imageType = img->type;
            item.border = s ? s->border : Vector4{};
            item.fillCenter = img->fillCenter;
            item.fillMethod = img->fillMethod;
            item.fillAmount =
                std::isnan(img->fillAmount) ? 0 : std::clamp(img->fillAmount, 0.f, 1.f);
            item.fillOrigin = img->fillOrigin;
            item.fillClockwise = img->fillClockwise;
            if (img->type == ImageType::Filled && item.fillAmount <= 0) return;
            if (img->preserveAspect && s &&
                (img->type == ImageType::Simple || img->type == ImageType::Filled))
                item.rect = PreserveAspect(rect, {s->rect.width, s->rect.height},
                                           n->HasRect() ? n->GetRect().pivot : Vector2{0.5f, 0.5f});
        } else if (kind & kRaw) {
            auto* raw = static_cast<RawImage*>(&g);
            item.kind = DrawKind::RawImage;
            item.texture = raw->texture.Get();
            const Rect& u = raw->uvRect;
            item.uv = {u.x, 1 - u.y - u.height, u.width, u.height};
        } else {
            return;  // a plain Graphic draws nothing
        }
        out.push_back(item);
    };
    WalkLayers(visit, false);
}

void Graphics::RenderFrame() {
    static std::vector<DrawItem> items;
    BuildDrawList(items);
    Renderer& r = Current();
    r.BeginFrame(Screen::Instance().width, Screen::Instance().height);
    for (const auto& item : items) r.Draw(item);
    r.EndFrame();
}

namespace {
std::shared_ptr<Renderer>& InstalledRenderer() {
    static std::shared_ptr<Renderer> r = std::make_shared<NullRenderer>();
    return r;
}
}  // namespace

Renderer& Graphics::Current() {
    return *InstalledRenderer();
}

void Graphics::Install(std::shared_ptr<Renderer> renderer) {
    InstalledRenderer() = renderer ? std::move(renderer) : std::make_shared<NullRenderer>();
}

engine::Image BlankImage(int width, int height) {
    engine::Image img;
    img.width = std::max(width, 0);
    img.height = std::max(height, 0);
    img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, '\0');
    return img;
}

void NullRenderer::BeginFrame(int width, int height) {
    m_Width = width;
    m_Height = height;
    m_Count = 0;
    lastItems.clear();
}

void NullRenderer::Draw(const DrawItem& item) {
    ++m_Count;
    lastItemCount = m_Count;
    if (keepItems) lastItems.push_back(item);
}

engine::Image NullRenderer::ReadPixels() {
    int w = m_Width > 0 ? m_Width : Screen::Instance().width;
    int h = m_Height > 0 ? m_Height : Screen::Instance().height;
    return BlankImage(w, h);
}

engine::Image NullRenderer::RenderCamera(Node*, int width, int height) {
    return BlankImage(width, height);
}

// ---- hit testing ----

void CollectRaycastTargets(std::vector<RaycastTarget>& out) {
    out.clear();
    auto visit = [&](Graphic& g, uint8_t, Node* n, const Rect& rect, const Transform2D&,
                     const Clip& clip, const GroupState& group, int, int order, uint8_t) {
        if (!g.raycastTarget || !group.blocksRaycasts) return;
        out.push_back({&g, n, rect, clip.on, clip.rect, order});
    };
    WalkLayers(visit, true);
}

void RaycastAll(const std::vector<RaycastTarget>& targets, const Vector2& p,
                std::vector<RaycastResult>& out) {
    out.clear();
    for (size_t i = targets.size(); i-- > 0;) {
        const RaycastTarget& t = targets[i];
        if (!t.rect.Contains(p)) continue;
        if (t.clipped && !t.clip.Contains(p)) continue;
        if (!t.graphic->RaycastRefine(p)) continue;
        out.push_back({t.node, t.graphic, p, static_cast<int>(i), t.sortingOrder});
    }
}

RaycastResult Raycast(const Vector2& screen) {
    std::vector<RaycastTarget> targets;
    std::vector<RaycastResult> hits;
    CollectRaycastTargets(targets);
    RaycastAll(targets, screen, hits);
    return hits.empty() ? RaycastResult{} : hits.front();
}

void RaycastResult::Reflect(TypeBuilder<RaycastResult>& t) {
    t.Name("RaycastResult")
        .Field("node", &RaycastResult::node)
        .Field("graphic", &RaycastResult::graphic)
        .Field("screenPosition", &RaycastResult::screenPosition)
        .Field("depth", &RaycastResult::depth)
        .Field("sortingOrder", &RaycastResult::sortingOrder)
        .Method("IsValid", &RaycastResult::IsValid);
}

}  // namespace engine::ui
