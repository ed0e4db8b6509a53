#pragma once
// Layout components that set rectangles. A grid lays its active children out
// in cells (each child anchored at the grid's top-left corner and sized to
// the cell); a content-size fitter sizes its node to what the node's content
// asks for (a label's text, an image's sprite, a grid's cells). Both can be
// disabled, which leaves the rectangles where they are. They run with the
// layout (Layout::Update) and write a rectangle only when it changes.
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/Layout.h"
#include "engine/ui/UIEnums.h"

namespace engine::ui {

struct RectOffset {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int Horizontal() const { return left + right; }
    int Vertical() const { return top + bottom; }

    static void Reflect(TypeBuilder<RectOffset>& t);
};

class GridLayoutGroup : public Component, public LayoutController, public LayoutElement {
public:
    RectOffset padding;
    Vector2 cellSize{100, 100};
    Vector2 spacing;
    GridCorner startCorner = GridCorner::UpperLeft;
    GridAxis startAxis = GridAxis::Horizontal;
    TextAnchor childAlignment = TextAnchor::UpperLeft;
    GridConstraint constraint = GridConstraint::Flexible;
    int constraintCount = 2;

    // The children it places: active ones with a rectangle, in order.
    std::vector<Node*> LaidOutChildren() const;

    int LayoutPass() const override { return 1; }
    void ApplyLayout() override;
    Vector2 MinLayoutSize() const override;
    Vector2 PreferredLayoutSize(float width) const override;

    void OnEnable() override;
    void OnDisable() override;

    static void Reflect(TypeBuilder<GridLayoutGroup>& t);
};

class ContentSizeFitter : public Component, public LayoutController {
public:
    FitMode horizontalFit = FitMode::Unconstrained;
    FitMode verticalFit = FitMode::Unconstrained;

    int LayoutPass() const override { return 0; }
    void ApplyLayout() override;

    void OnEnable() override;
    void OnDisable() override;

    static void Reflect(TypeBuilder<ContentSizeFitter>& t);
};

}  // namespace engine::ui
