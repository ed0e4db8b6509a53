#include "engine/Node.h"

#include <algorithm>

#include "engine/Scene.h"
#include "engine/World.h"

namespace engine {

void (*Node::layoutDirtyHook)(Node*) = nullptr;

Node::Node(std::string name) : Object(std::move(name)) {}

void Node::SetHasRect(bool hasRect) {
    if (m_HasRect == hasRect) return;
    m_HasRect = hasRect;
    MarkLayoutDirty();
}

void Node::SetRect(const LayoutRect& rect) {
    if (m_HasRect && m_Rect == rect) return;
    m_Rect = rect;
    m_HasRect = true;
    MarkLayoutDirty();
}

LayoutRect& Node::EditRect() {
    m_HasRect = true;
    MarkLayoutDirty();
    return m_Rect;
}

void Node::MarkLayoutDirty() {
    m_Layout.dirty = true;
    if (!m_Layout.queued && layoutDirtyHook) {
        m_Layout.queued = true;
        layoutDirtyHook(this);
    }
}

Node::~Node() {
    // Children and components die with the node; every handle into the subtree
    // reads empty before the first of them is freed.
    if (Life()->object) KillTree();
}

void Node::KillTree() {
    Kill();
    for (auto& c : m_Components) c->Kill();
    for (auto& ch : m_Children) ch->KillTree();
}

Node* Node::Create(std::string name, Node* parent) {
    auto node = std::make_unique<Node>(std::move(name));
    Node* raw = node.get();
    if (parent) {
        raw->m_Parent = parent;
        raw->m_Scene = parent->m_Scene;
        raw->m_ActiveInHierarchy = parent->m_ActiveInHierarchy;
        raw->m_Tearing = parent->m_Tearing;  // made while its parent is being destroyed
        parent->m_Children.push_back(std::move(node));
    } else {
        Scene* scene = World::Instance().GetActiveScene();
        scene->AddRoot(std::move(node));
    }
    return raw;
}

Node* Node::GetRoot() {
    Node* n = this;
    while (n->m_Parent) n = n->m_Parent;
    return n;
}

Node* Node::GetChild(size_t index) const {
    return index < m_Children.size() ? m_Children[index].get() : nullptr;
}

namespace {
std::vector<std::unique_ptr<Node>>* Siblings(Node* n) {
    if (n->GetParent())
        return const_cast<std::vector<std::unique_ptr<Node>>*>(&n->GetParent()->Children());
    if (n->GetScene()) return &n->GetScene()->roots;
    return nullptr;
}
}  // namespace

int Node::GetSiblingIndex() const {
    auto* list = Siblings(const_cast<Node*>(this));
    if (!list) return 0;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].get() == this) return static_cast<int>(i);
    return 0;
}

void Node::SetSiblingIndex(int index) {
    auto* list = Siblings(this);
    if (!list || list->empty()) return;
    int from = GetSiblingIndex();
    int to = std::clamp(index, 0, static_cast<int>(list->size()) - 1);
    if (from == to) return;
    auto node = std::move((*list)[from]);
    list->erase(list->begin() + from);
    list->insert(list->begin() + to, std::move(node));
}

void Node::SetAsLastSibling() {
    auto* list = Siblings(this);
    if (list) SetSiblingIndex(static_cast<int>(list->size()) - 1);
}

Vector3 Node::GetPosition() const {
    Vector3 p = localPosition;
    for (const Node* n = m_Parent; n; n = n->m_Parent) {
        p = Vector3{p.x * n->localScale.x, p.y * n->localScale.y, p.z * n->localScale.z} +
            n->localPosition;
    }
    return p;
}

void Node::SetPosition(const Vector3& world) {
    if (!m_Parent) {
        localPosition = world;
        return;
    }
    Vector3 parentPos = m_Parent->GetPosition();
    Vector3 scale = Vector3::one();
    for (const Node* n = m_Parent; n; n = n->m_Parent)
        scale = {scale.x * n->localScale.x, scale.y * n->localScale.y, scale.z * n->localScale.z};
    Vector3 d = world - parentPos;
    localPosition = {scale.x != 0 ? d.x / scale.x : 0, scale.y != 0 ? d.y / scale.y : 0,
                     scale.z != 0 ? d.z / scale.z : 0};
}

