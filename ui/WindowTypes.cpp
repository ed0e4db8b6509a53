#include "ui/WindowTypes.h"

#include "engine/TypeRegistry.h"
#include "ui/UIEventListener.h"
#include "ui/UIFloatingMsgBox.h"
#include "ui/UIManager.h"
#include "ui/UIMsgBox.h"
#include "ui/UIWindowFirstLoading.h"
#include "ui/UIWindowPing.h"
#include "ui/UIWindowUpdate.h"
#include "ui/UIWindows.h"

namespace Custom {

void RegisterWindowTypes() {
    engine::TypeRegistry::EnsureRegistered<UIEventListener>();
    engine::TypeRegistry::EnsureRegistered<UIClickListener>();
    engine::TypeRegistry::EnsureRegistered<UIWidgetNameAndPathUnit>();
    engine::TypeRegistry::EnsureRegistered<UIWindows>();
    engine::TypeRegistry::EnsureRegistered<UIManager>();
    engine::TypeRegistry::EnsureRegistered<UIMsgBox>();
    engine::TypeRegistry::EnsureRegistered<UIFloatingMsgBox>();
    engine::TypeRegistry::EnsureRegistered<UIWindowUpdate>();
    engine::TypeRegistry::EnsureRegistered<UIWindowFirstLoading>();
    engine::TypeRegistry::EnsureRegistered<UIWindowPing>();
}

}  // namespace Custom
