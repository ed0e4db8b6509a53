/*
 * Turns the PlayAudioClip forms into calls of Play, which builds a node with an audio source for
 * the clip, starts it and hands the source back so that the caller can later give it to
 * StopAudioClip. The forms differ in where the sound sits (the main camera's node, an emitter or a
 * point) and in whether their own volume or MusicVolume counts. The form that returns nothing
 * leaves the work to the engine instead. Settings are read when a play starts, so changing one
 * does not touch sounds already running.
 */
#include "shell/AudioManager.h"

#include "engine/Asset.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/World.h"
#include "engine/audio/AudioSource.h"

namespace Custom {

namespace {
// The flag is a static local at the place of use, so a message is logged once per process, not
// once per sound.
void WarnOnce(bool& said, const char* message) {
    if (said) return;
    said = true;
    engine::Debug::LogWarning(message);
}
}  // namespace

engine::Node* AudioManager::MainCameraNode() {
    if (engine::Camera* camera = engine::Camera::main()) return camera->GetNode();
    static bool said = false;
    WarnOnce(said,
             "AudioManager.PlayAudioClip: no main camera (a camera on a node tagged "
             "\"MainCamera\"); the sound plays without an emitter");
    return nullptr;
}

engine::AudioSource* AudioManager::Play(engine::AudioClip* clip, engine::Node* emitter,
                                        const engine::Vector3& position, float volume, float pitch,
                                        bool isLoop) {
    if (!clip) {
        engine::Debug::LogError("AudioManager.PlayAudioClip: the clip is none");
        return nullptr;
    }
    engine::Node* node = engine::Node::Create("Audio: " + clip->GetName(), emitter);
    // `position` counts only when there is no emitter to take the place from.
    node->SetPosition(emitter ? emitter->GetPosition() : position);
    auto* source = node->AddComponent<engine::AudioSource>();
    source->SetClip(clip);
    // With AudioEnable off the source still plays, at volume 0, so callers get the same handle and
    // the node the same lifetime as with sound on.
    source->SetVolume(m_audioEnable ? volume : 0.f);
    source->SetPitch(pitch);
    source->SetLoop(isLoop);
    source->Play();
    // A looping source gets no timed removal; StopAudioClip is what takes its node away.
    if (!isLoop) engine::Destroy(node, double(clip->length()));
    return source;
}

void AudioManager::PlayAudioClip(engine::AudioClip* clip, const engine::Vector3& position,
                                 float volume) {
    engine::AudioSource::PlayClipAtPoint(clip, position, volume);
}

engine::AudioSource* AudioManager::PlayAudioClip(engine::AudioClip* clip) {
    return PlayAudioClip(clip, false);
}

engine::AudioSource* AudioManager::PlayAudioClip(engine::AudioClip* clip, bool isLoop) {
    // Tested before the camera lookup, so a missing clip logs Play's error alone and not the
    // camera warning too.
    if (!clip) return Play(clip, nullptr, {}, 0, 1, false);
    return Play(clip, MainCameraNode(), {}, m_musicVolume, 1, isLoop);
}

engine::AudioSource* AudioManager::PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter) {
    return PlayAudioClip(clip, emitter, m_musicVolume, 1, false);
}

engine::AudioSource* AudioManager::PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter,
                                                 float /*volume*/) {
    return PlayAudioClip(clip, emitter, m_musicVolume, 1, false);
}

engine::AudioSource* AudioManager::PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter,
                                                 float /*volume*/, float pitch) {
    return PlayAudioClip(clip, emitter, m_musicVolume, pitch, false);
}

engine::AudioSource* AudioManager::PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter,
                                                 float volume, float pitch, bool isLoop) {
    if (!emitter && clip) {
        static bool said = false;
        WarnOnce(said,
                 "AudioManager.PlayAudioClip: the emitter is none; the sound plays without one");
    }
    return Play(clip, emitter, {}, volume, pitch, isLoop);
}

engine::AudioSource* AudioManager::PlayAudioClip(engine::AudioClip* clip,
                                                 const engine::Vector3& position, float volume,
                                                 float pitch, bool isLoop) {
    return Play(clip, nullptr, position, volume, pitch, isLoop);
}

void AudioManager::StopAudioClip(engine::AudioSource* audioSource) {
    // A source already being destroyed is left alone, so a second stop before its node is gone
    // does nothing.
    if (!audioSource || audioSource->IsDestroying()) return;
    audioSource->Stop();
    audioSource->SetClip(nullptr);
    engine::Destroy(audioSource->GetNode());
}

void AudioManager::Reflect(engine::TypeBuilder<AudioManager>& t) {
    t.Name("AudioManager", "Custom").Base<engine::Component>();
}

}  // namespace Custom
