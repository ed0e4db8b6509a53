#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "engine/Node.h"
#include "engine/Screen.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

bool Canvas::IsRootCanvas() const {
    for (Node* n = GetNode() ? GetNode()->GetParent() : nullptr; n; n = n->GetParent())
        if (n->GetComponent<Canvas>()) return false;
    return true;
}

Canvas* Canvas::RootCanvas() const {
    return GetNode() ? Layout::RootCanvasOf(GetNode()) : nullptr;
}

float Canvas::ScaleFactor() const {
    Canvas* root = RootCanvas();
    if (!root || !root->GetNode()) return 1;
    auto* scaler = root->GetNode()->GetComponent<CanvasScaler>();
    if (!scaler || !scaler->GetEnabled()) return 1;
    const Screen& screen = Screen::Instance();
    float s = scaler->ComputeScale(
        {static_cast<float>(screen.width), static_cast<float>(screen.height)}, screen.dpi);
    return std::isfinite(s) && s > 1e-4f ? s : 1;
}

int Canvas::LayerOrder() const {
    if (IsLayer()) return sortingOrder;
    Canvas* root = RootCanvas();
    return root ? root->sortingOrder : sortingOrder;
}

void Canvas::OnEnable() {
    Layout::AddCanvas(this);
    GetNode()->MarkLayoutDirty();
    EventSystem::Current().EnsureRunning();
}

void Canvas::OnDisable() {
    Layout::RemoveCanvas(this);
}

void Canvas::Reflect(TypeBuilder<Canvas>& t) {
    t.Name("Canvas")
        .Base<Component>()
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Property("isRootCanvas", &Canvas::IsRootCanvas)
        .Property("rootCanvas", [](const Canvas& c) { return c.RootCanvas(); })
        .Property("scaleFactor", &Canvas::ScaleFactor);
}

float CanvasScaler::ComputeScale(Vector2 screen, float dpi) const {
    switch (uiScaleMode) {
        case ScaleMode::ConstantPixelSize:
            return scaleFactor;
        case ScaleMode::ConstantPhysicalSize:
            return defaultDPI > 0 ? dpi / defaultDPI : 1;
        case ScaleMode::ScaleWithScreenSize: {
            if (referenceResolution.x <= 0 || referenceResolution.y <= 0) return 1;
            float wx = screen.x / referenceResolution.x;
            float wy = screen.y / referenceResolution.y;
            switch (screenMatchMode) {
                case ScreenMatchMode::Expand:
                    return std::min(wx, wy);
                case ScreenMatchMode::Shrink:
                    return std::max(wx, wy);
                default: {
                    float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
                    float lw = std::log2(wx), lh = std::log2(wy);
                    return std::exp2(lw + (lh - lw) * m);
                }
            }
        }
    }
    return 1;
}

void CanvasScaler::Reflect(TypeBuilder<CanvasScaler>& t) {
    t.Name("CanvasScaler")
        .Base<Component>()
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Field("defaultDPI", &CanvasScaler::defaultDPI)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
}

void GraphicRaycaster::Reflect(TypeBuilder<GraphicRaycaster>& t) {
    t.Name("GraphicRaycaster").Base<Component>();
}

void CanvasGroup::Reflect(TypeBuilder<CanvasGroup>& t) {
    t.Name("CanvasGroup")
        .Base<Component>()
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
}

GroupState GroupStateBelow(const Node* node, const GroupState& above) {
    GroupState s = above;
    for (auto& c : node->Components()) {
        auto* g = dynamic_cast<CanvasGroup*>(c.get());
        if (!g || !g->GetEnabled() || g->IsDestroying()) continue;
        if (g->ignoreParentGroups) s = GroupState{};
        s.alpha *= std::clamp(g->alpha, 0.0f, 1.0f);
        s.interactable = s.interactable && g->interactable;
        s.blocksRaycasts = s.blocksRaycasts && g->blocksRaycasts;
    }
    return s;
}

GroupState GroupStateOf(const Node* node) {
    std::vector<const Node*> chain;
    for (const Node* n = node; n; n = n->GetParent()) chain.push_back(n);
    GroupState s;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) s = GroupStateBelow(*it, s);
    return s;
}

}  // namespace engine::ui
