#include "engine/audio/SilentAudioDevice.h"

#include <algorithm>
#include <cmath>

#include "engine/Asset.h"

namespace engine {

void SilentAudioDevice::Settle(Voice& v) {
    if (v.time < v.length) return;
    if (v.params.loop && v.length > 0) {
        v.time = std::fmod(v.time, v.length);
    } else {
        v.time = 0;
        v.ended = true;
    }
}

int SilentAudioDevice::Start(const AudioClip& clip, double offset, const VoiceParams& params) {
    Voice v;
    v.length = clip.length();
    v.time = std::max(offset, 0.0);
    v.params = params;
    Settle(v);
    m_Voices[++m_Next] = v;
    return m_Next;
}

void SilentAudioDevice::Set(int voice, const VoiceParams& params) {
    if (auto it = m_Voices.find(voice); it != m_Voices.end()) it->second.params = params;
}

void SilentAudioDevice::Pause(int voice, bool paused) {
    if (auto it = m_Voices.find(voice); it != m_Voices.end()) it->second.paused = paused;
}

void SilentAudioDevice::Seek(int voice, double offset) {
    auto it = m_Voices.find(voice);
    if (it == m_Voices.end() || it->second.ended) return;
    it->second.time = std::max(offset, 0.0);
    Settle(it->second);
}

void SilentAudioDevice::Stop(int voice) {
    m_Voices.erase(voice);
}

double SilentAudioDevice::Time(int voice) {
    auto it = m_Voices.find(voice);
    return it == m_Voices.end() ? 0.0 : it->second.time;
}

bool SilentAudioDevice::IsPlaying(int voice) {
    auto it = m_Voices.find(voice);
    return it != m_Voices.end() && !it->second.ended;
}

bool SilentAudioDevice::Update(double realDelta) {
    if (m_AllPaused || realDelta <= 0) return true;
    for (auto& [id, v] : m_Voices) {
        if (v.ended || v.paused) continue;
        v.time += realDelta * double(v.params.pitch);
        Settle(v);
    }
    return true;
}

}  // namespace engine
