// Lua exposure of the window manager (Custom.UIManager) and the window
// component (Custom.UIWindows). Path forms take a bind name ("@BtnOK") or a
// path; node forms take the node. Callbacks are Lua functions; `self` is any
// Lua value passed first to pointer-event callbacks.
#include "engine/Asset.h"
#include "engine/tween/UITweener.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "script/BindSupport.h"
#include "ui/UIManager.h"
#include "ui/UIWindows.h"

namespace brio::lua {

using engine::FunctionPtr;
using engine::Node;
using engine::Variant;
using S = std::string;

namespace {

void BindUIManagerClass() {
    using Custom::UIManager;
    Binder<UIManager> b;
    b.Name("UIManager", "Custom");
    BindSingleton(b);
    b.Property(
         "m_UIRootRectTransform", [](const UIManager& m) { return m.m_UIRootRectTransform.Get(); },
         [](UIManager& m, Node* n) { m.m_UIRootRectTransform = n; })
        .Property(
            "m_UITopRoot", [](const UIManager& m) { return m.m_UITopRoot.Get(); },
            [](UIManager& m, Node* n) { m.m_UITopRoot = n; })
        .Field("m_CreateWindow", &UIManager::m_CreateWindow)
        .Field("m_DestroyWindow", &UIManager::m_DestroyWindow)
        .Field("m_ShowWindow", &UIManager::m_ShowWindow)
        .Field("m_HideWindow", &UIManager::m_HideWindow)
        .Property("UIRoot", &UIManager::UIRoot)
        .Property("UITopRoot", &UIManager::UITopRoot)
        .Method("InitRootNode", &UIManager::InitRootNode)
        .Method("OpenWindow", Overload<const S&>(&UIManager::OpenWindow))
        .Method("OpenWindow", Overload<const S&, bool>(&UIManager::OpenWindow))
        .Method("OpenWindow", Overload<const S&, Node*>(&UIManager::OpenWindow))
        .Method("HideWindow", Overload<Node*>(&UIManager::HideWindow))
        .Method("HideWindow", Overload<const S&>(&UIManager::HideWindow))
        .Method("HideWindow", Overload<const S&, Node*>(&UIManager::HideWindow))
        .Method("CloseWindow", Overload<Node*>(&UIManager::CloseWindow))
        .Method("CloseWindow", Overload<const S&>(&UIManager::CloseWindow))
        .Method("CloseWindow", Overload<const S&, Node*>(&UIManager::CloseWindow))
        .Method("CloseAllWindowInRoot", &UIManager::CloseAllWindowInRoot)
        .Method("CloseAllWindowInTopRoot", &UIManager::CloseAllWindowInTopRoot)
        .Method("CloseAllWindow", &UIManager::CloseAllWindow)
        .Method("TriggerWindowCreateEvent", &UIManager::TriggerWindowCreateEvent)
        .Method("TriggerWindowDestroyEvent", &UIManager::TriggerWindowDestroyEvent)
        .Method("TriggerWindowShowEvent", &UIManager::TriggerWindowShowEvent)
        .Method("TriggerWindowHideEvent", &UIManager::TriggerWindowHideEvent)
        .Method("IsInit", &UIManager::IsInit);
}

void BindUIWindowsClass() {
    using Custom::UIWindows;
    Binder<Custom::UIWidgetNameAndPathUnit> unit;
    unit.Name("UIWidgetNameAndPathUnit", "Custom");

    Binder<UIWindows> b;
    b.Name("UIWindows", "Custom").Base<engine::Component>();
    b.Method("GetTransform", &UIWindows::GetTransform)
        .Method("GetRectTransform", &UIWindows::GetRectTransform)
        .Method("GenerateBindList", &UIWindows::GenerateBindList)
        // events
        .Method("RegisterEventListener", Overload<const S&, const S&, FunctionPtr, Variant>(
                                             &UIWindows::RegisterEventListener))
        .MethodOf("RegisterEventListener",
                  [](UIWindows& w, const S& path, const S& type, FunctionPtr f) {
                      w.RegisterEventListener(path, type, std::move(f));
                  })
        .MethodOf("RegisterEventListener",
                  [](UIWindows& w, Node* tran, const S& type, FunctionPtr f) {
                      w.RegisterEventListener(tran, type, std::move(f));
                  })
        .Method("RegisterEventListener",
                Overload<Node*, const S&, FunctionPtr, Variant>(&UIWindows::RegisterEventListener))
        .Method("UnRegisterEventListener",
                Overload<const S&, const S&>(&UIWindows::UnRegisterEventListener))
        .Method("UnRegisterEventListener",
                Overload<Node*, const S&>(&UIWindows::UnRegisterEventListener));
#define BRIO_BIND_EVENT(Name)                                                                    \
    b.MethodOf("Register" #Name, [](UIWindows& w, const S& path,                                 \
                                    FunctionPtr f) { w.Register##Name(path, std::move(f)); })    \
        .MethodOf("Register" #Name, [](UIWindows& w, Node* tran,                                 \
                                       FunctionPtr f) { w.Register##Name(tran, std::move(f)); }) \
        .MethodOf("UnRegister" #Name,                                                            \
                  [](UIWindows& w, const S& path) { w.UnRegister##Name(path); })                 \
        .MethodOf("UnRegister" #Name, [](UIWindows& w, Node* tran) { w.UnRegister##Name(tran); });
    BRIO_BIND_EVENT(ClickListener)
    BRIO_BIND_EVENT(DoubleClickListener)
    BRIO_BIND_EVENT(ToggleValueChanged)
    BRIO_BIND_EVENT(SliderValueChanged)
    BRIO_BIND_EVENT(InputFieldValueChanged)
    BRIO_BIND_EVENT(InputFieldEditEnd)
#undef BRIO_BIND_EVENT
    // setters and getters
    b.Method("SetLabelText", Overload<const S&, const S&>(&UIWindows::SetLabelText))
        .Method("SetLabelText", Overload<Node*, const S&>(&UIWindows::SetLabelText))
        .Method("GetLabelText", &UIWindows::GetLabelText)
        .Method("GetInputField", &UIWindows::GetInputField)
        .Method("SetImage", Overload<const S&, const S&, const S&>(&UIWindows::SetImage))
        .Method("SetImage", Overload<Node*, const S&, const S&>(&UIWindows::SetImage))
        .Method("SetImage", Overload<Node*, const S&, const S&, const S&>(&UIWindows::SetImage))
        .Method("SetImage", Overload<const S&, engine::Sprite*>(&UIWindows::SetImage))
        .Method("SetImage", Overload<Node*, engine::Sprite*>(&UIWindows::SetImage))
        .MethodOf("SetImageColor", [](UIWindows& w, const S& path, float r, float g,
                                      float bl) { w.SetImageColor(path, r, g, bl); })
        .Method("SetImageColor",
                Overload<const S&, float, float, float, float>(&UIWindows::SetImageColor))
        .MethodOf("SetImageColor", [](UIWindows& w, Node* tran, float r, float g,
                                      float bl) { w.SetImageColor(tran, r, g, bl); })
        .Method("SetImageColor",
                Overload<Node*, float, float, float, float>(&UIWindows::SetImageColor))
        .Method("SetRawImage", Overload<const S&, engine::Texture*>(&UIWindows::SetRawImage))
        .Method("SetRawImage", Overload<Node*, engine::Texture*>(&UIWindows::SetRawImage))
        .MethodOf("PlayTweenAnimation", [](UIWindows& w, const S& path,
                                           bool forward) { w.PlayTweenAnimation(path, forward); })
        .Method("PlayTweenAnimation", &UIWindows::PlayTweenAnimation)
        // nodes
        .Method("ShowChildNode", &UIWindows::ShowChildNode)
        .Method("HideChildNode", &UIWindows::HideChildNode)
        .Method("ShowNode", &UIWindows::ShowNode)
        .Method("HideNode", &UIWindows::HideNode)
        .Method("SetActive", &UIWindows::SetActive)
        .Method("CloneNode", &UIWindows::CloneNode)
        .Method("CloneUINode", &UIWindows::CloneUINode)
        .Method("DestroyChildrenNode", &UIWindows::DestroyChildrenNode)
        // windows
        .Method("OpenWindow", &UIWindows::OpenWindow)
        .Method("OpenWindowAndCloseSelf", &UIWindows::OpenWindowAndCloseSelf)
        .Method("CloseWindow", Overload<const S&>(&UIWindows::CloseWindow))
        .Method("CloseWindow", Overload<Node*>(&UIWindows::CloseWindow))
        .Method("CloseWindow", Overload<>(&UIWindows::CloseWindow))
        .Method("HideWindow", Overload<const S&>(&UIWindows::HideWindow))
        .Method("HideWindow", Overload<Node*>(&UIWindows::HideWindow))
        .Method("HideWindow", Overload<>(&UIWindows::HideWindow))
        .Method("TriggerWindowShowEvent", &UIWindows::TriggerWindowShowEvent)
        .Method("GetComponentByString",
                Overload<const S&, const S&>(&UIWindows::GetComponentByString))
        .Method("GetComponentByString",
                Overload<Node*, const S&>(&UIWindows::GetComponentByString));
#define BRIO_BIND_GETTER(Name)                                           \
    b.MethodOf(#Name, [](UIWindows& w, const S& child) {                 \
         return w.Name(child);                                           \
     }).MethodOf(#Name, [](UIWindows& w, Node* parent, const S& child) { \
        return w.Name(parent, child);                                    \
    });
    BRIO_BIND_GETTER(GetUIButton)
    BRIO_BIND_GETTER(GetUIText)
    BRIO_BIND_GETTER(GetUIImage)
    BRIO_BIND_GETTER(GetUIRawImage)
    BRIO_BIND_GETTER(GetUIToggle)
    BRIO_BIND_GETTER(GetUISlider)
    BRIO_BIND_GETTER(GetUIScrollRect)
    BRIO_BIND_GETTER(GetUIScrollbar)
    BRIO_BIND_GETTER(GetUIInputField)
    BRIO_BIND_GETTER(GetUIDropdown)
    BRIO_BIND_GETTER(GetUICanvas)
    BRIO_BIND_GETTER(GetUICanvasScaler)
#undef BRIO_BIND_GETTER
}

}  // namespace

void BindUIWindows() {
    BindUIManagerClass();
    BindUIWindowsClass();
}

}  // namespace brio::lua
