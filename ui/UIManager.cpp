#include "ui/UIManager.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "engine/Debug.h"
#include "engine/World.h"
#include "engine/ui/Canvas.h"
#include "resources/ResourcesManager.h"
#include "ui/UIWindows.h"
#include "ui/Util.h"

namespace Custom {

using engine::Node;

namespace {

bool Gone(const engine::Ref<Node>& n) {
    return !n || n->IsDestroying();
}

// Every UIWindows on an active node of the loaded scenes, in enumeration order.
std::vector<UIWindows*> ActiveWindows() {
    std::vector<UIWindows*> out;
    engine::World::Instance().ForEachRoot([&](Node* root) {
        root->GetComponentsInChildren<UIWindows>(out, false);
        return false;
    });
    return out;
}

}  // namespace

Node* UIManager::UIRoot() {
    if (Gone(m_UIRootRectTransform)) InitRootNode();
    return m_UIRootRectTransform.Get();
}

Node* UIManager::UITopRoot() {
    if (Gone(m_UITopRoot)) InitRootNode();
    return m_UITopRoot.Get();
}

void UIManager::InitRootNode() {
    std::vector<engine::ui::Canvas*> canvases;
    engine::World::Instance().ForEachRoot([&](Node* root) {
        root->GetComponentsInChildren<engine::ui::Canvas>(canvases, false);
        return false;
    });
    std::erase_if(canvases, [](engine::ui::Canvas* c) {
        return !c->GetEnabled() || c->GetNode()->IsDestroying();
    });
    m_UIRootRectTransform.Reset();
    m_UITopRoot.Reset();
    if (canvases.empty()) {
        if (!NoCanvasIsExpected)
            engine::Debug::LogError("UIManager.InitRootNode:获取Canvas失败");
        else if (!std::exchange(m_NoCanvasSaid, true))
            engine::Debug::LogWarning("UIManager.InitRootNode:获取Canvas失败");
        return;
    }
    m_NoCanvasSaid = false;
    Node* root = nullptr;
    if (canvases.size() == 1) {
        root = canvases.front()->GetNode();
    } else {
        for (auto* c : canvases)
            if (c->GetNode()->GetName() == "UIRoot") {
                root = c->GetNode();
                break;
            }
        if (!root)
            engine::Debug::LogWarningFormat(
                "UIManager.InitRootNode: {0} canvases and none on a node named UIRoot; windows "
                "have no root",
                canvases.size());
    }
    if (!root) return;
    m_UIRootRectTransform = root;
    if (Node* top = Util::FindChild(root, "TopRoot"); top && top != root) m_UITopRoot = top;
}

// ---- opening ----

UIWindows* UIManager::OpenWindow(const std::string& windowName) {
    return OpenWindow(windowName, UIRoot());
}

UIWindows* UIManager::OpenWindow(const std::string& windowName, bool isTopRoot) {
    return OpenWindow(windowName, isTopRoot ? UITopRoot() : UIRoot());
}

UIWindows* UIManager::OpenWindow(const std::string& windowName, Node* parent) {
    if (!parent || parent->IsDestroying()) {
        engine::Debug::LogErrorFormat(
            "UIManager.OpenWindow: no root to open the window {0} under (the scene needs a canvas "
            "on a node named UIRoot, with TopRoot below it)",
            windowName);
        return nullptr;
    }
    if (windowName.empty()) {
        FindChild(parent, windowName);  // logs the empty name
        return nullptr;
    }
    if (Node* open = FindChild(parent, windowName); open && !open->IsDestroying()) {
        open->SetActive(true);
        return open->GetComponent<UIWindows>();
    }
    Node* instance =
        ResourcesManager::Instance()->GetUIInstanceSync(windowName + ".template", windowName);
    if (!instance) return nullptr;
    Util::SetUIParentWithLocalInfo(instance, parent);
    instance->SetName(windowName);
    instance->SetActive(true);
    UIWindows* window = instance->GetComponent<UIWindows>();
    if (!window) window = instance->AddComponent<UIWindows>();
    if (window->m_WindowName.empty()) {
        window->m_WindowName = windowName;
        window->GenerateBindList();
    }
    if (!window->IsTriggerShowEvent) window->TriggerWindowShowEvent();
    return window;
}

// ---- hiding and closing ----

Node* UIManager::FindWindow(const std::string& windowName, Node* parent) {
    if (parent)
        if (Node* n = FindChild(parent, windowName); n && !n->IsDestroying()) return n;
    for (UIWindows* w : ActiveWindows())
        if (w->GetNode()->GetName() == windowName && !w->GetNode()->IsDestroying())
            return w->GetNode();
    return nullptr;
}

void UIManager::HideWindow(Node* go) {
    if (go) go->SetActive(false);
}

void UIManager::HideWindow(const std::string& windowName) {
    HideWindow(windowName, UIRoot());
}

void UIManager::HideWindow(const std::string& windowName, Node* parent) {
    Node* n = FindWindow(windowName, parent);
    if (!n) {
        engine::Debug::LogWarningFormat("UIManager.HideWindow:Hide Window [{0:s}] Fail",
                                        windowName);
        return;
    }
    HideWindow(n);
}

void UIManager::CloseWindow(Node* go) {
    if (!go || go->IsDestroying()) return;
    go->SetParent(nullptr);
    ResourcesManager::Instance()->ReleaseUIInstance(go);
}

void UIManager::CloseWindow(const std::string& windowName) {
    CloseWindow(windowName, UIRoot());
}

void UIManager::CloseWindow(const std::string& windowName, Node* parent) {
    Node* n = FindWindow(windowName, parent);
    if (!n) {
        engine::Debug::LogWarningFormat("UIManager.CloseWindow:Close Window [{0:s}] Fail",
                                        windowName);
        return;
    }
    CloseWindow(n);
}

std::vector<std::string> UIManager::ReopenWindows(const std::string& windowName) {
    auto same = [&windowName](const std::string& name) {
        return name.size() == windowName.size() &&
               std::equal(name.begin(), name.end(), windowName.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    std::vector<UIWindows*> found;
    engine::World::Instance().ForEachRoot([&](Node* root) {
        root->GetComponentsInChildren<UIWindows>(found, true);
        return false;
    });
    struct Place {
        std::string name;
        engine::Ref<Node> parent;
        int index;
    };
    std::vector<Place> reopen;
    std::vector<std::string> closed;
    for (UIWindows* w : found) {
        Node* node = w->GetNode();
        if (node->IsDestroying() || !same(node->GetName())) continue;
        if (node->GetActiveSelf() && node->GetParent()) {
            reopen.push_back({node->GetName(), node->GetParent(), node->GetSiblingIndex()});
            // Hidden first, so its hide event comes before the new one's show event.
            node->SetActive(false);
        }
        closed.push_back(node->GetName());
        CloseWindow(node);
    }
    for (const Place& p : reopen) {
        if (!p.parent || p.parent->IsDestroying()) continue;
        if (UIWindows* w = OpenWindow(p.name, p.parent.Get()))
            w->GetNode()->SetSiblingIndex(p.index);
    }
    return closed;
}

void UIManager::CloseAllWindowInRoot() {
    Node* root = UIRoot();
    if (!root) return;
    // The top root (and the child holding it) is a root, not a window: it stays.
    Node* top = m_UITopRoot.Get();
    size_t keep = 0;
    while (root->GetChildCount() > keep) {
        Node* child = root->GetChild(keep);
        if (top && (child == top || top->IsChildOf(child))) {
            ++keep;
            continue;
        }
        CloseWindow(child);
    }
}

void UIManager::CloseAllWindowInTopRoot() {
    Node* root = UITopRoot();
    if (!root) return;
    while (root->GetChildCount() > 0) CloseWindow(root->GetChild(0));
}

void UIManager::CloseAllWindow() {
    CloseAllWindowInRoot();
    CloseAllWindowInTopRoot();
}

// ---- hooks ----

void UIManager::Raise(const engine::FunctionPtr& hook, const std::string& name, UIWindows* window) {
    if (!hook) return;
    // A copy: the hook may replace itself, releasing the function it runs.
    engine::FunctionPtr keep = hook;  // NOLINT(performance-unnecessary-copy-initialization)
    engine::Variant args[] = {engine::Variant(name), engine::reflect::ToVariant(window)};
    keep->Run(args);
}

void UIManager::TriggerWindowCreateEvent(const std::string& windowsName, UIWindows* window) {
    Raise(m_CreateWindow, windowsName, window);
}

void UIManager::TriggerWindowDestroyEvent(const std::string& windowsName, UIWindows* window) {
    Raise(m_DestroyWindow, windowsName, window);
}

void UIManager::TriggerWindowShowEvent(const std::string& windowsName, UIWindows* window) {
    Raise(m_ShowWindow, windowsName, window);
}

void UIManager::TriggerWindowHideEvent(const std::string& windowsName, UIWindows* window) {
    Raise(m_HideWindow, windowsName, window);
}

Node* UIManager::FindChild(Node* parent, const std::string& childName) {
    if (!parent) return nullptr;
    if (childName.empty()) {
        engine::Debug::LogErrorFormat("UIManager.FindChild:查找节点{0}的子节点错误,子节点名为空",
                                      parent->GetName());
        return nullptr;
    }
    return parent->Find(childName);
}

void UIManager::Reflect(engine::TypeBuilder<UIManager>& t) {
    // FindChild is internal: reflection reaches it, plain script access does not.
    t.Name("UIManager", "Custom")
        .MethodOf(
            "FindChild",
            [](UIManager&, engine::Node* parent, const std::string& childName) {
                return UIManager::FindChild(parent, childName);
            },
            false);
}

}  // namespace Custom
