#pragma once
// Shows one page of a set of pages and the matching tab button. Pages and
// buttons are matched by position; the button list may be shorter. Pages and
// buttons are shown and hidden by their own active flag (not their subtrees').
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class TabGroup : public engine::Component {
public:
    std::vector<engine::Ref<engine::Node>> m_trans_list;    // pages
    std::vector<engine::Ref<engine::Node>> m_tab_btn_list;  // tab buttons

    int32_t Count() const { return static_cast<int32_t>(m_trans_list.size()); }
    void Clear() { m_trans_list.clear(); }
    void Add(engine::Node* trans) { m_trans_list.emplace_back(trans); }
    // The first page of that name.
    void Remove(const std::string& name);
    void Remove(engine::Node* trans);
    void Remove(int32_t idx);
    // The page at `index`. Past the end: "Index out of tab group" is logged and
    // the last page comes back (none without pages); a negative index logs the
    // same and gives none.
    engine::Node* Item(int32_t index) const;

    // Shows page `index` and its button, hides the others.
    void Switch(int32_t index);
    // Shows the pages named `name`, hides the others; buttons stay.
    void Switch(const std::string& name);
    // Shows the given page, hides the others; buttons stay.
    void Swtich(engine::Node* trans);

    static void Reflect(engine::TypeBuilder<TabGroup>& t);
};

}  // namespace Custom
