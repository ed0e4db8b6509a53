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
        .Property("UIRoot", [](UIManager& m) { return m.UIRoot(); })
        .Property("UITopRoot", [](UIManager& m) { return m.UITopRoot(); })
        .MethodOf("InitRootNode", [](UIManager& m) { m.InitRootNode(); })
        .MethodOf("OpenWindow", [](UIManager& m, S name) { return m.OpenWindow(name); })
        .MethodOf("OpenWindow", [](UIManager& m, S name,
                                   bool isTopRoot) { return m.OpenWindow(name, isTopRoot); })
        .MethodOf("OpenWindow",
                  [](UIManager& m, S name, Node* parent) { return m.OpenWindow(name, parent); })
        .MethodOf("HideWindow", [](UIManager& m, Node* go) { m.HideWindow(go); })
        .MethodOf("HideWindow", [](UIManager& m, S name) { m.HideWindow(name); })
        .MethodOf("HideWindow",
                  [](UIManager& m, S name, Node* parent) { m.HideWindow(name, parent); })
        .MethodOf("CloseWindow", [](UIManager& m, Node* go) { m.CloseWindow(go); })
        .MethodOf("CloseWindow", [](UIManager& m, S name) { m.CloseWindow(name); })
        .MethodOf("CloseWindow",
                  [](UIManager& m, S name, Node* parent) { m.CloseWindow(name, parent); })
        .MethodOf("CloseAllWindowInRoot", [](UIManager& m) { m.CloseAllWindowInRoot(); })
        .MethodOf("CloseAllWindowInTopRoot", [](UIManager& m) { m.CloseAllWindowInTopRoot(); })
        .MethodOf("CloseAllWindow", [](UIManager& m) { m.CloseAllWindow(); })
        .MethodOf(
            "TriggerWindowCreateEvent",
            [](UIManager& m, S name, Custom::UIWindows* w) { m.TriggerWindowCreateEvent(name, w); })
        .MethodOf("TriggerWindowDestroyEvent",
                  [](UIManager& m, S name, Custom::UIWindows* w) {
                      m.TriggerWindowDestroyEvent(name, w);
                  })
        .MethodOf(
            "TriggerWindowShowEvent",
            [](UIManager& m, S name, Custom::UIWindows* w) { m.TriggerWindowShowEvent(name, w); })
        .MethodOf(
            "TriggerWindowHideEvent",
            [](UIManager& m, S name, Custom::UIWindows* w) { m.TriggerWindowHideEvent(name, w); })
        .MethodOf("IsInit", [](const UIManager& m) { return m.IsInit(); });
}

