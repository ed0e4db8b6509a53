#pragma once
// Pointer hit tests over the UI: every raycast target (an enabled graphic
// with raycastTarget, under a group that blocks raycasts, on a canvas whose
// raycaster is not disabled) in drawing order; a point hits the last drawn
// target whose rectangle holds it, inside every mask above it.
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/TypeRegistry.h"

namespace engine {
class Node;
}

namespace engine::ui {

class Graphic;

struct RaycastResult {
    Ref<Node> node;  // the node of the graphic hit
    Ref<Graphic> graphic;
    Vector2 screenPosition;
    int depth = 0;         // place in drawing order (higher: drawn later)
    int sortingOrder = 0;  // of the canvas layer
    bool IsValid() const { return node.IsAlive(); }

    static void Reflect(TypeBuilder<RaycastResult>& t);
};

struct RaycastTarget {
    Graphic* graphic = nullptr;
    Node* node = nullptr;
    Rect rect;  // screen pixels
    bool clipped = false;
    Rect clip;
    int sortingOrder = 0;
};

// Every raycast target in drawing order (brings the layout up to date).
void CollectRaycastTargets(std::vector<RaycastTarget>& out);
// The targets of `targets` under `screen`, topmost first.
void RaycastAll(const std::vector<RaycastTarget>& targets, const Vector2& screen,
                std::vector<RaycastResult>& out);
// The topmost target under `screen`, collecting the targets afresh.
RaycastResult Raycast(const Vector2& screen);

}  // namespace engine::ui
