#include "ui/UIWindows.h"

#include "ui/UIAtlasTool.h"

#include <array>
#include <string_view>

#include "engine/Debug.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "engine/tween/UITweener.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Layout.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Slider.h"
#include "engine/ui/UIAssets.h"
#include "resources/ResourcesManager.h"
#include "ui/UIEventListener.h"
#include "ui/UIManager.h"

namespace Custom {

using engine::FunctionPtr;
using engine::Node;
using engine::Variant;
using engine::ui::AxisEventData;
using engine::ui::BaseEventData;
using engine::ui::PointerEventData;

namespace {

// ---- the event-type table ----

enum class Kind { Pointer, Base, Axis, Toggle, Slider, InputValue, EditEnd };

struct EventRow {
    std::string_view name;
    Kind kind;
    VoidDelegate UIEventListener::*pointer = nullptr;
    BaseEventDelegate UIEventListener::*base = nullptr;
    AxisEventDelegate UIEventListener::*axis = nullptr;
};

using L = UIEventListener;
const std::array<EventRow, 22>& EventTable() {
    static const std::array<EventRow, 22> rows = {{
        {"OnPointerEnter", Kind::Pointer, &L::mOnPointerEnter},
        {"OnPointerExit", Kind::Pointer, &L::mOnPointerExit},
        {"OnPointerDown", Kind::Pointer, &L::mOnPointerDown},
        {"OnPointerUp", Kind::Pointer, &L::mOnPointerUp},
        {"OnClick", Kind::Pointer, &L::mOnPointerClick},
        {"OnDoubleClick", Kind::Pointer, &L::mOnDoublePointerClick},
        {"OnDrag", Kind::Pointer, &L::mOnDrag},
        {"OnBeginDrag", Kind::Pointer, &L::mOnBeginDrag},
        {"OnEndDrag", Kind::Pointer, &L::mOnEndDrag},
        {"OnDrop", Kind::Pointer, &L::mOnDrop},
        {"OnScroll", Kind::Pointer, &L::mOnScroll},
        {"OnSelect", Kind::Base, nullptr, &L::mOnSelect},
        {"OnDeselect", Kind::Base, nullptr, &L::mOnDeselect},
        {"OnUpdateSelected", Kind::Base, nullptr, &L::mOnUpdateSelected},
        {"OnMove", Kind::Axis, nullptr, nullptr, &L::mOnMove},
        {"OnSubmit", Kind::Base, nullptr, &L::mOnSubmit},
        {"OnCancel", Kind::Base, nullptr, &L::mOnCancel},
        {"OnInitializePotentialDrag", Kind::Pointer, &L::mOnInitializePotentialDrag},
        {"ToggleValueChanged", Kind::Toggle},
        {"OnSliderValueChanged", Kind::Slider},
        {"OnInputFieldValueChanged", Kind::InputValue},
        {"OnEditEnd", Kind::EditEnd},
    }};
    return rows;
}

const EventRow* FindRow(const std::string& eventType) {
    for (const EventRow& r : EventTable())
        if (r.name == eventType) return &r;
    return nullptr;
}

// ---- calls into scripts ----

void Run(const FunctionPtr& fn, std::span<const Variant> args) {
    if (fn) fn->Run(args);
}

// fn(self, node, event) when `self` was given, else fn(node, event).
template <typename E>
auto EventCall(FunctionPtr fn, Variant self) {
    return [fn = std::move(fn), self = std::move(self)](Node* node, std::shared_ptr<E> e) {
        Variant n = engine::reflect::ToVariant(node);
        Variant ev = engine::reflect::ToVariant(e);
        if (!self.IsNil()) {
            Variant args[] = {self, n, ev};
            Run(fn, args);
        } else {
            Variant args[] = {n, ev};
            Run(fn, args);
        }
    };
}

template <typename W>
W* Widget(Node* node, const char* operation, const char* what) {
    W* w = node->GetComponent<W>();
    if (!w)
        engine::Debug::LogWarningFormat("UIWindows.{0}: the node {1} has no {2}", operation,
                                        node->GetName(), what);
    return w;
}

// The widget value event of a table row, code listeners replaced by `fn` (or none).
void BindValueEvent(Node* node, Kind kind, FunctionPtr fn, const char* operation) {
    switch (kind) {
        case Kind::Toggle:
            if (auto* t = Widget<engine::ui::Toggle>(node, operation, "Toggle")) {
                t->onValueChanged.RemoveAllListeners();
                if (fn)
                    t->onValueChanged.AddListener([fn = std::move(fn)](bool on) {
                        Variant args[] = {Variant(on)};
                        Run(fn, args);
                    });
            }
            break;
        case Kind::Slider:
            if (auto* s = Widget<engine::ui::Slider>(node, operation, "Slider")) {
                s->onValueChanged.RemoveAllListeners();
                if (fn)
                    s->onValueChanged.AddListener([fn = std::move(fn)](float v) {
                        Variant args[] = {Variant(static_cast<double>(v))};
                        Run(fn, args);
                    });
            }
            break;
        case Kind::InputValue:
        case Kind::EditEnd:
            if (auto* f = Widget<engine::ui::InputField>(node, operation, "InputField")) {
                auto& event = kind == Kind::InputValue ? f->onValueChanged : f->onEndEdit;
                event.RemoveAllListeners();
                if (fn)
                    event.AddListener([fn = std::move(fn)](std::string text) {
                        Variant args[] = {Variant(std::move(text))};
                        Run(fn, args);
                    });
            }
            break;
        default:
            break;
    }
}

VoidDelegate NodeOnlyCall(FunctionPtr fn) {
    return [fn = std::move(fn)](Node* node, const std::shared_ptr<PointerEventData>&) {
        Variant args[] = {engine::reflect::ToVariant(node)};
        Run(fn, args);
    };
}

Node* Live(Node* n) {
    return n && !n->IsDestroying() ? n : nullptr;
}

void PutSprite(Node* tran, engine::Sprite* sprite) {
    if (auto* image = Widget<engine::ui::Image>(tran, "SetImage", "Image")) image->sprite = sprite;
}

}  // namespace

void UIWidgetNameAndPathUnit::Reflect(engine::TypeBuilder<UIWidgetNameAndPathUnit>& t) {
    t.Name("UIWidgetNameAndPathUnit", "Custom")
        .Constructor<>()
        .Field("name", &UIWidgetNameAndPathUnit::name)
        .Field("tran", &UIWidgetNameAndPathUnit::tran);
}

// ---- nodes ----

Node* UIWindows::GetTransform(const std::string& name) {
    Node* found = nullptr;
    if (name.starts_with('@'))
        for (const auto& unit : m_ListWidgetUnit)
            if (unit.name == name) {
                found = Live(unit.tran.Get());
                break;
            }
    if (!found && GetNode() && !name.empty()) found = Util::FindChild(GetNode(), name);
    if (!found)
        engine::Debug::LogErrorFormat(
            "UIWindows.GetNode:面板{0:s}中待绑定的节点{1:s}名称或路径错误", m_WindowName, name);
    return found;
}

Node* UIWindows::GetRectTransform(const std::string& name) {
    Node* n = GetTransform(name);
    return n && n->HasRect() ? n : nullptr;
}

void UIWindows::GenerateBindList() {
    Node* root = GetNode();
    if (!root) return;
    if (m_WindowName.empty()) m_WindowName = root->GetName();
    m_ListWidgetUnit.clear();
    // Depth-first pre-order, without recursion (deep trees are allowed).
    std::vector<Node*> stack{root};
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        if (n->GetName().starts_with('@')) m_ListWidgetUnit.push_back({n->GetName(), n});
        const auto& children = n->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(it->get());
    }
    engine::Debug::Log("Generate UI Node Bind List Over");
}

