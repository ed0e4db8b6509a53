#pragma once
// The component on the root node of every window: the scripts' handle on it.
// It finds the window's nodes by bind name or path, turns pointer and widget
// events into calls of script functions, sets texts, images and colours,
// clones and destroys nodes, forwards open, hide and close to UIManager and
// raises the window's show and hide events.
//
// Nodes whose names begin with "@" make up the bind list and are addressed by
// that full name; any other node by a name or a relative path ("A/B"). An
// operation that names a node nobody can find logs
// "UIWindows.GetNode:面板{0:s}中待绑定的节点{1:s}名称或路径错误" and does nothing.
//
// Event types of RegisterEventListener (exact names): "OnPointerEnter",
// "OnPointerExit", "OnPointerDown", "OnPointerUp", "OnClick" (a single click),
// "OnDoubleClick", "OnDrag", "OnBeginDrag", "OnEndDrag", "OnDrop", "OnScroll",
// "OnSelect", "OnDeselect", "OnUpdateSelected", "OnMove", "OnSubmit",
// "OnCancel", "OnInitializePotentialDrag" set one field of the node's
// UIEventListener, called (self, node, event) or (node, event);
// "ToggleValueChanged", "OnSliderValueChanged", "OnInputFieldValueChanged" and
// "OnEditEnd" replace the code listeners of the widget's value event with one
// called with the value alone (the template's own calls stay). Unregistering
// "OnClick" clears the listener's plain click callback (mOnClick).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/Variant.h"

namespace engine::ui {
class Button;
class Text;
class Image;
class RawImage;
class Toggle;
class Slider;
class ScrollRect;
class Scrollbar;
class InputField;
class Dropdown;
class Canvas;
class CanvasScaler;
}  // namespace engine::ui

namespace Custom {

// One entry of a window's bind list.
struct UIWidgetNameAndPathUnit {
    std::string name;  // the bound node's name ("@BtnOK")
    engine::Ref<engine::Node> tran;

    static void Reflect(engine::TypeBuilder<UIWidgetNameAndPathUnit>& t);
};

class UIWindows : public engine::Component {
public:
    // Saved with a template when set there; empty until OpenWindow names it.
    std::string m_WindowName;
    std::vector<UIWidgetNameAndPathUnit> m_ListWidgetUnit;
    // True once the show event was raised since the node last became active.
    bool IsTriggerShowEvent = false;

    // ---- nodes ----
    // A bind name through the bind list, else the child search below the window.
    engine::Node* GetTransform(const std::string& name);
    // The same node when it has a layout rectangle.
    engine::Node* GetRectTransform(const std::string& name);
    // Every "@" node of the window (inactive ones included), depth-first.
    void GenerateBindList();

    // ---- events ----
    // `self` (a script table) is passed first to pointer-event callbacks when set.
    void RegisterEventListener(const std::string& path, const std::string& eventType,
                               engine::FunctionPtr eventCallBack, engine::Variant self = {});
    void RegisterEventListener(engine::Node* tran, const std::string& eventType,
                               engine::FunctionPtr eventCallBack, engine::Variant self = {});
    void UnRegisterEventListener(const std::string& path, const std::string& eventType);
    void UnRegisterEventListener(engine::Node* tran, const std::string& eventType);
    // Single / double clicks through the node's UIClickListener, called with the node.
    void RegisterClickListener(const std::string& path, engine::FunctionPtr eventCallBack);
    void RegisterClickListener(engine::Node* tran, engine::FunctionPtr eventCallBack);
    void UnRegisterClickListener(const std::string& path);
    void UnRegisterClickListener(engine::Node* tran);
    void RegisterDoubleClickListener(const std::string& path, engine::FunctionPtr eventCallBack);
    void RegisterDoubleClickListener(engine::Node* tran, engine::FunctionPtr eventCallBack);
    void UnRegisterDoubleClickListener(const std::string& path);
    void UnRegisterDoubleClickListener(engine::Node* tran);
    // Widget value events (rows "ToggleValueChanged" ... "OnEditEnd").
    void RegisterToggleValueChanged(const std::string& path, engine::FunctionPtr eventCallBack);
    void RegisterToggleValueChanged(engine::Node* tran, engine::FunctionPtr eventCallBack);
    void UnRegisterToggleValueChanged(const std::string& path);
    void UnRegisterToggleValueChanged(engine::Node* tran);
    void RegisterSliderValueChanged(const std::string& path, engine::FunctionPtr eventCallBack);
    void RegisterSliderValueChanged(engine::Node* tran, engine::FunctionPtr eventCallBack);
    void UnRegisterSliderValueChanged(const std::string& path);
    void UnRegisterSliderValueChanged(engine::Node* tran);
    void RegisterInputFieldValueChanged(const std::string& path, engine::FunctionPtr eventCallBack);
    void RegisterInputFieldValueChanged(engine::Node* tran, engine::FunctionPtr eventCallBack);
    void UnRegisterInputFieldValueChanged(const std::string& path);
    void UnRegisterInputFieldValueChanged(engine::Node* tran);
    void RegisterInputFieldEditEnd(const std::string& path, engine::FunctionPtr eventCallBack);
    void RegisterInputFieldEditEnd(engine::Node* trans, engine::FunctionPtr eventCallBack);
    void UnRegisterInputFieldEditEnd(const std::string& path);
    void UnRegisterInputFieldEditEnd(engine::Node* trans);

