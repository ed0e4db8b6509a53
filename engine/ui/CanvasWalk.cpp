// The walk over the canvases shared by drawing and hit testing.
#include <algorithm>
#include <cmath>
#include <typeindex>
#include <unordered_map>

#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/draw/DrawList.h"
#include "engine/draw/ScreenDraw.h"
#include "engine/text/GlyphAtlas.h"
#include "engine/text/TextLayout.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FontTextMeasure.h"
#include "engine/ui/Graphic.h"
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
};

uint8_t KindOf(Component* c) {
    static std::unordered_map<std::type_index, uint8_t> cache;
    std::type_index t(typeid(*c));
    if (auto it = cache.find(t); it != cache.end()) return it->second;
    uint8_t k = 0;
    if (dynamic_cast<Graphic*>(c)) k |= kGraphic;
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
void Walk(Node* n, const Transform2D& t, const GroupState& above, const Clip& clip, int order,
          Visit& visit, bool layerRoot, int depth = 0) {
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
            visit(*g, n, t.Apply(l.rect), t, g->maskable ? clip : Clip{}, group, order, kinds);
        }
    }
    Clip below = (kinds & (kRectMask | kMask)) ? ClipBelow(n, t, clip) : clip;
    for (auto& chp : n->Children()) {
        Node* ch = chp.get();
        if (!ch->GetActiveSelf()) continue;
        const LayoutCache& cl = Layout::ResolveWalking(ch);
        Walk(ch, t.Child(cl.pivotInParent, {ch->localScale.x, ch->localScale.y}), group, below,
             order, visit, false, depth + 1);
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
    for (auto& layer : Layers()) {
        if (forRaycasts && RaycastsOff(layer.canvas)) continue;
        Node* root = layer.canvas->GetNode();
        Layout::Resolve(root);
        GroupState group = root->GetParent() ? GroupStateOf(root->GetParent()) : GroupState{};
        Walk(root, Layout::ToScreen(root), group, ClipAbove(root), layer.order, visit, true);
    }
}

}  // namespace

// ---- drawing ----

namespace {

// The clip and alpha the list has pushed, changed only when a graphic that
// draws needs another: a graphic's primitives follow the pushes it needs.
struct ListState {
    DrawList& list;
    float screenHeight;
    bool clipped = false;
    Rect clip;
    float alpha = 1;

    void Need(const Clip& c, float a) {
        if (c.on != clipped || (c.on && !(c.rect == clip))) {
            if (clipped) list.PopClip();
            if (c.on) list.PushClip(FlipY(c.rect, screenHeight));
            clipped = c.on;
            clip = c.rect;
        }
        if (!(a == alpha)) {
            if (!(alpha == 1)) list.PopAlpha();
            if (!(a == 1)) list.PushAlpha(a);
            alpha = a;
        }
    }
};

}  // namespace

void Graphics::BuildDrawList(DrawList& out, std::vector<DrawnGraphic>* drawn) {
    const float screenHeight = float(Screen::Instance().height);
    const GlyphAtlas& atlas = TextEngine::Instance().Atlas();
    const DrawList::Mark start = out.GetMark();
    const size_t drawnStart = drawn ? drawn->size() : 0;
    for (int attempt = 0;; ++attempt) {
        const uint64_t generation = atlas.Generation();
        ListState state{out, screenHeight, false, {}, 1};
        auto visit = [&](Graphic& g, Node* n, const Rect& rect, const Transform2D& t,
                         const Clip& clip, const GroupState& group, int, uint8_t kinds) {
            if ((kinds & kMask) && HidesOwnGraphic(n)) return;
            const Color color = g.DrawColor();
            if (color.a * group.alpha <= 0 || rect.width <= 0 || rect.height <= 0) return;
            if (clip.on) {
                Rect both;
                if (!Intersect(rect, clip.rect, both)) return;
            }
            state.Need(clip, group.alpha);
            const size_t first = out.Commands().size();
            g.Emit({out, n, rect, screenHeight, std::fabs(t.scale.y), color});
            if (drawn && out.Commands().size() > first)
                drawn->push_back({&g, n, first, out.Commands().size()});
        };
        WalkLayers(visit, false);
        state.Need(Clip{}, 1);
        // Labels laid out later may have made the atlas start over, leaving the
        // glyphs of earlier ones stale: the whole UI once more.
        if (atlas.Generation() == generation || attempt > 0) return;
        out.Truncate(start);
        if (drawn) drawn->resize(drawnStart);
    }
}

void Graphics::RenderFrame() {
    static DrawList list;
    list.Clear();
    BuildDrawList(list);
    Current().Render(list, Screen::Instance().width, Screen::Instance().height);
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

void Graphics::Show(std::shared_ptr<Renderer> renderer) {
    Install(std::move(renderer));
    static int source = 0;
    auto& screen = ScreenDraw::Instance();
    if (!screen.HasSource(source))
        source = screen.AddSource([](DrawList& list) { BuildDrawList(list); });
    TextMeasure::Install(std::make_shared<FontTextMeasure>());
}

// ---- hit testing ----

void CollectRaycastTargets(std::vector<RaycastTarget>& out) {
    out.clear();
    auto visit = [&](Graphic& g, Node* n, const Rect& rect, const Transform2D&, const Clip& clip,
                     const GroupState& group, int order, uint8_t) {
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