// ---- events ----

void UIWindows::RegisterEventListener(const std::string& path, const std::string& eventType,
                                      FunctionPtr eventCallBack, Variant self) {
    if (Node* n = GetTransform(path))
        RegisterEventListener(n, eventType, std::move(eventCallBack), std::move(self));
}

void UIWindows::RegisterEventListener(Node* tran, const std::string& eventType,
                                      FunctionPtr eventCallBack, Variant self) {
    if (!tran) return;
    const EventRow* row = FindRow(eventType);
    if (!row) {
        engine::Debug::LogErrorFormat(
            "UIWindows.RegisterEventListener:{0:s}节点，事件类型{1:s}错误,注册事件失败",
            tran->GetName(), eventType);
        return;
    }
    if (!eventCallBack) {
        engine::Debug::LogWarningFormat(
            "UIWindows.RegisterEventListener: no function given for {0} of the node {1}", eventType,
            tran->GetName());
        return;
    }
    if (row->kind == Kind::Toggle || row->kind == Kind::Slider || row->kind == Kind::InputValue ||
        row->kind == Kind::EditEnd) {
        BindValueEvent(tran, row->kind, std::move(eventCallBack), "RegisterEventListener");
        return;
    }
    UIEventListener* l = UIEventListener::Get(tran);
    switch (row->kind) {
        case Kind::Pointer:
            l->*(row->pointer) =
                EventCall<PointerEventData>(std::move(eventCallBack), std::move(self));
            break;
        case Kind::Base:
            l->*(row->base) = EventCall<BaseEventData>(std::move(eventCallBack), std::move(self));
            break;
        case Kind::Axis:
            l->*(row->axis) = EventCall<AxisEventData>(std::move(eventCallBack), std::move(self));
            break;
        default:
            break;
    }
}