    // ---- setters and getters ----
    void SetLabelText(const std::string& path, const std::string& text);
    void SetLabelText(engine::Node* tran, const std::string& text);
    std::optional<std::string> GetLabelText(const std::string& path);
    std::optional<std::string> GetInputField(const std::string& path);
    // Sprite `imageName` of atlas `atlasPath` on the node's image, when it arrives.
    void SetImage(const std::string& path, const std::string& atlasPath,
                  const std::string& imageName);
    void SetImage(engine::Node* tran, const std::string& atlasPath, const std::string& imageName);
    void SetImage(engine::Node* parent, const std::string& path, const std::string& atlasPath,
                  const std::string& imageName);
    void SetImage(const std::string& path, engine::Sprite* sprite);
    void SetImage(engine::Node* tran, engine::Sprite* sprite);
    void SetImageColor(const std::string& path, float r, float g, float b, float a = 1);
    void SetImageColor(engine::Node* tran, float r, float g, float b, float a = 1);
    void SetRawImage(const std::string& path, engine::Texture* texture);
    void SetRawImage(engine::Node* tran, engine::Texture* texture);
    // The node's tween component, reset first when asked, played forwards or backwards.
    void PlayTweenAnimation(const std::string& path, bool isForward,
                            bool isResetBeforeStartPlay = false);

    // Where SetImage gets its sprites: asks for `imageName` of `atlasPath` and
    // calls `onLoad` with it (or null), at once or later.
    static void LoadSprite(const std::string& atlasPath, const std::string& imageName,
                           std::function<void(engine::Sprite*)> onLoad);

    // ---- nodes ----
    void ShowChildNode(const std::string& name);
    void HideChildNode(const std::string& name);
    // Any node of the scene by name or path (Util::Find), not only this window's.
    void ShowNode(const std::string& name);
    void HideNode(const std::string& name);
    void SetActive(engine::Node* go, bool active);
    // A copy beside the node (reset rotation, position and scale, active).
    engine::Node* CloneNode(const std::string& name);
    // A copy under the node `parentName` (the top of the scene when there is none).
    engine::Node* CloneUINode(const std::string& name, const std::string& parentName);
    void DestroyChildrenNode(const std::string& name);

    // ---- windows ----
    void OpenWindow(const std::string& windowName);
    void OpenWindowAndCloseSelf(const std::string& windowName);
    void CloseWindow(const std::string& windowName);
    void CloseWindow(engine::Node* go);
    void CloseWindow();
    void HideWindow(const std::string& windowName);
    void HideWindow(engine::Node* go);
    void HideWindow();
    // Raises this window's show event once per activation.
    void TriggerWindowShowEvent();

    // ---- typed getters (the child search below `parent`, or this window) ----
    template <typename T>
    T* GetComponent(engine::Node* parent, const std::string& childName) const;
    template <typename T>
    T* GetComponent(const std::string& childName) const {
        return GetComponent<T>(GetNode(), childName);
    }
#define BRIO_UI_GETTER(Name, Type)                              \
    engine::ui::Type* Name(const std::string& childName) const; \
    engine::ui::Type* Name(engine::Node* parent, const std::string& childName) const;
    BRIO_UI_GETTER(GetUIButton, Button)
    BRIO_UI_GETTER(GetUIText, Text)
    BRIO_UI_GETTER(GetUIImage, Image)
    BRIO_UI_GETTER(GetUIRawImage, RawImage)
    BRIO_UI_GETTER(GetUIToggle, Toggle)
    BRIO_UI_GETTER(GetUISlider, Slider)
    BRIO_UI_GETTER(GetUIScrollRect, ScrollRect)
    BRIO_UI_GETTER(GetUIScrollbar, Scrollbar)
    BRIO_UI_GETTER(GetUIInputField, InputField)
    BRIO_UI_GETTER(GetUIDropdown, Dropdown)
    BRIO_UI_GETTER(GetUICanvas, Canvas)
    BRIO_UI_GETTER(GetUICanvasScaler, CanvasScaler)
#undef BRIO_UI_GETTER
    // The component whose registry type name is `type` on the node GetTransform finds.
    engine::Component* GetComponentByString(const std::string& childName, const std::string& type);
    engine::Component* GetComponentByString(engine::Node* tran, const std::string& type);

    void OnDisable() override;

    static void Reflect(engine::TypeBuilder<UIWindows>& t);
};

}  // namespace Custom

#include "ui/Util.h"

namespace Custom {
template <typename T>
T* UIWindows::GetComponent(engine::Node* parent, const std::string& childName) const {
    engine::Node* n = Util::FindChild(parent, childName);
    return n ? n->GetComponent<T>() : nullptr;
}
}  // namespace Custom
