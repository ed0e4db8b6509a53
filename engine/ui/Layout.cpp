#include "engine/ui/Layout.h"

#include <algorithm>
#include <cmath>

#include "engine/Screen.h"
#include "engine/ui/Canvas.h"

namespace engine::ui {

namespace {

constexpr int kMaxLayoutDepth = Layout::kMaxLayoutDepth;

struct State {
    std::vector<Ref<Node>> queue;
    std::vector<Ref<Canvas>> canvases;
    std::vector<Ref<Component>> controllers;
    uint64_t computed = 0;
    bool updating = false;
};
State& S() {
    static State s;
    return s;
}

void Enqueue(Node* n) {
    auto& q = S().queue;
    // Nobody drained it for a long time (no frames): drop what died meanwhile.
    if (q.size() >= 65536 && (q.size() & 0xFFFF) == 0)
        std::erase_if(q, [](const Ref<Node>& r) { return !r; });
    q.emplace_back(n);
}

void InstallHook() {
    Node::layoutDirtyHook = &Enqueue;
}

// The screen's size in pixels.
Vector2 ScreenSize() {
    const Screen& screen = Screen::Instance();
    return {static_cast<float>(screen.width), static_cast<float>(screen.height)};
}

bool SameRect(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The rectangle a root canvas has: the screen in canvas units, about its pivot.
void ComputeRootCanvas(Node* n, Canvas* c, LayoutCache& out) {
    float scale = c->ScaleFactor();
    Vector2 screen = ScreenSize();
    Vector2 size{screen.x / scale, screen.y / scale};
    Vector2 pivot = n->HasRect() ? n->GetRect().pivot : Vector2{0.5f, 0.5f};
    out.rect = {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
    out.pivotInParent = {0, 0};
    c->appliedScreen = screen;
    c->appliedScale = scale;
}

Canvas* RootCanvasOn(Node* n) {
    auto* c = n->GetComponent<Canvas>();
    return c && c->IsRootCanvas() ? c : nullptr;
}

// Works out one node from its parent's (current) layout.
void Compute(Node* n) {
    LayoutCache& out = n->Layout();
    Rect old = out.rect;
    ++S().computed;
    if (Canvas* c = RootCanvasOn(n)) {
        ComputeRootCanvas(n, c, out);
    } else {
        Node* p = n->GetParent();
        Rect parent = p ? p->Layout().rect : Rect{};
        if (!n->HasRect()) {
            out.rect = parent;
            out.pivotInParent = {0, 0};
        } else {
            const LayoutRect& r = n->GetRect();
            float minX = parent.x + r.anchorMin.x * parent.width;
            float minY = parent.y + r.anchorMin.y * parent.height;
            float maxX = parent.x + r.anchorMax.x * parent.width;
            float maxY = parent.y + r.anchorMax.y * parent.height;
            Vector2 size{maxX - minX + r.sizeDelta.x, maxY - minY + r.sizeDelta.y};
            out.pivotInParent = {minX + (maxX - minX) * r.pivot.x + r.anchoredPosition.x,
                                 minY + (maxY - minY) * r.pivot.y + r.anchoredPosition.y};
            out.rect = {-r.pivot.x * size.x, -r.pivot.y * size.y, size.x, size.y};
        }
    }
    out.dirty = false;
    // Children are placed in this rectangle: they follow when it changed.
    if (!SameRect(old, out.rect))
        for (auto& ch : n->Children()) ch->Layout().dirty = true;
}

// Resolves the flagged children below a current node.
void ResolveDirtyBelow(Node* n, int depth = 0) {
    if (depth >= kMaxLayoutDepth) return;  // deeper nodes are worked out when read
    for (auto& ch : n->Children()) {
        if (!ch->Layout().dirty) continue;
        Compute(ch.get());
        ResolveDirtyBelow(ch.get(), depth + 1);
    }
}

int Depth(const Node* n) {
    int d = 0;
    for (const Node* p = n->GetParent(); p; p = p->GetParent()) ++d;
    return d;
}

}  // namespace

Rect Transform2D::Apply(const Rect& r) const {
    Vector2 a = Apply(Vector2{r.x, r.y});
    Vector2 b = Apply(Vector2{r.x + r.width, r.y + r.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

Vector2 Transform2D::Inverse(const Vector2& screen) const {
    return {scale.x != 0 ? (screen.x - offset.x) / scale.x : 0,
            scale.y != 0 ? (screen.y - offset.y) / scale.y : 0};
}

const LayoutCache& Layout::Resolve(Node* node) {
    // The chain up to the root canvas (or the top), then down, each made current.
    Node* chain[kMaxLayoutDepth];
    int n = 0;
    for (Node* x = node; x && n < kMaxLayoutDepth; x = x->GetParent()) {
        chain[n++] = x;
        if (RootCanvasOn(x)) break;
    }
    for (int i = n - 1; i >= 0; --i)
        if (chain[i]->Layout().dirty) Compute(chain[i]);
    return node->Layout();
}

const LayoutCache& Layout::ResolveWalking(Node* node) {
    if (node->Layout().dirty) Compute(node);
    return node->Layout();
}

Transform2D Layout::ToScreen(Node* node) {
    const LayoutCache& l = Resolve(node);
    if (Canvas* c = RootCanvasOn(node)) {
        float s = c->ScaleFactor();
        return {{-s * l.rect.x, -s * l.rect.y}, {s, s}};
    }
    Node* p = node->GetParent();
    if (!p) return {};
    return ToScreen(p).Child(l.pivotInParent, {node->localScale.x, node->localScale.y});
}

Rect Layout::RectIn(Node* node, Node* space) {
    Rect screen = ScreenRect(node);
    Transform2D t = ToScreen(space);
    Vector2 a = t.Inverse({screen.x, screen.y});
    Vector2 b = t.Inverse({screen.x + screen.width, screen.y + screen.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

void Layout::SetSizeWithCurrentAnchors(Node* node, int axis, float size) {
    Node* p = node->GetParent();
    Vector2 parent = p ? Size(p) : Vector2{};
    LayoutRect r = node->GetRect();
    if (axis == 0)
        r.sizeDelta.x = size - (r.anchorMax.x - r.anchorMin.x) * parent.x;
    else
        r.sizeDelta.y = size - (r.anchorMax.y - r.anchorMin.y) * parent.y;
    node->SetRect(r);
}

namespace {
bool PlacedByRect(Node* node) {
    return node->HasRect() && !RootCanvasOn(node);
}
}  // namespace

Vector3 Layout::LocalPosition(Node* node) {
    if (!PlacedByRect(node)) return node->localPosition;
    const Vector2& p = Resolve(node).pivotInParent;
    return {p.x, p.y, node->localPosition.z};
}

void Layout::SetLocalPosition(Node* node, const Vector3& position) {
    if (!PlacedByRect(node)) {
        node->localPosition = position;
        return;
    }
    // The anchors' reference point in the parent: the pivot's place less the offset.
    const Vector2 pivot = Resolve(node).pivotInParent;
    LayoutRect r = node->GetRect();
    const Vector2 reference{pivot.x - r.anchoredPosition.x, pivot.y - r.anchoredPosition.y};
    r.anchoredPosition = {position.x - reference.x, position.y - reference.y};
    node->SetRect(r);
    node->localPosition.z = position.z;
}

Canvas* Layout::RootCanvasOf(Node* node) {
    Canvas* found = nullptr;
    for (Node* n = node; n; n = n->GetParent())
        if (auto* c = n->GetComponent<Canvas>()) found = c;
    return found;
}

void Layout::Update() {
    InstallHook();
    State& s = S();
    if (s.updating) return;
    s.updating = true;
    struct Done {
        ~Done() { S().updating = false; }
    } done;

    // Canvases whose screen or scale changed.
    Vector2 screen = ScreenSize();
    for (Canvas* c : Canvases()) {
        if (!c->IsRootCanvas()) continue;
        if (c->appliedScreen == screen && c->appliedScale == c->ScaleFactor()) continue;
        c->GetNode()->MarkLayoutDirty();
        c->GetNode()->Layout().dirty = true;
    }

    // Layout controllers: sizes deepest first, then placements shallowest first.
    if (!s.controllers.empty()) {
        std::erase_if(s.controllers, [](const Ref<Component>& r) { return !r; });
        std::vector<std::pair<int, LayoutController*>> sizes, places;
        for (auto& r : s.controllers) {
            Component* c = r.Get();
            if (!c->IsActiveAndEnabled()) continue;
            auto* lc = dynamic_cast<LayoutController*>(c);
            if (!lc) continue;
            (lc->LayoutPass() == 0 ? sizes : places).emplace_back(Depth(c->GetNode()), lc);
        }
        std::stable_sort(sizes.begin(), sizes.end(),
                         [](auto& a, auto& b) { return a.first > b.first; });
        std::stable_sort(places.begin(), places.end(),
                         [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& [d, lc] : sizes) lc->ApplyLayout();
        for (auto& [d, lc] : places) lc->ApplyLayout();
    }

    // Nodes whose inputs changed, and what hangs below them.
    while (!s.queue.empty()) {
        auto batch = std::move(s.queue);
        s.queue.clear();
        for (auto& r : batch) {
            Node* n = r.Get();
            if (!n) continue;
            n->Layout().queued = false;
            Resolve(n);
            ResolveDirtyBelow(n);
        }
    }
}

void Layout::AddCanvas(Canvas* c) {
    InstallHook();
    for (auto& r : S().canvases)
        if (r.Get() == c) return;
    S().canvases.emplace_back(c);
}

void Layout::RemoveCanvas(Canvas* c) {
    std::erase_if(S().canvases, [c](const Ref<Canvas>& r) { return !r || r.Get() == c; });
}

std::vector<Canvas*> Layout::Canvases() {
    State& s = S();
    std::erase_if(s.canvases, [](const Ref<Canvas>& r) { return !r; });
    std::vector<Canvas*> out;
    for (auto& r : s.canvases) out.push_back(r.Get());
    return out;
}

void Layout::AddController(Component* c) {
    InstallHook();
    for (auto& r : S().controllers)
        if (r.Get() == c) return;
    S().controllers.emplace_back(c);
}

void Layout::RemoveController(Component* c) {
    std::erase_if(S().controllers, [c](const Ref<Component>& r) { return !r || r.Get() == c; });
}

uint64_t Layout::ComputedCount() {
    return S().computed;
}

void Layout::Reset() {
    S().queue.clear();
    S().canvases.clear();
    S().controllers.clear();
}

}  // namespace engine::ui
