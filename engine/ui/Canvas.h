#pragma once
// Canvases: the roots of UI drawing. A root canvas spans the screen; its
// scaler says how many pixels a canvas unit is. Canvases draw in the order
// of their sort order (then hierarchy order); a nested canvas draws with its
// parent canvas unless it overrides the sorting.
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/UIEnums.h"

namespace engine::ui {

class Canvas : public Component {
public:
    int sortingOrder = 0;
    bool overrideSorting = false;  // nested canvases: draw as a layer of their own

    // No Canvas above it.
    bool IsRootCanvas() const;
    Canvas* RootCanvas() const;
    // Pixels per canvas unit: the root canvas's scaler's factor (1 without one).
    float ScaleFactor() const;
    // Whether it draws as its own layer (a root canvas, or a nested one overriding sorting).
    bool IsLayer() const { return IsRootCanvas() || overrideSorting; }
    // The sort order its layer uses.
    int LayerOrder() const;

    void OnEnable() override;
    void OnDisable() override;

    // Layout bookkeeping: what the root rectangle was worked out for.
    Vector2 appliedScreen;
    float appliedScale = 0;

    static void Reflect(TypeBuilder<Canvas>& t);
};

class CanvasScaler : public Component {
public:
    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1;                  // ConstantPixelSize
    Vector2 referenceResolution{800, 600};  // ScaleWithScreenSize
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    float matchWidthOrHeight = 0;  // 0 width, 1 height, between: a blend (in log space)
    float defaultDPI = 96;         // ConstantPhysicalSize: the density one unit per pixel
    float referencePixelsPerUnit = 100;

    // The factor for a screen of `screen` pixels at `dpi`.
    float ComputeScale(Vector2 screen, float dpi) const;

    static void Reflect(TypeBuilder<CanvasScaler>& t);
};

// Makes a canvas answer pointer hit tests. A canvas without one is hit
// tested as well; a disabled one turns hit tests of its canvas off.
class GraphicRaycaster : public Component {
public:
    static void Reflect(TypeBuilder<GraphicRaycaster>& t);
};

// Alpha and interaction for a whole subtree.
class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    static void Reflect(TypeBuilder<CanvasGroup>& t);
};

// The product of the group alphas above and on a node, and whether
// interaction and hit tests are allowed there.
struct GroupState {
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
};
GroupState GroupStateOf(const Node* node);
// One step down: the state below `node`, given the state above it.
GroupState GroupStateBelow(const Node* node, const GroupState& above);

}  // namespace engine::ui
