#pragma once
// A scroll view: its content node moves inside the viewport by drags and the
// wheel, horizontally and/or vertically. Past the edges it springs back
// (Elastic, with `elasticity` the spring time), stops (Clamped) or goes on
// (Unrestricted); let go, it keeps moving with its velocity, slowing by
// `decelerationRate` per second (inertia). The normalised position is 0..1
// on each axis (0: left / bottom edge shown, 1: right / top). Scroll bars
// follow the position and move it. Movement runs in real time after the frame.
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
    struct Bounds {
        Vector2 min, max;
        Vector2 Size() const { return max - min; }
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
    bool m_HasPrev = false;
    int m_HListener = 0, m_VListener = 0;
    Ref<Scrollbar> m_HookedH, m_HookedV;
};

}  // namespace engine::ui
