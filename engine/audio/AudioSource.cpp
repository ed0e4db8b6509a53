#include "engine/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"

namespace engine {

namespace {
// NaN reads as `fallback`.
float Clamp(float v, float lo, float hi, float fallback) {
    return std::isnan(v) ? fallback : std::clamp(v, lo, hi);
}
}  // namespace

AudioSource::~AudioSource() {
    Stop();
}

VoiceParams AudioSource::Params(float scale) const {
    VoiceParams p;
    p.gain = m_Mute ? 0.f : std::clamp(m_Volume * scale, 0.f, 1.f);
    p.pitch = m_Pitch;
    p.loop = m_Loop;
    p.spatial = m_SpatialBlend >= 0.5f;
    if (p.spatial && GetNode()) p.position = GetNode()->GetPosition();
    p.minDistance = m_MinDistance;
    p.maxDistance = m_MaxDistance;
    return p;
}

void AudioSource::Push() {
    if (m_Voice) AudioSystem::Set(m_Voice, Params());
    for (auto& o : m_OneShots) {
        VoiceParams p = Params(o.scale);
        p.loop = false;
        AudioSystem::Set(o.voice, p);
    }
}

void AudioSource::Prune() {
    std::erase_if(m_OneShots, [](const OneShot& o) { return !AudioSystem::IsPlaying(o.voice); });
}

void AudioSource::SetClip(AudioClip* clip) {
    if (clip == m_Clip.Get()) return;
    if (m_Voice) {
        AudioSystem::Stop(m_Voice);
        m_Voice = 0;
    }
    m_Clip = Ref<AudioClip>(clip);
    m_StartAt = 0;
}

void AudioSource::SetVolume(float volume) {
    m_Volume = Clamp(volume, 0, 1, 0);
    Push();
}

void AudioSource::SetPitch(float pitch) {
    if (pitch < 0 && !m_WarnedPitch) {
        m_WarnedPitch = true;
        Debug::LogWarningFormat(
            "AudioSource.pitch: {0} would play backwards, which is not supported; 0 holds the "
            "sound",
            pitch);
    }
    m_Pitch = Clamp(pitch, 0, 3, 1);
    Push();
}

void AudioSource::SetLoop(bool loop) {
    m_Loop = loop;
    Push();
}

void AudioSource::SetMute(bool mute) {
    m_Mute = mute;
    Push();
}

void AudioSource::SetSpatialBlend(float blend) {
    m_SpatialBlend = Clamp(blend, 0, 1, 0);
    Push();
}

void AudioSource::SetMinDistance(float d) {
    m_MinDistance = Clamp(d, 0, 1e9f, 1);
    m_MaxDistance = std::max(m_MaxDistance, m_MinDistance);
    Push();
}

void AudioSource::SetMaxDistance(float d) {
    m_MaxDistance = std::max(Clamp(d, 0, 1e9f, 500), m_MinDistance);
    Push();
}

bool AudioSource::CanPlay(const char* operation) const {
    if (IsActiveAndEnabled()) return true;
    Debug::LogWarningFormat("AudioSource.{0}: a disabled audio source does not play ({1})",
                            operation, GetNode() ? GetNode()->GetPath() : std::string("no node"));
    return false;
}

void AudioSource::Play() {
    if (m_Voice) {
        AudioSystem::Stop(m_Voice);
        m_Voice = 0;
    }
    if (m_Paused) {
        m_Paused = false;
        for (auto& o : m_OneShots) AudioSystem::Pause(o.voice, false);
    }
    AudioClip* clip = m_Clip.Get();
    if (!clip || !CanPlay("Play")) return;
    m_Voice = AudioSystem::Play(*clip, m_StartAt, Params(), GetNode());
    m_StartAt = 0;
}

void AudioSource::Pause() {
    if (m_Paused) return;
    m_Paused = true;
    AudioSystem::Pause(m_Voice, true);
    for (auto& o : m_OneShots) AudioSystem::Pause(o.voice, true);
}

void AudioSource::UnPause() {
    if (!m_Paused) return;
    m_Paused = false;
    AudioSystem::Pause(m_Voice, false);
    for (auto& o : m_OneShots) AudioSystem::Pause(o.voice, false);
}

void AudioSource::Stop() {
    if (m_Voice) AudioSystem::Stop(m_Voice);
    for (auto& o : m_OneShots) AudioSystem::Stop(o.voice);
    m_Voice = 0;
    m_OneShots.clear();
    m_Paused = false;
    m_StartAt = 0;
}

bool AudioSource::IsPlaying() const {
    if (m_Paused) return false;
    if (AudioSystem::IsPlaying(m_Voice)) return true;
    return std::any_of(m_OneShots.begin(), m_OneShots.end(),
                       [](const OneShot& o) { return AudioSystem::IsPlaying(o.voice); });
}

double AudioSource::GetTime() const {
    return AudioSystem::IsPlaying(m_Voice) ? AudioSystem::Time(m_Voice) : m_StartAt;
}

void AudioSource::SetTime(double seconds) {
    AudioClip* clip = m_Clip.Get();
    double length = clip ? double(clip->length()) : 0.0;
    double t = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, length);
    if (AudioSystem::IsPlaying(m_Voice))
        AudioSystem::Seek(m_Voice, t);
    else
        m_StartAt = t;
}

