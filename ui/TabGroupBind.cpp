// Lua exposure of the tab group: its pages and buttons, the indexer as
// Item(index), Switch by index or name and Swtich by page.
#include "script/BindSupport.h"
#include "ui/TabGroup.h"
#include "ui/UIComponentTypes.h"

namespace brio::lua {

void BindTabGroup() {
    Custom::RegisterUIComponentTypes();
}

}  // namespace brio::lua
