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
        .Method("PlayAudioClip", Overload<AudioClip*>(&AudioManager::PlayAudioClip))
        .Method("PlayAudioClip", Overload<AudioClip*, Node*>(&AudioManager::PlayAudioClip))
        .Method("PlayAudioClip", Overload<AudioClip*, Node*, float>(&AudioManager::PlayAudioClip))
        .Method("PlayAudioClip",
                Overload<AudioClip*, Node*, float, float>(&AudioManager::PlayAudioClip))
        .Method("PlayAudioClip",
                Overload<AudioClip*, Node*, float, float, bool>(&AudioManager::PlayAudioClip))
        .Method("PlayAudioClip", Overload<AudioClip*, bool>(&AudioManager::PlayAudioClip))
        .Method("PlayAudioClip",
                Overload<AudioClip*, const Vector3&, float>(&AudioManager::PlayAudioClip))
        .Method("PlayAudioClip", Overload<AudioClip*, const Vector3&, float, float, bool>(
                                     &AudioManager::PlayAudioClip))
        .Method("StopAudioClip", &AudioManager::StopAudioClip);
}

}  // namespace brio::lua
