#pragma once
// Sliders and scroll bars. A slider's value runs from minValue to maxValue
// (whole numbers only, when asked); its fill rectangle and handle follow the
// value along its direction, and pressing or dragging in it sets the value.
// A scroll bar's value runs from 0 to 1, its handle covering `size` of the
// track. Values outside the range are clamped; a value given from outside
// (a script, a template) that was out of range also logs a warning.
#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

class Slider : public Selectable, public IDragHandler, public IInitializePotentialDragHandler {
public:
    Ref<Node> fillRect;
    Ref<Node> handleRect;
    SliderDirection direction = SliderDirection::LeftToRight;
    float minValue = 0;
    float maxValue = 1;
    bool wholeNumbers = false;
    float value = 0;
    UIEvent<float> onValueChanged;
    Slider() { onValueChanged.SetName("Slider.onValueChanged"); }

    // Clamps (warning when out of range) and notifies.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float NormalizedValue() const;
    void SetNormalizedValue(float n);
    void SetMinValue(float v);
    void SetMaxValue(float v);
    void SetWholeNumbers(bool v);
    void SetDirection(SliderDirection d);
    // The fill and handle placed for the current value.
    void UpdateVisuals();

    void OnEnable() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnMove(AxisEventData& e) override;

    static void Reflect(TypeBuilder<Slider>& t);

private:
    void Set(float v, bool notify, bool fromOutside);
    float Clamp(float v, bool warn) const;
    int Axis() const;
    bool Reversed() const;
    void UpdateDrag(const PointerEventData& e);
    Vector2 m_Offset;  // where the handle was grabbed, in its own space
};

class Scrollbar : public Selectable,
                  public IBeginDragHandler,
                  public IDragHandler,
                  public IInitializePotentialDragHandler {
public:
    Ref<Node> handleRect;
    ScrollbarDirection direction = ScrollbarDirection::LeftToRight;
    float value = 0;        // 0 to 1
    float size = 0.2f;      // 0 to 1: the handle's share of the track
    int numberOfSteps = 0;  // 0 or 1: continuous
    UIEvent<float> onValueChanged;
    Scrollbar() { onValueChanged.SetName("Scrollbar.onValueChanged"); }

    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    void SetSize(float s);
    void UpdateVisuals();

    void OnEnable() override;
    void OnPointerDown(PointerEventData& e) override;
    void OnBeginDrag(PointerEventData& e) override;
    void OnDrag(PointerEventData& e) override;
    void OnInitializePotentialDrag(PointerEventData& e) override;
    void OnMove(AxisEventData& e) override;

    static void Reflect(TypeBuilder<Scrollbar>& t);

private:
    void Set(float v, bool notify, bool fromOutside);
    int Axis() const;
    bool Reversed() const;
    void UpdateDrag(const PointerEventData& e);
    Vector2 m_Offset;
};

}  // namespace engine::ui
