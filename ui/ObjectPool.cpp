#include "ui/ObjectPool.h"

#include <algorithm>

#include "engine/Debug.h"
#include "engine/Template.h"
#include "engine/World.h"

namespace Custom {

using engine::Node;
using engine::Ref;

ObjectPool::ObjectPool(Node* trans_template) : m_template(trans_template) {
    if (trans_template) trans_template->SetActive(false);
}

void ObjectPool::DropDead() {
    // A copy destroyed from outside leaves a dead handle: drop it, keeping the
    // in-use count to the live copies in use.
    int32_t live_used = 0;
    std::vector<Ref<Node>> live;
    live.reserve(m_trans_list.size());
    for (size_t i = 0; i < m_trans_list.size(); ++i) {
        Node* n = m_trans_list[i].Get();
        if (!n || n->IsDestroying()) continue;
        if (static_cast<int32_t>(i) < m_used_count) ++live_used;
        live.push_back(m_trans_list[i]);
    }
    m_trans_list = std::move(live);
    m_used_count = live_used;
}

Node* ObjectPool::Get() {
    const size_t pos = static_cast<size_t>(m_used_count);
    if (pos < m_trans_list.size()) {
        Node* free = m_trans_list[pos].Get();
        if (!free || free->IsDestroying()) {
            DropDead();
            return Get();
        }
        ++m_used_count;
        free->SetActive(true);
        return free;
    }
    Node* tmpl = m_template.Get();
    if (!tmpl || tmpl->IsDestroying()) {
        engine::Debug::LogError("ObjectPool.Get: the template is gone, no copy can be made");
        return nullptr;
    }
    Node* copy = engine::Instantiate(tmpl, tmpl->GetParent());
    m_trans_list.emplace_back(copy);
    ++m_used_count;
    copy->SetActive(true);
    return copy;
}

void ObjectPool::Recycle(int32_t idx) {
    if (idx < 0 || idx >= m_used_count || static_cast<size_t>(idx) >= m_trans_list.size()) {
        engine::Debug::LogWarningFormat("ObjectPool.Recycle: no copy in use at {0} ({1} in use)",
                                        idx, m_used_count);
        return;
    }
    Ref<Node> item = m_trans_list[idx];
    if (Node* n = item.Get()) n->SetActive(false);
    --m_used_count;
    m_trans_list.erase(m_trans_list.begin() + idx);
    m_trans_list.push_back(item);
}

void ObjectPool::Recycle(Node* trans_to_recycle) {
    auto used_end = m_trans_list.begin() + static_cast<std::ptrdiff_t>(
                                               std::min<size_t>(m_used_count, m_trans_list.size()));
    auto it =
        trans_to_recycle ? std::find(m_trans_list.begin(), used_end, trans_to_recycle) : used_end;
    if (it == used_end) {
        engine::Debug::LogWarningFormat("ObjectPool.Recycle: {0} is not a copy in use",
                                        trans_to_recycle ? trans_to_recycle->GetName() : "none");
        return;
    }
    Recycle(static_cast<int32_t>(it - m_trans_list.begin()));
}

void ObjectPool::RecycleAll() {
    for (auto& item : m_trans_list)
        if (Node* n = item.Get()) n->SetActive(false);
    m_used_count = 0;
}

void ObjectPool::Clear() {
    for (auto& item : m_trans_list)
        if (Node* n = item.Get()) engine::World::Instance().Destroy(n);
    m_trans_list.clear();
    m_used_count = 0;
}

void ObjectPool::Reflect(engine::TypeBuilder<ObjectPool>& t) {
    t.Name("ObjectPool")
        .Constructor<Node*>()
        .Field("m_used_count", &ObjectPool::m_used_count)
        .Field("m_trans_list", &ObjectPool::m_trans_list)
        .Field("m_template", &ObjectPool::m_template)
        .Method("Get", &ObjectPool::Get)
        .MethodOf("Recycle", [](ObjectPool& p, int32_t idx) { p.Recycle(idx); })
        .MethodOf("Recycle", [](ObjectPool& p, Node* trans) { p.Recycle(trans); })
        .Method("RecycleAll", &ObjectPool::RecycleAll)
        .Method("Clear", &ObjectPool::Clear);
}

}  // namespace Custom
