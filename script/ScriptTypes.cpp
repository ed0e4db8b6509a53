#include "script/ScriptTypes.h"

#include "devaids/DevAidsTypes.h"
#include "engine/tween/TweenTypes.h"
#include "engine/ui/UITypes.h"
#include "resources/ResourcesManager.h"
#include "script/LuaBindList.h"
#include "shell/ShellTypes.h"
#include "ui/LocalizationTypes.h"
#include "ui/UIAtlasTool.h"
#include "ui/UIComponentTypes.h"
#include "ui/WindowTypes.h"

namespace brio {

void RegisterScriptTypes() {
    static const bool done = [] {
        // One line per subsystem, lower layers first; the exposures come last.
        Custom::RegisterShellTypes();  // nodes, components, camera, audio and the shell's own
        Custom::RegisterDevAidsTypes();
        Custom::RegisterLocalizationTypes();
        engine::ui::RegisterUITypes();
        engine::tween::RegisterTweenTypes();
        Custom::RegisterWindowTypes();
        Custom::RegisterUIComponentTypes();
        Custom::RegisterResourcesTypes();
        Custom::RegisterAtlasTypes();
        lua::RegisterBindings();
        return true;
    }();
    (void)done;
}

}  // namespace brio
