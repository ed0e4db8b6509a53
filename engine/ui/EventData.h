#pragma once
// The input layer's event records and the handler interfaces a component
// implements to receive them. A pointer's record lives as long as the pointer
// is tracked and is handed to every handler of that pointer's events (scripts
// may keep it); selection, submit and cancel get a plain record; move gets an
// axis record.
#include <memory>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/Raycast.h"
#include "engine/ui/UIEnums.h"

namespace engine {
class Node;
}

namespace engine::ui {

class BaseEventData : public std::enable_shared_from_this<BaseEventData> {
public:
    virtual ~BaseEventData() = default;
    // A handler marks the event used; the event system reads nothing from it.
    bool used = false;
    void Use() { used = true; }
    // The node selected when the event was made.
    Ref<Node> selectedObject;

    static void Reflect(TypeBuilder<BaseEventData>& t);
};

class PointerEventData : public BaseEventData {
public:
    // -1, -2, -3: the mouse's left, right and middle button; 0 and up: touches by finger id.
    int pointerId = -1;
    Vector2 position;       // screen pixels, origin bottom-left
    Vector2 delta;          // since the last frame
    Vector2 pressPosition;  // where the press began
    Vector2 scrollDelta;    // wheel steps (y > 0: away from the user)
    InputButton button = InputButton::Left;
    int clickCount = 0;    // consecutive clicks on the same node
    double clickTime = 0;  // real time of the last press
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;

    Ref<Node> pointerEnter;     // the node the pointer is over (its enter handler)
    Ref<Node> pointerPress;     // the node that took the press (down or click handler)
    Ref<Node> lastPress;        // the node of the previous press
    Ref<Node> rawPointerPress;  // the node hit at the press
    Ref<Node> pointerDrag;      // the node receiving drag events
    RaycastResult pointerCurrentRaycast;
    RaycastResult pointerPressRaycast;
    std::vector<Ref<Node>> hovered;  // every node the pointer is in, from the top

    bool IsPointerMoving() const { return delta.x != 0 || delta.y != 0; }
    bool IsScrolling() const { return scrollDelta.x != 0 || scrollDelta.y != 0; }

    static void Reflect(TypeBuilder<PointerEventData>& t);
};

class AxisEventData : public BaseEventData {
public:
    Vector2 moveVector;
    MoveDirection moveDir = MoveDirection::None;

    static void Reflect(TypeBuilder<AxisEventData>& t);
};

// ---- handlers ----

struct IPointerEnterHandler {
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(PointerEventData& e) = 0;
};
struct IPointerExitHandler {
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(PointerEventData& e) = 0;
};
struct IPointerDownHandler {
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(PointerEventData& e) = 0;
};
struct IPointerUpHandler {
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(PointerEventData& e) = 0;
};
struct IPointerClickHandler {
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(PointerEventData& e) = 0;
};
struct IInitializePotentialDragHandler {
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
struct IBeginDragHandler {
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(PointerEventData& e) = 0;
};
struct IDragHandler {
    virtual ~IDragHandler() = default;
    virtual void OnDrag(PointerEventData& e) = 0;
};
struct IEndDragHandler {
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(PointerEventData& e) = 0;
};
struct IDropHandler {
    virtual ~IDropHandler() = default;
    virtual void OnDrop(PointerEventData& e) = 0;
};
struct IScrollHandler {
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(PointerEventData& e) = 0;
};
struct IUpdateSelectedHandler {
    virtual ~IUpdateSelectedHandler() = default;
    virtual void OnUpdateSelected(BaseEventData& e) = 0;
};
struct ISelectHandler {
    virtual ~ISelectHandler() = default;
    virtual void OnSelect(BaseEventData& e) = 0;
};
struct IDeselectHandler {
    virtual ~IDeselectHandler() = default;
    virtual void OnDeselect(BaseEventData& e) = 0;
};
struct IMoveHandler {
    virtual ~IMoveHandler() = default;
    virtual void OnMove(AxisEventData& e) = 0;
};
struct ISubmitHandler {
    virtual ~ISubmitHandler() = default;
    virtual void OnSubmit(BaseEventData& e) = 0;
};
struct ICancelHandler {
    virtual ~ICancelHandler() = default;
    virtual void OnCancel(BaseEventData& e) = 0;
};

// A selected node that takes the keyboard (a focused input field): while it
// wants it, keys and typed text go to it and not to navigation, submit and cancel.
struct IKeyboardHandler {
    virtual ~IKeyboardHandler() = default;
    virtual bool WantsKeyboard() const = 0;
    virtual void OnKey(KeyCode key, bool shift, bool control) = 0;
    virtual void OnTextInput(const std::string& text) = 0;
};

// The shared handle of an event record (for callbacks that keep it).
template <typename T>
std::shared_ptr<T> SharedEvent(T& e) {
    return std::static_pointer_cast<T>(e.shared_from_this());
}

}  // namespace engine::ui
