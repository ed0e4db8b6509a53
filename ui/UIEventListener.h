#pragma once
// Pointer listeners: components that turn the input layer's events on their
// node into callbacks held in plain fields (the window binding fills them
// with Lua functions; scripts may set them directly). UIEventListener takes
// every event kind in place of the event trigger's own entries; UIClickListener
// takes single and double clicks only. The node passed is the listener's node.
#include <functional>
#include <memory>
#include <string>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"
#include "engine/ui/EventData.h"
#include "engine/ui/EventTrigger.h"

namespace Custom {

using VoidDelegate =
    std::function<void(engine::Node*, std::shared_ptr<engine::ui::PointerEventData>)>;
using VoidEventDelegate = std::function<void()>;
using BoolDelegate = std::function<void(engine::Node*, bool)>;
using BaseEventDelegate =
    std::function<void(engine::Node*, std::shared_ptr<engine::ui::BaseEventData>)>;
using AxisEventDelegate =
    std::function<void(engine::Node*, std::shared_ptr<engine::ui::AxisEventData>)>;

class UIEventListener : public engine::ui::EventTrigger {
public:
    VoidDelegate mOnPointerEnter;
    VoidDelegate mOnPointerExit;
    VoidDelegate mOnPointerDown;
    VoidDelegate mOnPointerUp;
    VoidDelegate mOnPointerClick;        // a click counted 1
    VoidDelegate mOnDoublePointerClick;  // a click counted 2
    VoidEventDelegate mOnClick;          // every click
    BoolDelegate mOnPress;               // pressed (true), released (false)
    VoidDelegate mOnDrag;
    VoidDelegate mOnDrop;
    VoidDelegate mOnBeginDrag;
    VoidDelegate mOnEndDrag;
    VoidDelegate mOnScroll;
    BaseEventDelegate mOnSelect;
    BaseEventDelegate mOnDeselect;
    AxisEventDelegate mOnMove;
    BaseEventDelegate mOnUpdateSelected;
    VoidDelegate mOnInitializePotentialDrag;
    BaseEventDelegate mOnSubmit;
    BaseEventDelegate mOnCancel;
    engine::Variant mParam;  // the scripts' own slot

    // The node's listener, added when it has none.
    static UIEventListener* Get(engine::Node* go);
    // The same for the node found below `parent` by the child search; nothing when none is.
    static UIEventListener* Get(engine::Node* parent, const std::string& childName);

    void OnPointerEnter(engine::ui::PointerEventData& e) override;
    void OnPointerExit(engine::ui::PointerEventData& e) override;
    void OnPointerDown(engine::ui::PointerEventData& e) override;
    void OnPointerUp(engine::ui::PointerEventData& e) override;
    void OnPointerClick(engine::ui::PointerEventData& e) override;
    void OnInitializePotentialDrag(engine::ui::PointerEventData& e) override;
    void OnBeginDrag(engine::ui::PointerEventData& e) override;
    void OnDrag(engine::ui::PointerEventData& e) override;
    void OnEndDrag(engine::ui::PointerEventData& e) override;
    void OnDrop(engine::ui::PointerEventData& e) override;
    void OnScroll(engine::ui::PointerEventData& e) override;
    void OnUpdateSelected(engine::ui::BaseEventData& e) override;
    void OnSelect(engine::ui::BaseEventData& e) override;
    void OnDeselect(engine::ui::BaseEventData& e) override;
    void OnMove(engine::ui::AxisEventData& e) override;
    void OnSubmit(engine::ui::BaseEventData& e) override;
    void OnCancel(engine::ui::BaseEventData& e) override;

    static void Reflect(engine::TypeBuilder<UIEventListener>& t);
};

class UIClickListener : public engine::Component, public engine::ui::IPointerClickHandler {
public:
    VoidDelegate mOnPointerClick;
    VoidDelegate mOnDoublePointerClick;

    static UIClickListener* Get(engine::Node* go);

    void OnPointerClick(engine::ui::PointerEventData& e) override;

    static void Reflect(engine::TypeBuilder<UIClickListener>& t);
};

}  // namespace Custom