void BindUIWindowsClass() {
    using Custom::UIWindows;
    Binder<Custom::UIWidgetNameAndPathUnit> unit;
    unit.Name("UIWidgetNameAndPathUnit", "Custom");

    Binder<UIWindows> b;
    b.Name("UIWindows", "Custom").Base<engine::Component>();
    b.MethodOf("GetTransform", [](UIWindows& w, S name) { return w.GetTransform(name); })
        .MethodOf("GetRectTransform", [](UIWindows& w, S name) { return w.GetRectTransform(name); })
        .MethodOf("GenerateBindList", [](UIWindows& w) { w.GenerateBindList(); })
        // events
        .MethodOf("RegisterEventListener",
                  [](UIWindows& w, S path, S type, FunctionPtr f, Variant self) {
                      w.RegisterEventListener(path, type, std::move(f), std::move(self));
                  })
        .MethodOf("RegisterEventListener",
                  [](UIWindows& w, S path, S type, FunctionPtr f) {
                      w.RegisterEventListener(path, type, std::move(f));
                  })
        .MethodOf("RegisterEventListener",
                  [](UIWindows& w, Node* tran, S type, FunctionPtr f) {
                      w.RegisterEventListener(tran, type, std::move(f));
                  })
        .MethodOf("RegisterEventListener",
                  [](UIWindows& w, Node* tran, S type, FunctionPtr f, Variant self) {
                      w.RegisterEventListener(tran, type, std::move(f), std::move(self));
                  })
        .MethodOf("UnRegisterEventListener",
                  [](UIWindows& w, S path, S type) { w.UnRegisterEventListener(path, type); })
        .MethodOf("UnRegisterEventListener",
                  [](UIWindows& w, Node* tran, S type) { w.UnRegisterEventListener(tran, type); });
#define BRIO_BIND_EVENT(Name)                                                                     \
    b.MethodOf("Register" #Name,                                                                  \
               [](UIWindows& w, S path, FunctionPtr f) { w.Register##Name(path, std::move(f)); }) \
        .MethodOf("Register" #Name, [](UIWindows& w, Node* tran,                                  \
                                       FunctionPtr f) { w.Register##Name(tran, std::move(f)); })  \
        .MethodOf("UnRegister" #Name, [](UIWindows& w, S path) { w.UnRegister##Name(path); })     \
        .MethodOf("UnRegister" #Name, [](UIWindows& w, Node* tran) { w.UnRegister##Name(tran); });
    BRIO_BIND_EVENT(ClickListener)
    BRIO_BIND_EVENT(DoubleClickListener)
    BRIO_BIND_EVENT(ToggleValueChanged)
    BRIO_BIND_EVENT(SliderValueChanged)
    BRIO_BIND_EVENT(InputFieldValueChanged)
    BRIO_BIND_EVENT(InputFieldEditEnd)
#undef BRIO_BIND_EVENT
    // setters and getters
    b.MethodOf("SetLabelText", [](UIWindows& w, S path, S text) { w.SetLabelText(path, text); })
        .MethodOf("SetLabelText",
                  [](UIWindows& w, Node* tran, S text) { w.SetLabelText(tran, text); })
        .MethodOf("GetLabelText", [](UIWindows& w, S path) { return w.GetLabelText(path); })
        .MethodOf("GetInputField", [](UIWindows& w, S path) { return w.GetInputField(path); })
        .MethodOf("SetImage",
                  [](UIWindows& w, S path, S atlas, S image) { w.SetImage(path, atlas, image); })
        .MethodOf("SetImage", [](UIWindows& w, Node* tran, S atlas,
                                 S image) { w.SetImage(tran, atlas, image); })
        .MethodOf("SetImage", [](UIWindows& w, Node* parent, S path, S atlas,
                                 S image) { w.SetImage(parent, path, atlas, image); })
        .MethodOf("SetImage",
                  [](UIWindows& w, S path, engine::Sprite* sprite) { w.SetImage(path, sprite); })
        .MethodOf("SetImage", [](UIWindows& w, Node* tran,
                                 engine::Sprite* sprite) { w.SetImage(tran, sprite); })
        .MethodOf("SetImageColor", [](UIWindows& w, S path, float r, float g,
                                      float bl) { w.SetImageColor(path, r, g, bl); })
        .MethodOf("SetImageColor", [](UIWindows& w, S path, float r, float g, float bl,
                                      float a) { w.SetImageColor(path, r, g, bl, a); })
        .MethodOf("SetImageColor", [](UIWindows& w, Node* tran, float r, float g,
                                      float bl) { w.SetImageColor(tran, r, g, bl); })
        .MethodOf("SetImageColor", [](UIWindows& w, Node* tran, float r, float g, float bl,
                                      float a) { w.SetImageColor(tran, r, g, bl, a); })
        .MethodOf("SetRawImage",
                  [](UIWindows& w, S path, engine::Texture* t) { w.SetRawImage(path, t); })
        .MethodOf("SetRawImage",
                  [](UIWindows& w, Node* tran, engine::Texture* t) { w.SetRawImage(tran, t); })
        .MethodOf("PlayTweenAnimation",
                  [](UIWindows& w, S path, bool forward) { w.PlayTweenAnimation(path, forward); })
        .MethodOf("PlayTweenAnimation",
                  [](UIWindows& w, S path, bool forward, bool reset) {
                      w.PlayTweenAnimation(path, forward, reset);
                  })
        // nodes
        .MethodOf("ShowChildNode", [](UIWindows& w, S name) { w.ShowChildNode(name); })
        .MethodOf("HideChildNode", [](UIWindows& w, S name) { w.HideChildNode(name); })
        .MethodOf("ShowNode", [](UIWindows& w, S name) { w.ShowNode(name); })
        .MethodOf("HideNode", [](UIWindows& w, S name) { w.HideNode(name); })
        .MethodOf("SetActive", [](UIWindows& w, Node* go, bool active) { w.SetActive(go, active); })
        .MethodOf("CloneNode", [](UIWindows& w, S name) { return w.CloneNode(name); })
        .MethodOf("CloneUINode", [](UIWindows& w, S name,
                                    S parentName) { return w.CloneUINode(name, parentName); })
        .MethodOf("DestroyChildrenNode", [](UIWindows& w, S name) { w.DestroyChildrenNode(name); })
        // windows
        .MethodOf("OpenWindow", [](UIWindows& w, S name) { w.OpenWindow(name); })
        .MethodOf("OpenWindowAndCloseSelf",
                  [](UIWindows& w, S name) { w.OpenWindowAndCloseSelf(name); })
        .MethodOf("CloseWindow", [](UIWindows& w, S name) { w.CloseWindow(name); })
        .MethodOf("CloseWindow", [](UIWindows& w, Node* go) { w.CloseWindow(go); })
        .MethodOf("CloseWindow", [](UIWindows& w) { w.CloseWindow(); })
        .MethodOf("HideWindow", [](UIWindows& w, S name) { w.HideWindow(name); })
        .MethodOf("HideWindow", [](UIWindows& w, Node* go) { w.HideWindow(go); })
        .MethodOf("HideWindow", [](UIWindows& w) { w.HideWindow(); })
        .MethodOf("TriggerWindowShowEvent", [](UIWindows& w) { w.TriggerWindowShowEvent(); })
        .MethodOf("GetComponentByString",
                  [](UIWindows& w, S child, S type) { return w.GetComponentByString(child, type); })
        .MethodOf("GetComponentByString", [](UIWindows& w, Node* tran, S type) {
            return w.GetComponentByString(tran, type);
        });
#define BRIO_BIND_GETTER(Name)                                    \
    b.MethodOf(#Name, [](UIWindows& w, S child) {                 \
         return w.Name(child);                                    \
     }).MethodOf(#Name, [](UIWindows& w, Node* parent, S child) { \
        return w.Name(parent, child);                             \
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
