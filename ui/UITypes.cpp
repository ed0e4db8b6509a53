#include "ui/UITypes.h"

#include "engine/TypeRegistry.h"
#include "engine/ui/UITypes.h"
#include "ui/UIEventListener.h"

namespace Custom {

void RegisterUITypes() {
    engine::ui::RegisterUITypes();
    engine::TypeRegistry::EnsureRegistered<UIEventListener>();
    engine::TypeRegistry::EnsureRegistered<UIClickListener>();
}

}  // namespace Custom
