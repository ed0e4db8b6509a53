#pragma once
// A component that plays sound clips at its node: one clip by Play, with
// pause, stop and a play position, plus any number of one-shots beside it.
// Volume is 0 to 1 and pitch 0 to 3 (a pitch of 0 holds the play position;
// playing backwards is not supported); values outside are clamped. A source
// with a spatial blend of 0.5 or more is heard in 3D from its node's place,
// otherwise as it is. Disabling or destroying the source stops it.
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/audio/AudioSystem.h"

namespace engine {

class AudioClip;
template <typename T>
class TypeBuilder;

class AudioSource : public Component {
public:
    ~AudioSource() override;

    // A different clip stops what the source is playing.
    AudioClip* GetClip() const { return m_Clip.Get(); }
    void SetClip(AudioClip* clip);
    float GetVolume() const { return m_Volume; }
    void SetVolume(float volume);
    float GetPitch() const { return m_Pitch; }
    void SetPitch(float pitch);
    bool GetLoop() const { return m_Loop; }
    void SetLoop(bool loop);
    bool GetMute() const { return m_Mute; }
    void SetMute(bool mute);
    float GetSpatialBlend() const { return m_SpatialBlend; }
    void SetSpatialBlend(float blend);
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float d);
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float d);
    // Plays the clip whenever the source becomes enabled.
    bool playOnAwake = true;

    // Plays the clip from the start (or from a time set while stopped). A
    // source that is disabled or on an inactive node does not play (logged).
    void Play();
    void Pause();
    void UnPause();
    void Stop();
    // The clip or a one-shot is playing, and the source is not paused.
    bool IsPlaying() const;
    // Seconds into the clip.
    double GetTime() const;
    void SetTime(double seconds);

    // Plays `clip` once beside the source's own clip at the source's volume
    // times `volumeScale`; Stop and Pause reach it too.
    void PlayOneShot(AudioClip* clip, float volumeScale = 1);
    // Plays `clip` once, in 3D at `position`, on a new node "One shot audio"
    // that is destroyed when the clip has played.
    static void PlayClipAtPoint(AudioClip* clip, const Vector3& position, float volume = 1);

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    static void Reflect(TypeBuilder<AudioSource>& t);

private:
    VoiceParams Params(float scale = 1) const;
    void Push();
    void Prune();
    bool CanPlay(const char* operation) const;

    Ref<AudioClip> m_Clip;
    float m_Volume = 1;
    float m_Pitch = 1;
    bool m_Loop = false;
    bool m_Mute = false;
    float m_SpatialBlend = 0;
    float m_MinDistance = 1;
    float m_MaxDistance = 500;

    VoiceId m_Voice = 0;
    bool m_Paused = false;
    double m_StartAt = 0;  // time set while stopped
    struct OneShot {
        VoiceId voice;
        float scale;
    };
    std::vector<OneShot> m_OneShots;
    bool m_WarnedPitch = false;
};

}  // namespace engine
