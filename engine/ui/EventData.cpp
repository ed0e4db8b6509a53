/*
 * Registers the event data types and PersistentCall with the type registry, so their members can
 * be reached by name. The pointer and axis types name BaseEventData as their base and list only
 * what they add. The strings are the public names: renaming a C++ member leaves them alone, while
 * changing a string breaks whoever looks it up.
 */
#include "engine/ui/EventData.h"

#include "engine/Node.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

void BaseEventData::Reflect(TypeBuilder<BaseEventData>& t) {
    t.Name("BaseEventData")
        .Field("used", &BaseEventData::used)
        .Field("selectedObject", &BaseEventData::selectedObject)
        .Method("Use", &BaseEventData::Use);
}

// The `used` flag, the selected object and Use come through the registered base, so they aren't
// repeated here.
void PointerEventData::Reflect(TypeBuilder<PointerEventData>& t) {
    t.Name("PointerEventData")
        .Base<BaseEventData>()
        .Field("pointerId", &PointerEventData::pointerId)
        .Field("position", &PointerEventData::position)
        .Field("delta", &PointerEventData::delta)
        .Field("pressPosition", &PointerEventData::pressPosition)
        .Field("scrollDelta", &PointerEventData::scrollDelta)
        .Field("button", &PointerEventData::button)
        .Field("clickCount", &PointerEventData::clickCount)
        .Field("clickTime", &PointerEventData::clickTime)
        .Field("eligibleForClick", &PointerEventData::eligibleForClick)
        .Field("dragging", &PointerEventData::dragging)
        .Field("useDragThreshold", &PointerEventData::useDragThreshold)
        .Field("pointerEnter", &PointerEventData::pointerEnter)
        .Field("pointerPress", &PointerEventData::pointerPress)
        .Field("lastPress", &PointerEventData::lastPress)
        .Field("rawPointerPress", &PointerEventData::rawPointerPress)
        .Field("pointerDrag", &PointerEventData::pointerDrag)
        .Field("pointerCurrentRaycast", &PointerEventData::pointerCurrentRaycast)
        .Field("pointerPressRaycast", &PointerEventData::pointerPressRaycast)
        .Field("hovered", &PointerEventData::hovered)
        .Method("IsPointerMoving", &PointerEventData::IsPointerMoving)
        .Method("IsScrolling", &PointerEventData::IsScrolling);
}

// Carries the movement both as a raw vector and as a direction; the two are separate fields, so
// writing one through reflection doesn't update the other.
void AxisEventData::Reflect(TypeBuilder<AxisEventData>& t) {
    t.Name("AxisEventData")
        .Base<BaseEventData>()
        .Field("moveVector", &AxisEventData::moveVector)
        .Field("moveDir", &AxisEventData::moveDir);
}

// Unlike the event types above, this one registers a default constructor.
void PersistentCall::Reflect(TypeBuilder<PersistentCall>& t) {
    t.Name("PersistentCall")
        .Constructor<>()
        .Field("target", &PersistentCall::target)
        .Field("method", &PersistentCall::method)
        .Field("argument", &PersistentCall::argument);
}

}  // namespace engine::ui
