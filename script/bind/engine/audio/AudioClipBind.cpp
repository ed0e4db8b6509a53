// Lua exposure of sound clips: what a clip holds, and loading one from the game package.
#include "engine/Asset.h"
#include "engine/audio/AudioClipLoader.h"
#include "script/BindSupport.h"

namespace brio::lua {

namespace {
// As games know it: a clip read from its file, or one that failed.
enum class AudioDataLoadState { Unloaded = 0, Loading = 1, Loaded = 2, Failed = 3 };
}  // namespace

void BindAudioClip() {
    using engine::AudioClip;
    Binder<AudioDataLoadState>()
        .Name("AudioDataLoadState")
        .Value("Unloaded", AudioDataLoadState::Unloaded)
        .Value("Loading", AudioDataLoadState::Loading)
        .Value("Loaded", AudioDataLoadState::Loaded)
        .Value("Failed", AudioDataLoadState::Failed);
    Binder<AudioClip> b;
    b.Name("AudioClip").Base<engine::Object>();
    b.Property("length", &AudioClip::length)
        .Property("samples", &AudioClip::samples)
        .Property("channels", [](const AudioClip& c) { return c.channels; })
        .Property("frequency", [](const AudioClip& c) { return c.frequency; })
        .Property("loadState",
                  [](const AudioClip& c) {
                      return c.failed ? AudioDataLoadState::Failed : AudioDataLoadState::Loaded;
                  })
        // A sound file of the game package by its path from the package root; a missing or
        // broken file is logged once and gives a silent clip.
        .Method("Load", [](const std::string& path) {
            return engine::AudioClipLoader::LoadFromPackage(path);
        });
}

}  // namespace brio::lua
