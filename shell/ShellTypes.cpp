/*
 * Registers the engine's base types, the camera and audio types and the shell's manager components
 * with the engine's type registry. RegisterShellTypes keeps no state of its own: it makes one
 * EnsureRegistered call per type, with Node and Component ahead of the rest.
 */
#include "shell/ShellTypes.h"

#include "engine/Camera.h"
#include "engine/TypeRegistry.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "shell/AudioManager.h"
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
    engine::TypeRegistry::EnsureRegistered<engine::Camera>();
    engine::TypeRegistry::EnsureRegistered<engine::AudioSource>();
    engine::TypeRegistry::EnsureRegistered<engine::AudioListener>();
    engine::TypeRegistry::EnsureRegistered<AudioManager>();
}

}  // namespace Custom
