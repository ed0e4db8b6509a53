// Lua exposure of the sound player: its settings and every PlayAudioClip form.
#include "engine/Asset.h"
#include "engine/audio/AudioSource.h"
#include "script/BindSupport.h"
#include "shell/AudioManager.h"

namespace brio::lua {

void BindAudioManager() {
    using Custom::AudioManager;
    using engine::AudioClip;
    using engine::AudioSource;
    using engine::Node;
    using engine::Vector3;
    Binder<AudioManager> b;
    b.Name("AudioManager", "Custom").Base<engine::Component>();
    BindSingletonComponent(b);
    // The emitter forms come first: a nil second argument (an emitter that is not there) picks
    // them over the forms taking a flag or a point.
    b.Property("MusicEnable", &AudioManager::GetMusicEnable, &AudioManager::SetMusicEnable)
        .Property("AudioEnable", &AudioManager::GetAudioEnable, &AudioManager::SetAudioEnable)
        .Property("MusicVolume", &AudioManager::GetMusicVolume, &AudioManager::SetMusicVolume)
        .Property("AudioVolume", &AudioManager::GetAudioVolume, &AudioManager::SetAudioVolume)
        .MethodOf("PlayAudioClip", [](AudioManager& m, AudioClip* c) { return m.PlayAudioClip(c); })
        .MethodOf("PlayAudioClip", [](AudioManager& m, AudioClip* c,
                                      Node* emitter) { return m.PlayAudioClip(c, emitter); })
        .MethodOf("PlayAudioClip", [](AudioManager& m, AudioClip* c, Node* emitter,
                                      float volume) { return m.PlayAudioClip(c, emitter, volume); })
        .MethodOf("PlayAudioClip",
                  [](AudioManager& m, AudioClip* c, Node* emitter, float volume, float pitch) {
                      return m.PlayAudioClip(c, emitter, volume, pitch);
                  })
        .MethodOf("PlayAudioClip",
                  [](AudioManager& m, AudioClip* c, Node* emitter, float volume, float pitch,
                     bool isLoop) { return m.PlayAudioClip(c, emitter, volume, pitch, isLoop); })
        .MethodOf("PlayAudioClip", [](AudioManager& m, AudioClip* c,
                                      bool isLoop) { return m.PlayAudioClip(c, isLoop); })
        .MethodOf("PlayAudioClip", [](AudioManager& m, AudioClip* c, Vector3 position,
                                      float volume) { m.PlayAudioClip(c, position, volume); })
        .MethodOf("PlayAudioClip",
                  [](AudioManager& m, AudioClip* c, Vector3 position, float volume, float pitch,
                     bool isLoop) { return m.PlayAudioClip(c, position, volume, pitch, isLoop); })
        .MethodOf("StopAudioClip",
                  [](AudioManager& m, AudioSource* source) { m.StopAudioClip(source); });
}

}  // namespace brio::lua
