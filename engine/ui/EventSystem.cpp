/*
 * Turns a frame's input into handler calls on UI nodes. Process takes the events in order: mouse
 * and touch input is hit tested, updates the pointer's record and runs through hover, press, drag
 * and release, while keys and text go to the selected node. The pointer records and the selection
 * carry state from one event to the next, so the order of steps within a press or release matters.
 * Handlers run in the middle of these steps and may change the UI or the selection.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/TypeName.h"
#include "engine/World.h"
#include "engine/ui/ExecuteEvents.h"
#include "engine/ui/UIFrame.h"

namespace engine::ui {

// A null `e` stands for a thrown object not derived from std::exception, which has no text to log.
void LogHandlerFailure(const char* what, const std::exception* e) {
    std::string name = BareName(DemangledName(what));
    if (e)
        Debug::LogException(name, e->what());
    else
        Debug::LogException(name, "non-standard exception");
}

namespace {

// Returned by reference so that Current can create the instance and Reset can clear the same
// static.
EventSystem*& Instance() {
    static EventSystem* es = nullptr;
    return es;
}

double Now() {
    return World::Instance().time.realtimeSinceStartup;
}

// The pressed node changes; the one before is remembered for click counting.
void SetPress(PointerEventData& d, Node* n) {
    // Setting the same node again must not overwrite lastPress. Release sets null, which moves the
    // pressed node into lastPress for the next Press to compare with.
    if (d.pointerPress.Get() == n) return;
    d.lastPress = d.pointerPress;
    d.pointerPress = n;
}

// The nearest node that is `a` or above it and also `b` or above it: for siblings A and B under P
// it is P, and for A and P it is P too. Null when either is null or they share no ancestor.
Node* CommonRoot(Node* a, Node* b) {
    for (Node* x = a; x; x = x->GetParent())
        for (Node* y = b; y; y = y->GetParent())
            if (x == y) return x;
    return nullptr;
}

MoveDirection DirectionOf(KeyCode k) {
    switch (k) {
        case KeyCode::LeftArrow:
            return MoveDirection::Left;
        case KeyCode::RightArrow:
            return MoveDirection::Right;
        case KeyCode::UpArrow:
            return MoveDirection::Up;
        case KeyCode::DownArrow:
            return MoveDirection::Down;
        // None tells Key that the key is not an arrow.
        default:
            return MoveDirection::None;
    }
}

}  // namespace

EventSystem& EventSystem::Current() {
    if (!Instance()) Instance() = new EventSystem();
    return *Instance();
}

void EventSystem::Reset() {
    delete Instance();
    Instance() = nullptr;
}

void EventSystem::EnsureRunning() {
    UIFrame::EnsureHooked();
}

// Plain events share this one record, so a handler that keeps it sees it refilled by the next
// call. selectedObject is the selection at the time of the call.
BaseEventData& EventSystem::Base() {
    if (!m_Base) m_Base = std::make_shared<BaseEventData>();
    m_Base->used = false;
    m_Base->selectedObject = m_Selected;
    return *m_Base;
}

std::shared_ptr<PointerEventData>& EventSystem::Pointer(int id) {
    auto& p = m_Pointers[id];
    if (!p) {
        p = std::make_shared<PointerEventData>();
        p->pointerId = id;
        // Mouse ids -1, -2, -3 give button values 0, 1, 2; touches count as the left button.
        p->button = id < 0 ? static_cast<InputButton>(-id - 1) : InputButton::Left;
    }
    return p;
}

std::shared_ptr<PointerEventData> EventSystem::GetPointer(int id) const {
    // Unlike the [] in Pointer, a lookup with find creates no record for an untracked id.
    auto it = m_Pointers.find(id);
    return it == m_Pointers.end() ? nullptr : it->second;
}

bool EventSystem::IsPointerOverUI(int id) const {
    auto p = GetPointer(id);
    return p && p->pointerEnter.IsAlive();
}

RaycastResult EventSystem::HitTest(const Vector2& p) {
    CollectRaycastTargets(m_Targets);
    RaycastAll(m_Targets, p, m_Hits);
    // With no hit the result still carries the tested position, but its node is null.
    return m_Hits.empty() ? RaycastResult{{}, {}, p, 0, 0} : m_Hits.front();
}

void EventSystem::SetSelected(Node* node) {
    if (m_Selecting) {
        Debug::LogError("EventSystem.SetSelected: a selection is already being made");
        return;
    }
    if (m_Selected.Get() == node) return;
    m_Selecting = true;
    // Clears the flag on every way out, an exception included; left set, it would refuse all later
    // selections.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_Selecting};
    Node* old = m_Selected.Get();
    BaseEventData& e = Base();
    // The old node is told while it is still the selection, so selectedObject names it. The second
    // Base() call refills the same record with the new node.
    Execute<IDeselectHandler>(old, [&](IDeselectHandler& h) { h.OnDeselect(e); });
    m_Selected = node;
    BaseEventData& e2 = Base();
    Execute<ISelectHandler>(node, [&](ISelectHandler& h) { h.OnSelect(e2); });
}

void EventSystem::DeselectIfElsewhere(Node* hit, BaseEventData&) {
    // Compares the nearest select handler, not the hit itself, so pressing a label inside the
    // selected button keeps the selection. This only clears a selection; it never selects the node
    // hit.
    Node* handler = GetEventHandler<ISelectHandler>(hit);
    if (handler != m_Selected.Get()) SetSelected(nullptr);
}

// ---- pointers ----

void EventSystem::EnterExit(PointerEventData& d, Node* enter) {
    Node* old = d.pointerEnter.Get();
    // Without both an old and a new node there is no shared branch to keep, so the hovered list
    // decides who gets an exit.
    if (!enter || !old) {
        // Leave everything hovered.
        auto hovered = d.hovered;
        // Walks a copy, since the handlers receive `d` and could change d.hovered during the loop.
        for (auto& h : hovered)
            Execute<IPointerExitHandler>(h.Get(),
                                         [&](IPointerExitHandler& x) { x.OnPointerExit(d); });
        d.hovered.clear();
        d.pointerEnter = nullptr;
        if (!enter) return;
        old = nullptr;
    }
    if (old == enter) return;
    // Only the branches below the shared ancestor change. With A and B under P, moving from A to B
    // sends exit to A and enter to B, and nothing to P; moving from A to P sends only A's exit.
    Node* root = CommonRoot(old, enter);
    for (Node* t = old; t && t != root; t = t->GetParent()) {
        Execute<IPointerExitHandler>(t, [&](IPointerExitHandler& x) { x.OnPointerExit(d); });
        std::erase_if(d.hovered, [t](const Ref<Node>& r) { return r.Get() == t || !r; });
    }
    // Set between the two loops, so exit handlers still read the old node here and enter handlers
    // the new one.
    d.pointerEnter = enter;
    for (Node* t = enter; t && t != root; t = t->GetParent()) {
        Execute<IPointerEnterHandler>(t, [&](IPointerEnterHandler& x) { x.OnPointerEnter(d); });
        d.hovered.emplace_back(t);
    }
}

void EventSystem::Move(PointerEventData& d, const RaycastResult& hit) {
    d.pointerCurrentRaycast = hit;
    Drag(d);
}

void EventSystem::Drag(PointerEventData& d) {
    if (!d.IsPointerMoving() || !d.pointerDrag) return;
    if (!d.dragging) {
        float dx = d.pressPosition.x - d.position.x, dy = d.pressPosition.y - d.position.y;
        float t = static_cast<float>(pixelDragThreshold);
        // Compares squared lengths. With a threshold of 10, an offset of 6 and 8 pixels gives 36 +
        // 64 = 100 and starts the drag; 6 and 7 gives 85 and does not. With useDragThreshold off,
        // the first movement starts it.
        if (!d.useDragThreshold || dx * dx + dy * dy >= t * t) {
            Execute<IBeginDragHandler>(d.pointerDrag.Get(),
                                       [&](IBeginDragHandler& h) { h.OnBeginDrag(d); });
            d.dragging = true;
        }
    }
    if (!d.dragging) return;
    // A press that turned into someone else's drag is no click any more.
    if (d.pointerPress && d.pointerPress != d.pointerDrag) {
        // The pressed node gets its up now, and clearing the press keeps Release from sending
        // another up or a click. When one node takes both press and drag, this block is skipped
        // and a release over it can still click.
        Execute<IPointerUpHandler>(d.pointerPress.Get(),
                                   [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
        d.eligibleForClick = false;
        SetPress(d, nullptr);
        d.rawPointerPress = nullptr;
    }
    Execute<IDragHandler>(d.pointerDrag.Get(), [&](IDragHandler& h) { h.OnDrag(d); });
}

void EventSystem::Press(PointerEventData& d, const RaycastResult& hit) {
    Node* over = hit.node.Get();
    d.eligibleForClick = true;
    d.delta = {};
    d.dragging = false;
    // Reset before the potential-drag handlers run at the end, so they can turn it off for this
    // press.
    d.useDragThreshold = true;
    d.pressPosition = d.position;
    d.pointerPressRaycast = hit;
    d.pointerCurrentRaycast = hit;
    // Done before the down event, so that a selection made by a down handler is not cleared again.
    DeselectIfElsewhere(over, d);

    Node* pressed = ExecuteHierarchy<IPointerDownHandler>(
        over, [&](IPointerDownHandler& h) { h.OnPointerDown(d); });
    // A node with only a click handler must still become the pressed node, because Release clicks
    // nothing else.
    if (!pressed) pressed = GetEventHandler<IPointerClickHandler>(over);
    double now = Now();
    // Must be compared before SetPress below replaces lastPress. With an interval of 0.3, presses
    // on one node at 10.0, 10.2 and 10.6 count 1, 2, 1: time runs from the previous press, and the
    // last gap is 0.4.
    if (pressed && pressed == d.lastPress.Get()) {
        d.clickCount = now - d.clickTime < clickInterval ? d.clickCount + 1 : 1;
    } else {
        d.clickCount = 1;
    }
    d.clickTime = now;
    SetPress(d, pressed);
    d.rawPointerPress = over;

    // Found independently of the pressed node, so a button inside a draggable list can take the
    // press while the list takes the drag.
    d.pointerDrag = GetEventHandler<IDragHandler>(over);
    if (Node* drag = d.pointerDrag.Get())
        Execute<IInitializePotentialDragHandler>(
            drag, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(d); });
}

void EventSystem::Release(PointerEventData& d, const RaycastResult& hit) {
    Node* over = hit.node.Get();
    d.pointerCurrentRaycast = hit;
    Execute<IPointerUpHandler>(d.pointerPress.Get(),
                               [&](IPointerUpHandler& h) { h.OnPointerUp(d); });
    // Looked up from the node under the pointer, so pressing a button's label and releasing on its
    // icon still clicks the button.
    Node* clickHandler = GetEventHandler<IPointerClickHandler>(over);
    if (d.pointerPress && d.pointerPress.Get() == clickHandler && d.eligibleForClick)
        Execute<IPointerClickHandler>(clickHandler,
                                      [&](IPointerClickHandler& h) { h.OnPointerClick(d); });
    if (d.pointerDrag && d.dragging)
        ExecuteHierarchy<IDropHandler>(over, [&](IDropHandler& h) { h.OnDrop(d); });
    d.eligibleForClick = false;
    SetPress(d, nullptr);
    d.rawPointerPress = nullptr;
    // Comes after the drop, with the press already cleared. dragging and pointerDrag are reset
    // only afterwards, so the handler can still read them.
    if (d.pointerDrag && d.dragging)
        Execute<IEndDragHandler>(d.pointerDrag.Get(), [&](IEndDragHandler& h) { h.OnEndDrag(d); });
    d.dragging = false;
    d.pointerDrag = nullptr;
}

void EventSystem::MouseMoved(const Vector2& p) {
    RaycastResult hit = HitTest(p);
    // The three buttons share one cursor, so their records are all moved before any hover or drag
    // handler runs.
    for (int id : {-1, -2, -3}) {
        auto& d = *Pointer(id);
        d.delta = p - d.position;
        d.position = p;
    }
    // Enter and exit follow the left button's record; a held button keeps
    // hovering what it pressed until release (as the pointer moves on).
    EnterExit(*Pointer(-1), hit.node.Get());
    for (int id : {-1, -2, -3}) Move(*Pointer(id), hit);
}

void EventSystem::ScrollAt(const Vector2& p, const Vector2& steps) {
    auto& d = *Pointer(-1);
    RaycastResult hit = HitTest(p);
    // Kept on the left button's record until Process zeroes it in the next frame. A zero step is
    // stored but sent to no one.
    d.scrollDelta = steps;
    d.pointerCurrentRaycast = hit;
    if (!d.IsScrolling()) return;
    Node* handler = GetEventHandler<IScrollHandler>(hit.node.Get());
    Execute<IScrollHandler>(handler, [&](IScrollHandler& h) { h.OnScroll(d); });
}

void EventSystem::Touch(const InputEvent& e) {
    // A copy of the shared pointer, not a reference into the map, keeps the record alive past the
    // erase below.
    auto dp = Pointer(e.fingerId);
    auto& d = *dp;
    RaycastResult hit = HitTest(e.position);
    switch (e.phase) {
        case TouchPhase::Began:
            d.delta = {};
            d.position = e.position;
            EnterExit(d, hit.node.Get());
            Press(d, hit);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            d.delta = e.position - d.position;
            d.position = e.position;
            EnterExit(d, hit.node.Get());
            Move(d, hit);
            break;
        case TouchPhase::Ended:
        case TouchPhase::Canceled:
            d.delta = e.position - d.position;
            d.position = e.position;
            // Up and click go out before the hover exits. The record is dropped last, so the next
            // touch with this id starts with a fresh one.
            Release(d, hit);
            EnterExit(d, nullptr);
            m_Pointers.erase(e.fingerId);
            break;
    }
}

// ---- keys ----

void EventSystem::Key(KeyCode key, bool shift, bool control) {
    Node* sel = m_Selected.Get();
    if (sel) {
        for (auto& c : sel->Components()) {
            auto* k = dynamic_cast<IKeyboardHandler*>(c.get());
            // One willing handler claims the key: Return, Escape and arrows then cause no submit,
            // cancel or move. This comes before the sendNavigationEvents test, so turning
            // navigation off does not stop typing.
            if (k && c->IsActiveAndEnabled() && k->WantsKeyboard()) {
                Execute<IKeyboardHandler>(sel, [&](IKeyboardHandler& h) {
                    // Asked again per handler, because Execute visits every keyboard handler on
                    // the node and some may not want the key.
                    if (h.WantsKeyboard()) h.OnKey(key, shift, control);
                });
                return;
            }
        }
    }
    if (!sendNavigationEvents || !sel) return;
    if (key == KeyCode::Return || key == KeyCode::KeypadEnter) {
        BaseEventData& e = Base();
        Execute<ISubmitHandler>(sel, [&](ISubmitHandler& h) { h.OnSubmit(e); });
    } else if (key == KeyCode::Escape) {
        BaseEventData& e = Base();
        Execute<ICancelHandler>(sel, [&](ICancelHandler& h) { h.OnCancel(e); });
    } else if (MoveDirection dir = DirectionOf(key); dir != MoveDirection::None) {
        if (!m_Axis) m_Axis = std::make_shared<AxisEventData>();
        AxisEventData& a = *m_Axis;
        a.used = false;
        a.selectedObject = m_Selected;
        a.moveDir = dir;
        a.moveVector = dir == MoveDirection::Left    ? Vector2{-1, 0}
                       : dir == MoveDirection::Right ? Vector2{1, 0}
                       : dir == MoveDirection::Up    ? Vector2{0, 1}
                                                     : Vector2{0, -1};
        Execute<IMoveHandler>(sel, [&](IMoveHandler& h) { h.OnMove(a); });
    }
}

void EventSystem::Text(const std::string& text) {
    Node* sel = m_Selected.Get();
    if (!sel || text.empty()) return;
    Execute<IKeyboardHandler>(sel, [&](IKeyboardHandler& h) {
        if (h.WantsKeyboard()) h.OnTextInput(text);
    });
}

// ---- the frame ----

void EventSystem::Process() {
    bool mouseEvent = false;
    const auto events = Input::FrameEvents();  // a handler may post more input
    for (auto& d : m_Pointers) d.second->scrollDelta = {};
    for (const auto& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::PointerMove:
                mouseEvent = true;
                MouseMoved(e.position);
                break;
            case InputEvent::Kind::PointerDown:
            case InputEvent::Kind::PointerUp: {
                mouseEvent = true;
                // Brings hover and drags up to the event's position first. Handlers called there
                // may change the UI, so the hit is tested again below.
                MouseMoved(e.position);
                if (e.button < 0 || e.button > 2) break;
                auto dp = Pointer(-1 - e.button);
                RaycastResult hit = HitTest(e.position);
                if (e.kind == InputEvent::Kind::PointerDown) {
                    Press(*dp, hit);
                } else {
                    Release(*dp, hit);
                    // What the pointer is over now gets its enter, a press elsewhere being over.
                    if (e.button == 0 && hit.node.Get() != dp->pointerEnter.Get()) {
                        // Going through null empties the hovered list, so ancestors shared by both
                        // nodes also get an exit and a new enter.
                        EnterExit(*dp, nullptr);
                        EnterExit(*dp, hit.node.Get());
                    }
                }
                break;
            }
            case InputEvent::Kind::Scroll:
                mouseEvent = true;
                ScrollAt(e.position, e.scroll);
                break;
            case InputEvent::Kind::Touch:
                Touch(e);
                break;
            case InputEvent::Kind::KeyDown:
                Key(e.key, Input::Shift(), Input::Control());
                break;
            case InputEvent::Kind::KeyUp:
                break;
            case InputEvent::Kind::Text:
                Text(e.text);
                break;
        }
    }
    // The UI may have moved under a still mouse.
    if (!mouseEvent && Input::MousePresent() && !m_Pointers.empty()) {
        // Only hover is refreshed; Move is not called, so a held but still mouse sends no drag.
        RaycastResult hit = HitTest(Input::MousePosition());
        auto& d = *Pointer(-1);
        d.delta = {};
        d.pointerCurrentRaycast = hit;
        EnterExit(d, hit.node.Get());
    }
    // Read after the events, so the update goes to whichever node they left selected.
    if (Node* sel = m_Selected.Get()) {
        BaseEventData& e = Base();
        Execute<IUpdateSelectedHandler>(sel,
                                        [&](IUpdateSelectedHandler& h) { h.OnUpdateSelected(e); });
    }
}

void EventSystem::Reflect(TypeBuilder<EventSystem>& t) {
    // Built with an empty owner, so the pointer neither deletes the instance nor keeps it alive
    // past Reset.
    auto self = [] { return std::shared_ptr<EventSystem>(std::shared_ptr<void>(), &Current()); };
    t.Name("EventSystem")
        .StaticProperty("current", self)
        .Field("pixelDragThreshold", &EventSystem::pixelDragThreshold)
        .Field("clickInterval", &EventSystem::clickInterval)
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .Property(
            "currentSelectedGameObject", [](const EventSystem& e) { return e.GetSelected(); },
            [](EventSystem& e, Node* n) { e.SetSelected(n); })
        .Method("SetSelectedGameObject", &EventSystem::SetSelected)
        .MethodOf("IsPointerOverGameObject", [](EventSystem& e) { return e.IsPointerOverUI(-1); })
        .MethodOf("IsPointerOverGameObject",
                  [](EventSystem& e, int id) { return e.IsPointerOverUI(id); })
        .Property("alreadySelecting", &EventSystem::AlreadySelecting);
}

}  // namespace engine::ui
