// Lua exposure of the item list and its pool. Both describe their members in
// the registry; the fill callback is a Lua function called with the item and
// its index.
#include "script/BindSupport.h"
#include "ui/ItemList.h"
#include "ui/ObjectPool.h"
#include "ui/UIComponentTypes.h"

namespace brio::lua {

void BindItemList() {
    Custom::RegisterUIComponentTypes();
}

}  // namespace brio::lua