void UIWindows::UnRegisterEventListener(const std::string& path, const std::string& eventType) {
    if (Node* n = GetTransform(path)) UnRegisterEventListener(n, eventType);
}

void UIWindows::UnRegisterEventListener(Node* tran, const std::string& eventType) {
    if (!tran) return;
    const EventRow* row = FindRow(eventType);
    if (!row) return;
    switch (row->kind) {
        case Kind::Pointer:
            // The single-click row clears the plain click callback.
            if (row->pointer == &UIEventListener::mOnPointerClick)
                UIEventListener::Get(tran)->mOnClick = nullptr;
            else
                UIEventListener::Get(tran)->*(row->pointer) = nullptr;
            break;
        case Kind::Base:
            UIEventListener::Get(tran)->*(row->base) = nullptr;
            break;
        case Kind::Axis:
            UIEventListener::Get(tran)->*(row->axis) = nullptr;
            break;
        default:
            BindValueEvent(tran, row->kind, nullptr, "UnRegisterEventListener");
            break;
    }
}

void UIWindows::RegisterClickListener(const std::string& path, FunctionPtr eventCallBack) {
    if (Node* n = GetTransform(path)) RegisterClickListener(n, std::move(eventCallBack));
}
void UIWindows::RegisterClickListener(Node* tran, FunctionPtr eventCallBack) {
    if (tran) UIClickListener::Get(tran)->mOnPointerClick = NodeOnlyCall(std::move(eventCallBack));
}
void UIWindows::UnRegisterClickListener(const std::string& path) {
    if (Node* n = GetTransform(path)) UnRegisterClickListener(n);
}
void UIWindows::UnRegisterClickListener(Node* tran) {
    if (tran) UIClickListener::Get(tran)->mOnPointerClick = nullptr;
}
void UIWindows::RegisterDoubleClickListener(const std::string& path, FunctionPtr eventCallBack) {
    if (Node* n = GetTransform(path)) RegisterDoubleClickListener(n, std::move(eventCallBack));
}
void UIWindows::RegisterDoubleClickListener(Node* tran, FunctionPtr eventCallBack) {
    if (tran)
        UIClickListener::Get(tran)->mOnDoublePointerClick = NodeOnlyCall(std::move(eventCallBack));
}
void UIWindows::UnRegisterDoubleClickListener(const std::string& path) {
    if (Node* n = GetTransform(path)) UnRegisterDoubleClickListener(n);
}
void UIWindows::UnRegisterDoubleClickListener(Node* tran) {
    if (tran) UIClickListener::Get(tran)->mOnDoublePointerClick = nullptr;
}

#define BRIO_VALUE_EVENT(Name, Row)                                                      \
    void UIWindows::Register##Name(const std::string& path, FunctionPtr eventCallBack) { \
        RegisterEventListener(path, Row, std::move(eventCallBack));                      \
    }                                                                                    \
    void UIWindows::Register##Name(Node* tran, FunctionPtr eventCallBack) {              \
        RegisterEventListener(tran, Row, std::move(eventCallBack));                      \
    }                                                                                    \
    void UIWindows::UnRegister##Name(const std::string& path) {                          \
        UnRegisterEventListener(path, Row);                                              \
    }                                                                                    \
    void UIWindows::UnRegister##Name(Node* tran) {                                       \
        UnRegisterEventListener(tran, Row);                                              \
    }
BRIO_VALUE_EVENT(ToggleValueChanged, "ToggleValueChanged")
BRIO_VALUE_EVENT(SliderValueChanged, "OnSliderValueChanged")
BRIO_VALUE_EVENT(InputFieldValueChanged, "OnInputFieldValueChanged")
BRIO_VALUE_EVENT(InputFieldEditEnd, "OnEditEnd")
#undef BRIO_VALUE_EVENT

// ---- setters and getters ----

void UIWindows::SetLabelText(const std::string& path, const std::string& text) {
    if (Node* n = GetTransform(path)) SetLabelText(n, text);
}

