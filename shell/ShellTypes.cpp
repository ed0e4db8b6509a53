#include "shell/ShellTypes.h"

#include "engine/TypeRegistry.h"
#include "shell/GlobalManager.h"
#include "shell/ScenesManager.h"
#include "shell/ScriptThread.h"

namespace Custom {

void RegisterShellTypes() {
    engine::TypeRegistry::EnsureRegistered<engine::Node>();
    engine::TypeRegistry::EnsureRegistered<engine::Component>();
    engine::TypeRegistry::EnsureRegistered<GlobalManager>();
    engine::TypeRegistry::EnsureRegistered<ScriptThread>();
    engine::TypeRegistry::EnsureRegistered<ScenesManager>();
}

}  // namespace Custom
