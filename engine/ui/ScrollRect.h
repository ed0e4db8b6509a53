#pragma once
// A scroll view: its content node moves inside the viewport by drags and the
// wheel, horizontally and/or vertically. Past the edges it springs back
// (Elastic, with `elasticity` the spring time), stops (Clamped) or goes on
// (Unrestricted); let go, it keeps moving with its velocity, slowing by
// `decelerationRate` per second (inertia). The normalised position is 0..1
// on each axis (0: left / bottom edge shown, 1: right / top). Scroll bars
// follow the position and move it. Movement runs in real time after the frame.
// A drag moves the content with the pointer from where the press began; the
// wheel past an elastic edge meets more resistance the further out it is and
// never shows more than kWheelOverscroll of the view beyond the edge.
#include <functional>

#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

class ScrollRect : public Component,
                   public IInitializePotentialDragHandler,
                   public IBeginDragHandler,
                   public IDragHandler,
                   public IEndDragHandler,
                   public IScrollHandler {
public:
    Ref<Node> content;
    bool horizontal = true;
    bool vertical = true;
    MovementType movementType = MovementType::Elastic;
    float elasticity = 0.1f;
    bool inertia = true;
    float decelerationRate = 0.135f;
    float scrollSensitivity = 1;
    Ref<Node> viewport;  // this node when unset
    Ref<Scrollbar> horizontalScrollbar;
    Ref<Scrollbar> verticalScrollbar;
    UIEvent<Vector2> onValueChanged;
    ScrollRect() { onValueChanged.SetName("ScrollRect.onValueChanged"); }

    Vector2 velocity;

    Vector2 NormalizedPosition() const;
    void SetNormalizedPosition(Vector2 p);
    float HorizontalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float v);
    float VerticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float v);
    void StopMovement() { velocity = {}; }
    bool IsDragging() const { return m_Dragging; }
    Node* ViewNode() const;

    // The farthest the wheel takes an elastic content past its edge, as a
    // fraction of the view's size on that axis.
    static constexpr float kWheelOverscroll = 0.2f;

    // Content the content node stands for beyond its own rectangle on one axis
    // (0: x, 1: y), in the view's units: `low` past its left or bottom edge,
    // `high` past its right or top one. An owner showing a long content
    // through a shorter node (an item list longer than floats count exactly)
    // sets it; bounds, the normalised position and the scroll bars count it.
    void SetContentBeyond(int axis, double low, double high);
    // The owner moved the content node by `delta` on one axis and what it shows
    // by the opposite (re-basing): a drag under way and the velocity carry on.
    void ShiftContent(int axis, double delta);
    // Set by that owner: moves the content by `delta` on one axis for the
    // normalised position and the scroll bars, a step that may be more than
    // floats hold exactly; false leaves the step to the node's anchored
    // position, as when unset.
    std::function<bool(int axis, double delta)> moveContent;

    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnEndDrag(PointerEventData& e) override;
    void OnScroll(PointerEventData& e) override;

    static void Reflect(TypeBuilder<ScrollRect>& t);

private:
    // In double: a content standing for more than its node holds reaches
    // beyond what floats count exactly.
    struct Bounds {
        double min[2] = {0, 0}, max[2] = {0, 0};
        double Size(int axis) const { return max[axis] - min[axis]; }
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };
    Bounds ViewBounds() const;
    Bounds ContentBounds() const;
    Vector2 CalculateOffset(const Vector2& delta) const;
    void SetContentPosition(Vector2 p);
    float NormalizedOn(int axis) const;
    void SetNormalizedOn(float v, int axis);
    void UpdateScrollbars(const Vector2& offset);
    void HookScrollbars();

    bool m_Dragging = false;
    Vector2 m_PointerStart;
    Vector2 m_ContentStart;
    Vector2 m_PrevPosition;
    Bounds m_PrevView, m_PrevContent;
    double m_BeyondLow[2] = {0, 0}, m_BeyondHigh[2] = {0, 0};
    bool m_HasPrev = false;
    int m_HListener = 0, m_VListener = 0;
    Ref<Scrollbar> m_HookedH, m_HookedV;
};

}  // namespace engine::ui
