#include "ui/UIEventListener.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "ui/Util.h"

namespace Custom {

namespace {

using engine::ui::AxisEventData;
using engine::ui::BaseEventData;
using engine::ui::PointerEventData;
using engine::ui::SharedEvent;

// Each callback is copied before it runs: it may replace its own field.
void Call(const VoidDelegate& f, engine::Node* n, PointerEventData& e) {
    if (auto fn = f) fn(n, SharedEvent(e));
}
void Call(const BaseEventDelegate& f, engine::Node* n, BaseEventData& e) {
    if (auto fn = f) fn(n, SharedEvent(e));
}

// A delegate field as a property: scripts assign functions; copies of a node do
// not take callbacks along, and templates cannot hold them.
template <typename F>
void DelegateProperty(engine::TypeBuilder<UIEventListener>& t, const char* name,
                      F UIEventListener::*member) {
    t.Property(
        name, [member](const UIEventListener& l) { return l.*member; },
        [member](UIEventListener& l, F fn) { l.*member = std::move(fn); });
}

// A handler as a method: scripts raise the event with a record of their own.
template <typename E>
void HandlerMethod(engine::TypeBuilder<UIEventListener>& t, const char* name,
                   void (UIEventListener::*handler)(E&)) {
    std::string what = std::string("UIEventListener.") + name;
    t.MethodOf(name, [handler, what](UIEventListener& l, std::shared_ptr<E> e) {
        if (!e) throw std::invalid_argument(what + " needs an event record, got nil");
        (l.*handler)(*e);
    });
}

}  // namespace

UIEventListener* UIEventListener::Get(engine::Node* go) {
    if (!go) return nullptr;
    if (auto* l = go->GetComponent<UIEventListener>()) return l;
    return go->AddComponent<UIEventListener>();
}

UIEventListener* UIEventListener::Get(engine::Node* parent, const std::string& childName) {
    engine::Node* n = Util::FindChild(parent, childName);
    return n ? Get(n) : nullptr;
}

void UIEventListener::OnPointerEnter(PointerEventData& e) {
    Call(mOnPointerEnter, GetNode(), e);
}
void UIEventListener::OnPointerExit(PointerEventData& e) {
    Call(mOnPointerExit, GetNode(), e);
}
void UIEventListener::OnPointerDown(PointerEventData& e) {
    Call(mOnPointerDown, GetNode(), e);
    if (auto fn = mOnPress) fn(GetNode(), true);
}
void UIEventListener::OnPointerUp(PointerEventData& e) {
    Call(mOnPointerUp, GetNode(), e);
    if (auto fn = mOnPress) fn(GetNode(), false);
}
void UIEventListener::OnPointerClick(PointerEventData& e) {
    if (e.clickCount == 1) Call(mOnPointerClick, GetNode(), e);
    if (e.clickCount == 2) Call(mOnDoublePointerClick, GetNode(), e);
    if (auto fn = mOnClick) fn();
}
void UIEventListener::OnInitializePotentialDrag(PointerEventData& e) {
    Call(mOnInitializePotentialDrag, GetNode(), e);
}
void UIEventListener::OnBeginDrag(PointerEventData& e) {
    Call(mOnBeginDrag, GetNode(), e);
}
void UIEventListener::OnDrag(PointerEventData& e) {
    Call(mOnDrag, GetNode(), e);
}
void UIEventListener::OnEndDrag(PointerEventData& e) {
    Call(mOnEndDrag, GetNode(), e);
}
void UIEventListener::OnDrop(PointerEventData& e) {
    Call(mOnDrop, GetNode(), e);
}
void UIEventListener::OnScroll(PointerEventData& e) {
    Call(mOnScroll, GetNode(), e);
}
void UIEventListener::OnUpdateSelected(BaseEventData& e) {
    Call(mOnUpdateSelected, GetNode(), e);
}
void UIEventListener::OnSelect(BaseEventData& e) {
    Call(mOnSelect, GetNode(), e);
}
void UIEventListener::OnDeselect(BaseEventData& e) {
    Call(mOnDeselect, GetNode(), e);
}
void UIEventListener::OnMove(AxisEventData& e) {
    if (auto fn = mOnMove) fn(GetNode(), SharedEvent(e));
}
void UIEventListener::OnSubmit(BaseEventData& e) {
    Call(mOnSubmit, GetNode(), e);
}
void UIEventListener::OnCancel(BaseEventData& e) {
    Call(mOnCancel, GetNode(), e);
}

void UIEventListener::Reflect(engine::TypeBuilder<UIEventListener>& t) {
    t.Name("UIEventListener", "Custom").Base<engine::ui::EventTrigger>();
    DelegateProperty(t, "mOnPointerEnter", &UIEventListener::mOnPointerEnter);
    DelegateProperty(t, "mOnPointerExit", &UIEventListener::mOnPointerExit);
    DelegateProperty(t, "mOnPointerDown", &UIEventListener::mOnPointerDown);
    DelegateProperty(t, "mOnPointerUp", &UIEventListener::mOnPointerUp);
    DelegateProperty(t, "mOnPointerClick", &UIEventListener::mOnPointerClick);
    DelegateProperty(t, "mOnDoublePointerClick", &UIEventListener::mOnDoublePointerClick);
    DelegateProperty(t, "mOnClick", &UIEventListener::mOnClick);
    DelegateProperty(t, "mOnPress", &UIEventListener::mOnPress);
    DelegateProperty(t, "mOnDrag", &UIEventListener::mOnDrag);
    DelegateProperty(t, "mOnDrop", &UIEventListener::mOnDrop);
    DelegateProperty(t, "mOnBeginDrag", &UIEventListener::mOnBeginDrag);
    DelegateProperty(t, "mOnEndDrag", &UIEventListener::mOnEndDrag);
    DelegateProperty(t, "mOnScroll", &UIEventListener::mOnScroll);
    DelegateProperty(t, "mOnSelect", &UIEventListener::mOnSelect);
    DelegateProperty(t, "mOnDeselect", &UIEventListener::mOnDeselect);
    DelegateProperty(t, "mOnMove", &UIEventListener::mOnMove);
    DelegateProperty(t, "mOnUpdateSelected", &UIEventListener::mOnUpdateSelected);
    DelegateProperty(t, "mOnInitializePotentialDrag", &UIEventListener::mOnInitializePotentialDrag);
    DelegateProperty(t, "mOnSubmit", &UIEventListener::mOnSubmit);
    DelegateProperty(t, "mOnCancel", &UIEventListener::mOnCancel);
    t.Property(
         "mParam", [](const UIEventListener& l) { return l.mParam; },
         [](UIEventListener& l, engine::Variant v) { l.mParam = std::move(v); })
        .Method("Get", [](engine::Node* go) { return UIEventListener::Get(go); })
        .Method("Get", [](engine::Node* parent, const std::string& childName) {
            return UIEventListener::Get(parent, childName);
        });
    using L = UIEventListener;
    HandlerMethod<PointerEventData>(t, "OnPointerEnter", &L::OnPointerEnter);
    HandlerMethod<PointerEventData>(t, "OnPointerExit", &L::OnPointerExit);
    HandlerMethod<PointerEventData>(t, "OnPointerDown", &L::OnPointerDown);
    HandlerMethod<PointerEventData>(t, "OnPointerUp", &L::OnPointerUp);
    HandlerMethod<PointerEventData>(t, "OnPointerClick", &L::OnPointerClick);
    HandlerMethod<PointerEventData>(t, "OnDrag", &L::OnDrag);
    HandlerMethod<PointerEventData>(t, "OnBeginDrag", &L::OnBeginDrag);
    HandlerMethod<PointerEventData>(t, "OnEndDrag", &L::OnEndDrag);
    HandlerMethod<PointerEventData>(t, "OnDrop", &L::OnDrop);
    HandlerMethod<PointerEventData>(t, "OnScroll", &L::OnScroll);
    HandlerMethod<PointerEventData>(t, "OnInitializePotentialDrag", &L::OnInitializePotentialDrag);
    HandlerMethod<BaseEventData>(t, "OnSelect", &L::OnSelect);
    HandlerMethod<BaseEventData>(t, "OnDeselect", &L::OnDeselect);
    HandlerMethod<BaseEventData>(t, "OnUpdateSelected", &L::OnUpdateSelected);
    HandlerMethod<BaseEventData>(t, "OnSubmit", &L::OnSubmit);
    HandlerMethod<BaseEventData>(t, "OnCancel", &L::OnCancel);
    HandlerMethod<AxisEventData>(t, "OnMove", &L::OnMove);
}

UIClickListener* UIClickListener::Get(engine::Node* go) {
    if (!go) return nullptr;
    if (auto* l = go->GetComponent<UIClickListener>()) return l;
    return go->AddComponent<UIClickListener>();
}

void UIClickListener::OnPointerClick(PointerEventData& e) {
    if (e.clickCount == 1) Call(mOnPointerClick, GetNode(), e);
    if (e.clickCount == 2) Call(mOnDoublePointerClick, GetNode(), e);
}

void UIClickListener::Reflect(engine::TypeBuilder<UIClickListener>& t) {
    t.Name("UIClickListener", "Custom").Base<engine::Component>();
    t.Property(
         "mOnPointerClick", [](const UIClickListener& l) { return l.mOnPointerClick; },
         [](UIClickListener& l, VoidDelegate fn) { l.mOnPointerClick = std::move(fn); })
        .Property(
            "mOnDoublePointerClick",
            [](const UIClickListener& l) { return l.mOnDoublePointerClick; },
            [](UIClickListener& l, VoidDelegate fn) { l.mOnDoublePointerClick = std::move(fn); })
        .Method("Get", [](engine::Node* go) { return UIClickListener::Get(go); });
}

}  // namespace Custom
