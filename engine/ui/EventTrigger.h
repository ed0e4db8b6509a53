#pragma once
// A component that receives every pointer, drag, scroll, selection, move,
// submit and cancel event of its node and runs the entries configured for
// that kind (in templates: persistent calls; from code: listeners). Since it
// handles every kind, events stop at it instead of bubbling further up.
// Derived components replace the handlers they want.
#include <vector>

#include "engine/Component.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"
#include "engine/ui/EventData.h"
#include "engine/ui/UIEvent.h"

namespace engine::ui {

// An event record as scripts see it (its own type: PointerEventData, AxisEventData...).
Variant EventDataValue(BaseEventData& e);

class EventTrigger : public Component,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerClickHandler,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler,
                     public IDropHandler,
                     public IScrollHandler,
                     public IUpdateSelectedHandler,
                     public ISelectHandler,
                     public IDeselectHandler,
                     public IMoveHandler,
                     public ISubmitHandler,
                     public ICancelHandler {
public:
    struct Entry {
        EventTriggerType eventID = EventTriggerType::PointerClick;
        UIEvent<Variant> callback;  // called with the event record

        static void Reflect(TypeBuilder<Entry>& t);
    };
    std::vector<Entry> triggers;

    // Adds a code listener for one event kind; returns its id within that entry.
    int AddListener(EventTriggerType id, std::function<void(Variant)> fn);
    void RemoveAllListeners();

    void OnPointerEnter(PointerEventData& e) override { Run(EventTriggerType::PointerEnter, e); }
    void OnPointerExit(PointerEventData& e) override { Run(EventTriggerType::PointerExit, e); }
    void OnPointerDown(PointerEventData& e) override { Run(EventTriggerType::PointerDown, e); }
    void OnPointerUp(PointerEventData& e) override { Run(EventTriggerType::PointerUp, e); }
    void OnPointerClick(PointerEventData& e) override { Run(EventTriggerType::PointerClick, e); }
    void OnInitializePotentialDrag(PointerEventData& e) override {
        Run(EventTriggerType::InitializePotentialDrag, e);
    }
    void OnBeginDrag(PointerEventData& e) override { Run(EventTriggerType::BeginDrag, e); }
    void OnDrag(PointerEventData& e) override { Run(EventTriggerType::Drag, e); }
    void OnEndDrag(PointerEventData& e) override { Run(EventTriggerType::EndDrag, e); }
    void OnDrop(PointerEventData& e) override { Run(EventTriggerType::Drop, e); }
    void OnScroll(PointerEventData& e) override { Run(EventTriggerType::Scroll, e); }
    void OnUpdateSelected(BaseEventData& e) override { Run(EventTriggerType::UpdateSelected, e); }
    void OnSelect(BaseEventData& e) override { Run(EventTriggerType::Select, e); }
    void OnDeselect(BaseEventData& e) override { Run(EventTriggerType::Deselect, e); }
    void OnMove(AxisEventData& e) override { Run(EventTriggerType::Move, e); }
    void OnSubmit(BaseEventData& e) override { Run(EventTriggerType::Submit, e); }
    void OnCancel(BaseEventData& e) override { Run(EventTriggerType::Cancel, e); }

    static void Reflect(TypeBuilder<EventTrigger>& t);

protected:
    void Run(EventTriggerType id, BaseEventData& e);
};

}  // namespace engine::ui
