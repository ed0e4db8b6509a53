#pragma once
// The layout of UI rectangles. A node's LayoutRect (anchors, pivot, anchored
// position, size delta) and its parent's rectangle give its own rectangle; a
// root canvas spans the screen in canvas units. Results are kept per node
// (Node::Layout()) and worked out again only when an input changed: a node's
// rectangle or parent (Node marks itself), a parent whose rectangle changed
// (it marks its children), or a canvas whose screen size or scale changed.
//
// Spaces: a node's own space has its origin at its pivot, in canvas units;
// screen space is pixels with the origin at the bottom-left corner, y up.
// A node's screen transform is its canvas's scale and the local scales of the
// nodes on the way down (scale about each pivot; rotation is not applied).
// A node without a rectangle takes its parent's rectangle and space.
#include <cstdint>
#include <vector>

#include "engine/Math.h"
#include "engine/Node.h"

namespace engine::ui {

class Canvas;

// Own space to screen: screen = offset + scale * local.
struct Transform2D {
    Vector2 offset;
    Vector2 scale{1, 1};
    Vector2 Apply(const Vector2& p) const {
        return {offset.x + scale.x * p.x, offset.y + scale.y * p.y};
    }
    // The rectangle's image, with a positive width and height.
    Rect Apply(const Rect& r) const;
    // The point of own space that lands on `screen`; (0, 0) scales map nowhere useful.
    Vector2 Inverse(const Vector2& screen) const;
    // This transform followed by a child's placement (pivot at `pivot`, scaled by `scale`).
    Transform2D Child(const Vector2& pivot, const Vector2& scale) const {
        return {Apply(pivot), {this->scale.x * scale.x, this->scale.y * scale.y}};
    }
};

// Components that set rectangles (grid layout, content-size fitter). Enabled
// ones run in every Update: pass 0 (sizes) deepest first, then pass 1
// (placing children) shallowest first. They write rectangles only when a
// value changes, so an idle layout costs a comparison per child.
class LayoutController {
public:
    virtual ~LayoutController() = default;
    virtual int LayoutPass() const = 0;
    virtual void ApplyLayout() = 0;
};

// What a node asks of its content for a content-size fitter.
class LayoutElement {
public:
    virtual ~LayoutElement() = default;
    virtual Vector2 MinLayoutSize() const { return {0, 0}; }
    // `width` is the width the node has (for sizes that wrap); < 0 when not known.
    virtual Vector2 PreferredLayoutSize(float width) const = 0;
};

class Layout {
public:
    // Walks go no deeper than this below a canvas (deeper nodes are not drawn or hit).
    static constexpr int kMaxLayoutDepth = 512;

    // Brings every rectangle up to date: canvases (screen size, scale), then
    // layout controllers, then the nodes whose inputs changed and what depends
    // on them. Cheap when nothing changed.
    static void Update();

    // The node's cached layout, current (its ancestors' too).
    static const LayoutCache& Resolve(Node* node);
    // Its rectangle in its own space (x, y: the lower-left corner).
    static Rect LocalRect(Node* node) { return Resolve(node).rect; }
    static Vector2 Size(Node* node) {
        const Rect& r = Resolve(node).rect;
        return {r.width, r.height};
    }
    static Transform2D ToScreen(Node* node);
    static Rect ScreenRect(Node* node) { return ToScreen(node).Apply(LocalRect(node)); }
    static Vector2 ScreenToLocal(Node* node, const Vector2& screen) {
        return ToScreen(node).Inverse(screen);
    }
    // The node's rectangle in the own space of `space` (through the screen).
    static Rect RectIn(Node* node, Node* space);
    // Sets the size along one axis (0 x, 1 y) keeping the anchors, as a size delta.
    static void SetSizeWithCurrentAnchors(Node* node, int axis, float size);

    // A node's local position. For a UI node (one with a rectangle, below a
    // root canvas or none) x and y are where its pivot lies in its parent's
    // own space, whose origin is the parent's pivot: the anchored position
    // plus the anchors' reference point. The layout places UI nodes by their
    // rectangle, so this is the local position that means something for them;
    // z is the transform's. Other nodes: the transform's localPosition.
    static Vector3 LocalPosition(Node* node);
    // Sets it: a UI node's anchored position moves by the difference (anchors,
    // pivot and size stay); other nodes' transform takes it as it is.
    static void SetLocalPosition(Node* node, const Vector3& position);

    // For walks that go down the tree: works the node out when it is dirty,
    // assuming its parent is current.
    static const LayoutCache& ResolveWalking(Node* node);

    // The root canvas a node belongs to (its nearest Canvas without a Canvas
    // above it), or null.
    static Canvas* RootCanvasOf(Node* node);

    // Registration (components do this themselves).
    static void AddCanvas(Canvas* c);
    static void RemoveCanvas(Canvas* c);
    static std::vector<Canvas*> Canvases();
    // `c` implements LayoutController.
    static void AddController(Component* c);
    static void RemoveController(Component* c);

    // How many node layouts were worked out since start (tests, benchmarks).
    static uint64_t ComputedCount();
    // Drops the queue and registrations (tests).
    static void Reset();
};

}  // namespace engine::ui
