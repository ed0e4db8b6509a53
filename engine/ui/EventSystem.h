#pragma once
// The event system: turns each frame's input into UI events. Pointers are hit
// tested against the raycast targets in drawing order (canvas layers by sort
// order, then hierarchy order; masks respected), and events go to the
// handlers of the node hit or of its nearest ancestor that has one:
//
//   move:    exit / enter along the hierarchy between the old and new node
//            under the pointer; drag begin (past the drag threshold), drag
//   press:   deselect when the press lands outside the selection, down (its
//            handler node becomes the pressed node, or the nearest click
//            handler), consecutive-click count, initialise-potential-drag
//   release: up on the pressed node, click when released over the pressed
//            node's click handler, drop on the node under the pointer, end drag
//   wheel:   scroll;   keys: submit (Return), cancel (Escape), move (arrows)
//            to the selected node, unless it takes the keyboard (input fields)
//   each frame: update-selected on the selected node.
//
// Mouse buttons are the pointers -1 (left), -2 (right), -3 (middle); touches
// are pointers by finger id. Click counts use real time.
#include <map>
#include <memory>
#include <vector>

#include "engine/Object.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/EventData.h"
#include "engine/ui/Input.h"
#include "engine/ui/Raycast.h"

namespace engine {
class Node;
}

namespace engine::ui {

class EventSystem {
public:
    static EventSystem& Current();
    // Forgets pointers, selection and settings (tests).
    static void Reset();

    int pixelDragThreshold = 10;  // screen pixels before a press becomes a drag
    double clickInterval = 0.3;   // seconds between presses that count as consecutive
    bool sendNavigationEvents = true;

    Node* GetSelected() const { return m_Selected.Get(); }
    // Deselects the old node (deselect event) and selects the new one (select
    // event); a call from inside a select or deselect handler is refused.
    void SetSelected(Node* node);
    bool AlreadySelecting() const { return m_Selecting; }
    // Whether the pointer is over a UI element (its last hit test found one).
    bool IsPointerOverUI(int pointerId = -1) const;
    // The record of a tracked pointer, or null.
    std::shared_ptr<PointerEventData> GetPointer(int pointerId) const;

    // Installs the per-frame hook when it is not there.
    void EnsureRunning();
    // One frame: every event the input source took for this frame, then
    // hover refresh and update-selected. The frame hook calls it.
    void Process();

    static void Reflect(TypeBuilder<EventSystem>& t);

private:
    std::shared_ptr<PointerEventData>& Pointer(int id);
    RaycastResult HitTest(const Vector2& p);
    void MouseMoved(const Vector2& p);
    void Move(PointerEventData& data, const RaycastResult& hit);
    void EnterExit(PointerEventData& data, Node* enter);
    void Press(PointerEventData& data, const RaycastResult& hit);
    void Release(PointerEventData& data, const RaycastResult& hit);
    void Drag(PointerEventData& data);
    void ScrollAt(const Vector2& p, const Vector2& steps);
    void Key(KeyCode key, bool shift, bool control);
    void Text(const std::string& text);
    void Touch(const InputEvent& e);
    void DeselectIfElsewhere(Node* hit, BaseEventData& e);
    BaseEventData& Base();

    std::map<int, std::shared_ptr<PointerEventData>> m_Pointers;
    std::vector<RaycastTarget> m_Targets;
    std::vector<RaycastResult> m_Hits;
    Ref<Node> m_Selected;
    bool m_Selecting = false;
    std::shared_ptr<BaseEventData> m_Base;
    std::shared_ptr<AxisEventData> m_Axis;
};

}  // namespace engine::ui
