#pragma once
// Plays sound clips for the scripts: each play makes a node "Audio: <clip>"
// with one audio source, at an emitter node (following it) or at a point, and
// destroys it when a non-looping clip has had its length. Keeps the player's
// music and sound settings; playback reads AudioEnable and MusicVolume only.
#include <string>

#include "engine/Math.h"
#include "shell/Singleton.h"

namespace engine {
class AudioClip;
class AudioSource;
}  // namespace engine

namespace Custom {

class AudioManager : public SingletonComponent<AudioManager> {
public:
    bool GetMusicEnable() const { return m_musicEnable; }
    void SetMusicEnable(bool v) { m_musicEnable = v; }
    bool GetAudioEnable() const { return m_audioEnable; }
    void SetAudioEnable(bool v) { m_audioEnable = v; }
    float GetMusicVolume() const { return m_musicVolume; }
    void SetMusicVolume(float v) { m_musicVolume = v; }
    float GetAudioVolume() const { return m_audioVolume; }
    void SetAudioVolume(float v) { m_audioVolume = v; }

    // A one-shot play at `position` by the engine itself; ignores AudioEnable.
    void PlayAudioClip(engine::AudioClip* clip, const engine::Vector3& position, float volume);
    // At the main camera's node, at MusicVolume.
    engine::AudioSource* PlayAudioClip(engine::AudioClip* clip);
    engine::AudioSource* PlayAudioClip(engine::AudioClip* clip, bool isLoop);
    // At `emitter`, at MusicVolume (the forms with `volume` do not use it).
    engine::AudioSource* PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter);
    engine::AudioSource* PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter,
                                       float volume);
    engine::AudioSource* PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter, float volume,
                                       float pitch);
    // At `emitter`, at `volume`.
    engine::AudioSource* PlayAudioClip(engine::AudioClip* clip, engine::Node* emitter, float volume,
                                       float pitch, bool isLoop);
    // At the point `position`, without a parent.
    engine::AudioSource* PlayAudioClip(engine::AudioClip* clip, const engine::Vector3& position,
                                       float volume, float pitch, bool isLoop);
    // Stops the source, clears its clip and destroys its node; none: nothing.
    void StopAudioClip(engine::AudioSource* audioSource);

    void Init() override {}
    static void Reflect(engine::TypeBuilder<AudioManager>& t);

private:
    engine::AudioSource* Play(engine::AudioClip* clip, engine::Node* emitter,
                              const engine::Vector3& position, float volume, float pitch,
                              bool isLoop);
    engine::Node* MainCameraNode();

    bool m_musicEnable = true;
    bool m_audioEnable = true;
    float m_musicVolume = 1;
    float m_audioVolume = 1;
};

}  // namespace Custom