void AudioSource::PlayOneShot(AudioClip* clip, float volumeScale) {
    if (!clip) {
        Debug::LogError("AudioSource.PlayOneShot: the clip is none");
        return;
    }
    if (!CanPlay("PlayOneShot")) return;
    Prune();
    float scale = Clamp(volumeScale, 0, 1e6f, 1);
    VoiceParams p = Params(scale);
    p.loop = false;
    if (VoiceId v = AudioSystem::Play(*clip, 0, p, GetNode())) {
        m_OneShots.push_back({v, scale});
        if (m_Paused) AudioSystem::Pause(v, true);
    }
}

void AudioSource::PlayClipAtPoint(AudioClip* clip, const Vector3& position, float volume) {
    if (!clip) {
        Debug::LogError("AudioSource.PlayClipAtPoint: the clip is none");
        return;
    }
    Node* node = Node::Create("One shot audio");
    node->SetPosition(position);
    auto* source = node->AddComponent<AudioSource>();
    source->SetClip(clip);
    source->SetSpatialBlend(1);
    source->SetVolume(volume);
    source->Play();
    World& world = World::Instance();
    world.Destroy(node, double(clip->length()) * std::max(world.time.timeScale, 0.01));
}

void AudioSource::OnEnable() {
    if (playOnAwake && m_Clip) Play();
}

void AudioSource::OnDisable() {
    Stop();
}

void AudioSource::OnDestroy() {
    Stop();
}

void AudioSource::Reflect(TypeBuilder<AudioSource>& t) {
    t.Name("AudioSource")
        .Base<Component>()
        .Property("clip", &AudioSource::GetClip, &AudioSource::SetClip)
        .Property("volume", &AudioSource::GetVolume, &AudioSource::SetVolume)
        .Property("pitch", &AudioSource::GetPitch, &AudioSource::SetPitch)
        .Property("loop", &AudioSource::GetLoop, &AudioSource::SetLoop)
        .Property("mute", &AudioSource::GetMute, &AudioSource::SetMute)
        .Property("spatialBlend", &AudioSource::GetSpatialBlend, &AudioSource::SetSpatialBlend)
        .Property("minDistance", &AudioSource::GetMinDistance, &AudioSource::SetMinDistance)
        .Property("maxDistance", &AudioSource::GetMaxDistance, &AudioSource::SetMaxDistance)
        .Field("playOnAwake", &AudioSource::playOnAwake)
        .Property("time", &AudioSource::GetTime, &AudioSource::SetTime)
        .Property("isPlaying", &AudioSource::IsPlaying);
}

}  // namespace engine