void UIWindows::SetLabelText(Node* tran, const std::string& text) {
    if (!tran) return;
    if (auto* label = Widget<engine::ui::Text>(tran, "SetLabelText", "Text")) label->text = text;
}

std::optional<std::string> UIWindows::GetLabelText(const std::string& path) {
    Node* n = GetTransform(path);
    auto* label = n ? n->GetComponent<engine::ui::Text>() : nullptr;
    if (!label) return std::nullopt;
    return label->text;
}

std::optional<std::string> UIWindows::GetInputField(const std::string& path) {
    Node* n = GetTransform(path);
    auto* field = n ? n->GetComponent<engine::ui::InputField>() : nullptr;
    if (!field) return std::nullopt;
    return field->text;
}

void UIWindows::LoadSprite(const std::string& atlasPath, const std::string& imageName,
                           std::function<void(engine::Sprite*)> onLoad) {
    // The sprite atlases cut it (they log what they cannot find).
    UIAtlasTool::Instance()->GetSprite(atlasPath, imageName, std::move(onLoad));
}

void UIWindows::SetImage(const std::string& path, const std::string& atlasPath,
                         const std::string& imageName) {
    if (Node* n = GetTransform(path)) SetImage(n, atlasPath, imageName);
}

void UIWindows::SetImage(Node* tran, const std::string& atlasPath, const std::string& imageName) {
    if (!tran) return;
    engine::Ref<Node> target(tran);
    LoadSprite(atlasPath, imageName, [target](engine::Sprite* sprite) {
        if (sprite && target) PutSprite(target.Get(), sprite);
    });
}

void UIWindows::SetImage(Node* parent, const std::string& path, const std::string& atlasPath,
                         const std::string& imageName) {
    if (Node* n = Util::FindChild(parent, path)) SetImage(n, atlasPath, imageName);
}

void UIWindows::SetImage(const std::string& path, engine::Sprite* sprite) {
    if (Node* n = GetTransform(path)) SetImage(n, sprite);
}

void UIWindows::SetImage(Node* tran, engine::Sprite* sprite) {
    if (tran) PutSprite(tran, sprite);
}

void UIWindows::SetImageColor(const std::string& path, float r, float g, float b, float a) {
    if (Node* n = GetTransform(path)) SetImageColor(n, r, g, b, a);
}

void UIWindows::SetImageColor(Node* tran, float r, float g, float b, float a) {
    if (!tran) return;
    if (auto* image = Widget<engine::ui::Image>(tran, "SetImageColor", "Image"))
        image->color = engine::Color{r, g, b, a};
}

void UIWindows::SetRawImage(const std::string& path, engine::Texture* texture) {
    if (Node* n = GetTransform(path)) SetRawImage(n, texture);
}

void UIWindows::SetRawImage(Node* tran, engine::Texture* texture) {
    if (!tran) return;
    if (auto* raw = Widget<engine::ui::RawImage>(tran, "SetRawImage", "RawImage"))
        raw->texture = texture;
}

void UIWindows::PlayTweenAnimation(const std::string& path, bool isForward,
                                   bool isResetBeforeStartPlay) {
    Node* n = GetTransform(path);
    if (!n) return;
    auto* tween = Widget<engine::tween::UITweener>(n, "PlayTweenAnimation", "tween component");
    if (!tween) return;
    if (isResetBeforeStartPlay) tween->ResetToBeginning();
    tween->Play(isForward);
}

// ---- nodes ----

void UIWindows::ShowChildNode(const std::string& name) {
    if (Node* n = GetTransform(name)) n->SetActive(true);
}

void UIWindows::HideChildNode(const std::string& name) {
    if (Node* n = GetTransform(name)) n->SetActive(false);
}

void UIWindows::ShowNode(const std::string& name) {
    Util::SetActive(name, true);
}

void UIWindows::HideNode(const std::string& name) {
    Util::SetActive(name, false);
}

void UIWindows::SetActive(Node* go, bool active) {
    if (go) go->SetActive(active);
}

namespace {
// A copy at its parent's origin: a UI copy's pivot on its parent's pivot
// (its anchors, pivot and size are the source's).
Node* PlaceCopy(Node* copy) {
    if (!copy) return nullptr;
    copy->localRotation = engine::Quaternion::identity();
    engine::ui::Layout::SetLocalPosition(copy, engine::Vector3{});
    copy->localScale = engine::Vector3::one();
    copy->SetActive(true);
    return copy;
}
}  // namespace

Node* UIWindows::CloneNode(const std::string& name) {
    Node* source = GetTransform(name);
    if (!source) return nullptr;
    return PlaceCopy(engine::Instantiate(source, source->GetParent()));
}

