#include "resources/NodePool.h"

#include <algorithm>

#include "engine/Format.h"
#include "resources/ResourcesManager.h"
#include "resources/TemplateInfo.h"

namespace Custom {

namespace {
TemplateInfo& InfoOf(engine::Node& node) {
    if (auto* info = node.GetComponent<TemplateInfo>()) return *info;
    return *node.AddComponent<TemplateInfo>();
}
}  // namespace

engine::Node* NodePool::Make(const std::string& name, float lifetime) {
    engine::Node* node = ResourcesManager::Instance()->GetInstanceSync(name, "");
    if (!node)
        throw NodePoolError(engine::Format(
            "NodePool: the template {0} cannot be instantiated (see the error above)", name));
    TemplateInfo& info = InfoOf(*node);
    info.m_name = name;
    if (lifetime > 0) info.lifetime = lifetime;
    return node;
}

void NodePool::Init(const std::string& name, int32_t size) {
    if (m_objectDict.count(name)) return;
    auto& queue = m_objectDict[name];
    m_freeObjectCount[name] = 0;
    m_maxSize[name] = size;
    for (int32_t i = 0; i < size; ++i) {
        queue.emplace_back(Make(name, 0));
        ++m_freeObjectCount[name];
    }
}

engine::Node* NodePool::New(const std::string& name, float lifetime) {
    auto it = m_objectDict.find(name);
    if (it == m_objectDict.end())
        throw NodePoolError(
            engine::Format("NodePool.New: there is no pool named {0} (Init it first)", name));
    int32_t& free = m_freeObjectCount[name];
    auto& queue = it->second;
    // Free instances destroyed from outside (a scene change) are dropped on the way.
    while (free > 0 && !queue.empty()) {
        engine::Ref<engine::Node> node = queue.front();
        queue.pop_front();
        --free;
        if (!node || node->IsDestroying()) continue;
        InfoOf(*node).Init();
        return node.Get();
    }
    engine::Node* node = Make(name, lifetime);
    InfoOf(*node).Init();
    return node;
}

void NodePool::Recycle(const std::string& name, engine::Node* go) {
    if (!go) return;
    auto it = m_objectDict.find(name);
    if (it == m_objectDict.end()) {
        ResourcesManager::Instance()->DestroyInstance(go);
        return;
    }
    auto& queue = it->second;
    if (std::any_of(queue.begin(), queue.end(), [go](auto& n) { return n.Get() == go; })) return;
    int32_t& free = m_freeObjectCount[name];
    if (m_maxSize[name] >= free) {
        queue.emplace_back(go);
        ++free;
    } else {
        ResourcesManager::Instance()->DestroyInstance(go);
    }
}

void NodePool::Release(const std::string& name) {
    auto it = m_objectDict.find(name);
    if (it == m_objectDict.end()) return;
    std::deque<engine::Ref<engine::Node>> queue = std::move(it->second);
    m_objectDict.erase(it);
    m_freeObjectCount.erase(name);
    m_maxSize.erase(name);
    for (auto& node : queue)
        if (node) ResourcesManager::Instance()->DestroyInstance(node.Get());
}

void NodePool::Reflect(engine::TypeBuilder<NodePool>& t) {
    t.Name("NodePool", "Custom");
}

}  // namespace Custom
