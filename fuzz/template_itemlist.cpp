// Templates holding item lists, tab groups and frame animations from untrusted
// bytes: a clear TemplateError, or a tree whose lists lay out, scroll and snap,
// whose tabs switch and whose animations run, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/Settings.h"
#include "engine/World.h"
#include "engine/ui/Layout.h"
#include "fuzz/UITemplateInput.h"
#include "ui/ItemList.h"
#include "ui/TabGroup.h"
#include "ui/UIAnimation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        fuzz::InitUITypes();
        // Hostile margins are cut to this many items a layout.
        engine::Settings::Instance().Set(Custom::ItemList::MaxItemsSetting, "200");
        return true;
    }();
    (void)init;
    auto t = fuzz::ParseTemplate(data, size);
    if (!t) return 0;
    auto& world = engine::World::Instance();
    engine::Node* root = engine::Instantiate(*t);
    std::vector<Custom::ItemList*> lists;
    root->GetComponentsInChildren(lists, true);
    for (auto* list : lists) {
        list->Init([](engine::Node*, int32_t) {});
        list->SetDynamicTotalCount(100000);
        list->InstantiateItem();
        list->RemoveItem(0);
        list->SetMagnetIndex(3);
        (void)list->GetMagnetIndexValue();
    }
    std::vector<Custom::TabGroup*> tabs;
    root->GetComponentsInChildren(tabs, true);
    for (auto* tab : tabs) {
        tab->Switch(1);
        tab->Switch(std::string("Page"));
        (void)tab->Item(5);
    }
    for (int i = 0; i < 4; ++i) {
        for (auto* list : lists) {
            if (!list->m_object_pool) continue;
            engine::Node* content =
                list->m_content_root ? list->m_content_root.Get() : list->GetNode();
            engine::LayoutRect r = content->GetRect();
            r.anchoredPosition.y += 137;
            content->SetRect(r);
        }
        world.RunFrame(1.0 / 60);
    }
    engine::Node* copy = engine::Instantiate(root);
    world.DestroyImmediate(root);
    world.DestroyImmediate(copy);
    world.RunFrame(1.0 / 60);
    return 0;
}