std::unique_ptr<Node> Node::DetachFromOwner() {
    auto* list = Siblings(this);
    if (!list) return nullptr;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (it->get() == this) {
            auto owned = std::move(*it);
            list->erase(it);
            return owned;
        }
    }
    return nullptr;
}

bool Node::IsChildOf(const Node* ancestor) const {
    for (const Node* n = this; n; n = n->m_Parent)
        if (n == ancestor) return true;
    return false;
}

void Node::SetParent(Node* parent, bool worldPositionStays) {
    if (parent == m_Parent && (parent || m_Scene)) return;
    if (parent && parent->IsChildOf(this)) return;  // would make a cycle
    Vector3 world = GetPosition();
    bool wasActive = m_ActiveInHierarchy;
    bool wasInScene = m_Scene != nullptr;
    std::unique_ptr<Node> owned = DetachFromOwner();
    if (!owned) return;  // not in a scene or tree: nothing owns it to move
    if (parent) {
        m_Parent = parent;
        SetSceneRecursive(parent->m_Scene);
        parent->m_Children.push_back(std::move(owned));
    } else {
        Scene* scene = m_Scene ? m_Scene : World::Instance().GetActiveScene();
        if (scene == World::Instance().DontDestroyScene() && m_Parent)
            scene = World::Instance().GetActiveScene();
        m_Parent = nullptr;
        scene->AddRoot(std::move(owned));
    }
    if (worldPositionStays) SetPosition(world);
    MarkLayoutDirty();
    bool parentActive = !m_Parent || m_Parent->m_ActiveInHierarchy;
    bool nowActive = m_ActiveSelf && parentActive;
    if (nowActive != wasActive) {
        UpdateActiveInHierarchy(parentActive);
        if (nowActive)
            World::Instance().OnNodeActivated(this);
        else
            World::Instance().OnNodeDeactivated(this);
    } else if (nowActive && !wasInScene && m_Scene) {
        // A detached tree joined a scene: its components wake now.
        World::Instance().OnNodeActivated(this);
    }
}

Node* Node::Find(std::string_view path) const {
    const Node* cur = this;
    while (!path.empty() && cur) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty()) continue;
        const Node* next = nullptr;
        if (part == "..") {
            next = cur->m_Parent;
        } else {
            for (auto& ch : cur->m_Children)
                if (ch->GetName() == part) {
                    next = ch.get();
                    break;
                }
        }
        cur = next;
    }
    return const_cast<Node*>(cur);
}

std::string Node::GetPath() const {
    std::string path = GetName();
    for (const Node* n = m_Parent; n; n = n->m_Parent) path = n->GetName() + "/" + path;
    return path;
}

void Node::SetActive(bool active) {
    if (m_ActiveSelf == active) return;
    m_ActiveSelf = active;
    bool parentActive = !m_Parent || m_Parent->m_ActiveInHierarchy;
    bool was = m_ActiveInHierarchy;
    UpdateActiveInHierarchy(parentActive);
    if (was == m_ActiveInHierarchy) return;
    if (m_ActiveInHierarchy)
        World::Instance().OnNodeActivated(this);
    else
        World::Instance().OnNodeDeactivated(this);
}

void Node::UpdateActiveInHierarchy(bool parentActive) {
    m_ActiveInHierarchy = m_ActiveSelf && parentActive;
    for (auto& ch : m_Children) ch->UpdateActiveInHierarchy(m_ActiveInHierarchy);
}

void Node::SetSceneRecursive(Scene* scene) {
    m_Scene = scene;
    for (auto& ch : m_Children) ch->SetSceneRecursive(scene);
}

Node* Node::AddChild(std::unique_ptr<Node> child) {
    Node* raw = child.get();
    raw->m_Parent = this;
    raw->SetSceneRecursive(m_Scene);
    raw->UpdateActiveInHierarchy(m_ActiveInHierarchy);
    m_Children.push_back(std::move(child));
    raw->MarkLayoutDirty();
    return raw;
}

Component* Node::AttachComponent(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    raw->m_Node = this;
    m_Components.push_back(std::move(component));
    World::Instance().OnComponentAttached(raw);
    return raw;
}

bool Node::SurvivesSceneChange() const {
    return m_Scene && m_Scene == World::Instance().DontDestroyScene();
}

}  // namespace engine
