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
    b.MethodOf("Play", [](AudioSource& s) { s.Play(); })
        .MethodOf("Pause", [](AudioSource& s) { s.Pause(); })
        .MethodOf("UnPause", [](AudioSource& s) { s.UnPause(); })
        .MethodOf("Stop", [](AudioSource& s) { s.Stop(); })
        .MethodOf("PlayOneShot", [](AudioSource& s, AudioClip* clip) { s.PlayOneShot(clip); })
        .MethodOf("PlayOneShot", [](AudioSource& s, AudioClip* clip,
                                    float volumeScale) { s.PlayOneShot(clip, volumeScale); })
        .Method("PlayClipAtPoint",
                [](AudioClip* clip, engine::Vector3 position) {
                    AudioSource::PlayClipAtPoint(clip, position);
                })
        .Method("PlayClipAtPoint", [](AudioClip* clip, engine::Vector3 position, float volume) {
            AudioSource::PlayClipAtPoint(clip, position, volume);
        });
}

}  // namespace brio::lua
