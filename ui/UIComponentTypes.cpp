#include "ui/UIComponentTypes.h"

#include "engine/TypeRegistry.h"
#include "ui/ItemList.h"
#include "ui/ObjectPool.h"
#include "ui/TabGroup.h"
#include "ui/UIAnimation.h"

namespace Custom {

void RegisterUIComponentTypes() {
    engine::TypeRegistry::EnsureRegistered<ObjectPool>();
    engine::TypeRegistry::EnsureRegistered<ItemList>();
    engine::TypeRegistry::EnsureRegistered<ItemList::Direction>();
    engine::TypeRegistry::EnsureRegistered<TabGroup>();
    engine::TypeRegistry::EnsureRegistered<UIAnimation>();
}

}  // namespace Custom