Node* UIWindows::CloneUINode(const std::string& name, const std::string& parentName) {
    Node* source = GetTransform(name);
    if (!source) return nullptr;
    Node* parent = GetTransform(parentName);
    return PlaceCopy(engine::Instantiate(source, parent));
}

void UIWindows::DestroyChildrenNode(const std::string& name) {
    Node* n = GetTransform(name);
    if (!n) return;
    // Bounded by the children there now: a child's disable handler may add more.
    for (size_t left = n->GetChildCount(); left > 0 && n->GetChildCount() > 0; --left) {
        Node* child = n->GetChild(0);
        child->SetParent(nullptr);
        engine::Destroy(child);
    }
}

// ---- windows ----

void UIWindows::OpenWindow(const std::string& windowName) {
    UIManager::Instance().OpenWindow(windowName);
}

void UIWindows::OpenWindowAndCloseSelf(const std::string& windowName) {
    engine::Ref<UIWindows> self(this);
    UIManager::Instance().OpenWindow(windowName);
    if (self) CloseWindow();
}

void UIWindows::CloseWindow(const std::string& windowName) {
    UIManager::Instance().CloseWindow(windowName);
}

void UIWindows::CloseWindow(Node* go) {
    UIManager::Instance().CloseWindow(go);
}

void UIWindows::CloseWindow() {
    UIManager::Instance().CloseWindow(GetNode());
}

void UIWindows::HideWindow(const std::string& windowName) {
    UIManager::Instance().HideWindow(windowName);
}

void UIWindows::HideWindow(Node* go) {
    UIManager::Instance().HideWindow(go);
}

void UIWindows::HideWindow() {
    UIManager::Instance().HideWindow(GetNode());
}

void UIWindows::TriggerWindowShowEvent() {
    const std::string node = GetNode() ? GetNode()->GetName() : std::string();
    if (IsTriggerShowEvent) {
        engine::Debug::LogErrorFormat(
            "UIWindows.TriggerWindowShowEvent:Node {0} m_WindowName {1} 多次触发", node,
            m_WindowName);
        return;
    }
    if (m_WindowName.empty()) {
        engine::Debug::LogWarningFormat(
            "UIWindows.TriggerWindowShowEvent:Node {0} m_WindowName is null", node);
        return;
    }
    if (node.find(m_WindowName) == std::string::npos)
        engine::Debug::LogWarningFormat(
            "UIWindows.TriggerWindowShowEvent:！！！警告！！！，注意UI Window名称是否匹配，Node "
            "Name {0}, Window Name {1}",
            node, m_WindowName);
    // Set before the hook runs: a hook that asks again is told it already ran.
    IsTriggerShowEvent = true;
    UIManager::Instance().TriggerWindowShowEvent(m_WindowName, this);
}

// ---- typed getters ----

#define BRIO_UI_GETTER(Name, Type)                                                        \
    engine::ui::Type* UIWindows::Name(const std::string& childName) const {               \
        return GetComponent<engine::ui::Type>(childName);                                 \
    }                                                                                     \
    engine::ui::Type* UIWindows::Name(Node* parent, const std::string& childName) const { \
        return GetComponent<engine::ui::Type>(parent, childName);                         \
    }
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

engine::Component* UIWindows::GetComponentByString(const std::string& childName,
                                                   const std::string& type) {
    return Util::GetComponentByString(GetTransform(childName), type);
}

engine::Component* UIWindows::GetComponentByString(Node* tran, const std::string& type) {
    return Util::GetComponentByString(tran, type);
}

// ---- lifecycle ----

void UIWindows::OnDisable() {
    IsTriggerShowEvent = false;
    if (m_WindowName.empty()) {
        engine::Debug::LogErrorFormat(
            "UIWindows.OnDisable:Node {0} has no window name (m_WindowName is empty); no hide "
            "event",
            GetNode() ? GetNode()->GetName() : std::string());
        return;
    }
    UIManager::Instance().TriggerWindowHideEvent(m_WindowName, this);
}

void UIWindows::Reflect(engine::TypeBuilder<UIWindows>& t) {
    t.Name("UIWindows", "Custom")
        .Base<engine::Component>()
        .Field("m_WindowName", &UIWindows::m_WindowName)
        .Field("m_ListWidgetUnit", &UIWindows::m_ListWidgetUnit)
        .Field("IsTriggerShowEvent", &UIWindows::IsTriggerShowEvent);
}

}  // namespace Custom
