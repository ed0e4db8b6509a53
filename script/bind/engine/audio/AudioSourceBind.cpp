// Lua exposure of audio sources and the listener.
#include "engine/Asset.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioSource.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindAudioSource() {
    using engine::AudioClip;
    using engine::AudioSource;
    Binder<engine::AudioListener>().Name("AudioListener").Base<engine::Component>();
    Binder<AudioSource> b;
    b.Name("AudioSource").Base<engine::Component>();
    b.Method("Play", &AudioSource::Play)
        .Method("Pause", &AudioSource::Pause)
        .Method("UnPause", &AudioSource::UnPause)
        .Method("Stop", &AudioSource::Stop)
        .MethodOf("PlayOneShot", [](AudioSource& s, AudioClip* clip) { s.PlayOneShot(clip); })
        .Method("PlayOneShot", &AudioSource::PlayOneShot)
        .Method("PlayClipAtPoint",
                [](AudioClip* clip, engine::Vector3 position) {
                    AudioSource::PlayClipAtPoint(clip, position);
                })
        .Method("PlayClipAtPoint", &AudioSource::PlayClipAtPoint);
}

}  // namespace brio::lua
