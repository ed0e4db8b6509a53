// Lua exposure of the engine's UI layer: every widget, event record, value
// event, the input source, the event system, the screen and the layout are
// described in the registry by their own classes; registering them here
// gives each its class table.
#include "engine/ui/UITypes.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindUI() {
    engine::ui::RegisterUITypes();
}

}  // namespace brio::lua
