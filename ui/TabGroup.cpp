#include "ui/TabGroup.h"

#include <algorithm>

#include "engine/Debug.h"
#include "ui/UIUtil.h"

namespace Custom {

using engine::Node;

namespace {

void Show(const engine::Ref<Node>& node, bool visible) {
    UIUtil::SetActive(node.Get(), visible, false);
}

}  // namespace

void TabGroup::Remove(const std::string& name) {
    auto it = std::find_if(m_trans_list.begin(), m_trans_list.end(),
                           [&](const auto& page) { return page && page->GetName() == name; });
    if (it != m_trans_list.end()) m_trans_list.erase(it);
}

void TabGroup::Remove(Node* trans) {
    if (!trans) return;
    auto it = std::find(m_trans_list.begin(), m_trans_list.end(), trans);
    if (it != m_trans_list.end()) m_trans_list.erase(it);
}

void TabGroup::Remove(int32_t idx) {
    if (idx < 0 || idx >= Count()) {
        engine::Debug::LogWarningFormat("TabGroup.Remove: no page at {0} ({1} pages)", idx,
                                        Count());
        return;
    }
    m_trans_list.erase(m_trans_list.begin() + idx);
}

Node* TabGroup::Item(int32_t index) const {
    if (index >= 0 && index < Count()) return m_trans_list[index].Get();
    engine::Debug::LogError("Index out of tab group");
    if (index < 0 || m_trans_list.empty()) return nullptr;
    return m_trans_list.back().Get();
}

void TabGroup::Switch(int32_t index) {
    for (int32_t i = 0; i < Count(); ++i) {
        Show(m_trans_list[i], i == index);
        if (i < static_cast<int32_t>(m_tab_btn_list.size())) Show(m_tab_btn_list[i], i == index);
    }
}

void TabGroup::Switch(const std::string& name) {
    for (auto& page : m_trans_list)
        if (page) Show(page, page->GetName() == name);
}

void TabGroup::Swtich(Node* trans) {
    for (auto& page : m_trans_list) Show(page, page.Get() == trans);
}

void TabGroup::Reflect(engine::TypeBuilder<TabGroup>& t) {
    t.Name("TabGroup")
        .Base<engine::Component>()
        .Field("m_trans_list", &TabGroup::m_trans_list)
        .Field("m_tab_btn_list", &TabGroup::m_tab_btn_list)
        .Property("Count", &TabGroup::Count)
        .Method("Clear", &TabGroup::Clear)
        .Method("Add", &TabGroup::Add)
        .MethodOf("Remove", [](TabGroup& g, const std::string& name) { g.Remove(name); })
        .MethodOf("Remove", [](TabGroup& g, Node* trans) { g.Remove(trans); })
        .MethodOf("Remove", [](TabGroup& g, int32_t idx) { g.Remove(idx); })
        .Method("Item", &TabGroup::Item)
        .MethodOf("Switch", [](TabGroup& g, int32_t index) { g.Switch(index); })
        .MethodOf("Switch", [](TabGroup& g, const std::string& name) { g.Switch(name); })
        .Method("Swtich", &TabGroup::Swtich);
}

}  // namespace Custom
