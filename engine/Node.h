#pragma once
// Nodes: the scene graph. A node owns its components and children; a scene
// owns its root nodes. Everyone else holds Ref<Node>.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {

struct Scene;

// Layout rectangle of a UI node, relative to its parent's rectangle: the
// anchors (normalised corners in the parent), the pivot (normalised in the
// node's own rectangle), the pivot's offset from its anchor point, and the
// size beyond the anchors' span. engine/ui turns it into screen pixels.
struct LayoutRect {
    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 anchoredPosition;
    Vector2 sizeDelta{100, 100};
    Vector2 pivot{0.5f, 0.5f};
    friend bool operator==(const LayoutRect&, const LayoutRect&) = default;

    // The lower-left and upper-right corners relative to their anchors.
    Vector2 OffsetMin() const {
        return {anchoredPosition.x - sizeDelta.x * pivot.x,
                anchoredPosition.y - sizeDelta.y * pivot.y};
    }
    Vector2 OffsetMax() const {
        return {anchoredPosition.x + sizeDelta.x * (1 - pivot.x),
                anchoredPosition.y + sizeDelta.y * (1 - pivot.y)};
    }
    // Moves one corner, keeping the other where it is.
    void SetOffsetMin(const Vector2& v) {
        Vector2 d = v - OffsetMin();
        sizeDelta = sizeDelta - d;
        anchoredPosition = anchoredPosition + Vector2{d.x * (1 - pivot.x), d.y * (1 - pivot.y)};
    }
    void SetOffsetMax(const Vector2& v) {
        Vector2 d = v - OffsetMax();
        sizeDelta = sizeDelta + d;
        anchoredPosition = anchoredPosition + Vector2{d.x * pivot.x, d.y * pivot.y};
    }
};

// What the UI layout keeps for a node (engine/ui works it out): the node's
// rectangle in its own space (origin at the pivot) and where the pivot sits in
// the parent's space, in canvas units. `dirty` says the inputs changed since.
struct LayoutCache {
    Rect rect;
    Vector2 pivotInParent;
    bool dirty = true;
    bool queued = false;  // waiting in the layout's queue
};

class Node : public Object {
public:
    explicit Node(std::string name = "New Node");
    ~Node() override;

    // Makes a node at the top of the active scene, or under `parent`.
    static Node* Create(std::string name = "New Node", Node* parent = nullptr);

    // Transform.
    Vector3 localPosition;
    Quaternion localRotation = Quaternion::identity();
    Vector3 localScale = Vector3::one();
    int layer = 0;
    std::string tag = "Untagged";

    Vector3 GetPosition() const;  // world position (translation and scale only)
    void SetPosition(const Vector3& world);

    // Hierarchy.
    Node* GetParent() const { return m_Parent; }
    Scene* GetScene() const { return m_Scene; }
    Node* GetRoot();
    size_t GetChildCount() const { return m_Children.size(); }
    Node* GetChild(size_t index) const;
    const std::vector<std::unique_ptr<Node>>& Children() const { return m_Children; }
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // Moves this node (with its subtree) under `parent`, or to the top of its
    // scene when null. With worldPositionStays the world position is kept.
    void SetParent(Node* parent, bool worldPositionStays = true);
    bool IsChildOf(const Node* ancestor) const;
    // Adopts a detached tree as the last child (builders); no lifecycle events run.
    Node* AddChild(std::unique_ptr<Node> child);
    // Path below this node ("a/b/c"), inactive nodes included; empty path: this node.
    Node* Find(std::string_view path) const;
    // Names from the root down, "/"-separated.
    std::string GetPath() const;

    // Layout rectangle (UI nodes). Changes go through SetRect or EditRect, so
    // the UI layout works the rectangle out again, and only then.
    bool HasRect() const { return m_HasRect; }
    void SetHasRect(bool hasRect);
    const LayoutRect& GetRect() const { return m_Rect; }
    // Sets the rectangle (making this a UI node); nothing happens when it is unchanged.
    void SetRect(const LayoutRect& rect);
    // For edits in place: marks the layout, makes this a UI node, returns the rectangle.
    LayoutRect& EditRect();
    // The inputs of this node's layout changed (rectangle, parent, a canvas).
    void MarkLayoutDirty();
    LayoutCache& Layout() const { return m_Layout; }
    // Told when a node's layout turns dirty (installed by the UI layout).
    static void (*layoutDirtyHook)(Node* node);

    // Active flags.
    bool GetActiveSelf() const { return m_ActiveSelf; }
    bool GetActiveInHierarchy() const { return m_ActiveInHierarchy; }
    void SetActive(bool active);

    // Components.
    template <typename T, typename... Args>
    T* AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = c.get();
        AttachComponent(std::move(c));
        return raw;
    }
    // Adds an already-made component (the type registry's path).
    Component* AttachComponent(std::unique_ptr<Component> component);
    template <typename T>
    T* GetComponent() const {
        for (auto& c : m_Components)
            if (auto p = dynamic_cast<T*>(c.get()); p && !p->IsDestroying()) return p;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : m_Components)
            if (auto p = dynamic_cast<T*>(c.get()); p && !p->IsDestroying()) out.push_back(p);
        return out;
    }
    // Depth-first, this node first; inactive nodes only with includeInactive.
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !m_ActiveInHierarchy) return nullptr;
        if (auto p = GetComponent<T>()) return p;
        for (auto& ch : m_Children)
            if (auto p = ch->template GetComponentInChildren<T>(includeInactive)) return p;
        return nullptr;
    }
    template <typename T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !m_ActiveInHierarchy) return;
        for (auto p : GetComponents<T>()) out.push_back(p);
        for (auto& ch : m_Children) ch->GetComponentsInChildren<T>(out, includeInactive);
    }
    template <typename T>
    T* GetComponentInParent() const {
        for (const Node* n = this; n; n = n->m_Parent)
            if (auto p = n->GetComponent<T>()) return p;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return m_Components; }

    // Kept when the scene changes.
    bool SurvivesSceneChange() const;

private:
    friend class World;
    friend struct Scene;
    friend class Component;
    void UpdateActiveInHierarchy(bool parentActive);
    void SetSceneRecursive(Scene* scene);
    std::unique_ptr<Node> DetachFromOwner();
    // Empties every handle to this subtree (nodes and components).
    void KillTree();

    Node* m_Parent = nullptr;
    Scene* m_Scene = nullptr;
    std::vector<std::unique_ptr<Node>> m_Children;
    std::vector<std::unique_ptr<Component>> m_Components;
    LayoutRect m_Rect;
    mutable LayoutCache m_Layout;
    bool m_HasRect = false;
    bool m_ActiveSelf = true;
    bool m_ActiveInHierarchy = true;
    bool m_Tearing = false;  // being destroyed
};

}  // namespace engine
