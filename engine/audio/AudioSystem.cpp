#include "engine/audio/AudioSystem.h"

#include <cstdlib>
#include <map>
#include <string_view>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/World.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/OpenALAudioDevice.h"
#include "engine/audio/SilentAudioDevice.h"

namespace engine {

namespace {

struct Voice {
    int device = 0;
    Ref<AudioClip> clip;
    VoiceParams params;
    Ref<Node> follow;
    bool paused = false;
    double time = 0;  // as of the last frame, for moving to another device
};

struct State {
    std::unique_ptr<AudioDevice> device;
    std::map<VoiceId, Voice> voices;
    VoiceId next = 0;
    std::weak_ptr<int> hook;  // expires when the world holding the hook goes
    bool paused = false;
};

State& S() {
    static auto* s = new State();  // outlives every static that may stop a voice
    return *s;
}

AudioDevice& DeviceOf(State& s) {
    if (!s.device) s.device = std::make_unique<SilentAudioDevice>();
    return *s.device;
}

void EnsureHook() {
    State& s = S();
    if (!s.hook.expired()) return;
    auto token = std::make_shared<int>(0);
    World::Instance().AddFrameHook([token] { World::Guard([] { AudioSystem::Update(); }); });
    s.hook = token;
}

Voice* Find(VoiceId id) {
    auto& voices = S().voices;
    auto it = voices.find(id);
    return it == voices.end() ? nullptr : &it->second;
}

// Moves every voice to `next` at its place; `live` says the old device still answers.
void Replace(std::unique_ptr<AudioDevice> next, bool live) {
    State& s = S();
    std::unique_ptr<AudioDevice> old = std::move(s.device);
    s.device = next ? std::move(next) : std::make_unique<SilentAudioDevice>();
    if (s.paused) s.device->PauseAll(true);
    for (auto it = s.voices.begin(); it != s.voices.end();) {
        Voice& v = it->second;
        bool playing = true;
        if (old && live) {
            playing = old->IsPlaying(v.device);
            if (playing) v.time = old->Time(v.device);
            old->Stop(v.device);
        }
        AudioClip* clip = v.clip.Get();
        v.device = playing && clip ? s.device->Start(*clip, v.time, v.params) : 0;
        if (!v.device) {
            it = s.voices.erase(it);
            continue;
        }
        if (v.paused) s.device->Pause(v.device, true);
        ++it;
    }
}

}  // namespace

void AudioSystem::Open(bool silent) {
    const char* env = std::getenv("BRIO_AUDIO");
    if (env && std::string_view(env) == "silent") silent = true;
    EnsureHook();
    // However the process ends, the device closes (a recorded file gets its sizes).
    static const bool closesAtExit = std::atexit([] { AudioSystem::Close(); }) == 0;
    (void)closesAtExit;
    if (silent) {
        SetDevice(nullptr);
        return;
    }
    std::string reason;
    std::unique_ptr<AudioDevice> device = OpenALAudioDevice::Open(reason);
    if (device && device->Name() == "No Output") {
        device.reset();
        reason = "OpenAL offers only its null output";
    }
    if (!device) {
        Debug::LogFormat("Audio: no sound output ({0}); playing silently", reason);
        SetDevice(nullptr);
        return;
    }
    Debug::LogFormat("Audio: playing through \"{0}\"", device->Name());
    SetDevice(std::move(device));
}

void AudioSystem::SetDevice(std::unique_ptr<AudioDevice> device) {
    Replace(std::move(device), true);
}

AudioDevice& AudioSystem::Device() {
    return DeviceOf(S());
}

void AudioSystem::Close() {
    State& s = S();
    if (s.device)
        for (auto& [id, v] : s.voices) s.device->Stop(v.device);
    s.voices.clear();
    s.device.reset();
}

VoiceId AudioSystem::Play(const AudioClip& clip, double offset, const VoiceParams& params,
                          Node* follow) {
    if (clip.data.empty() || clip.channels < 1 || clip.frequency <= 0) return 0;
    EnsureHook();
    State& s = S();
    Voice v;
    v.clip = Ref<AudioClip>(const_cast<AudioClip*>(&clip));
    v.params = params;
    if (follow) {
        v.follow = Ref<Node>(follow);
        if (params.spatial) v.params.position = follow->GetPosition();
    }
    v.time = offset;
    v.device = DeviceOf(s).Start(clip, offset, v.params);
    if (!v.device) return 0;
    VoiceId id = ++s.next;
    s.voices.emplace(id, std::move(v));
    return id;
}

void AudioSystem::Set(VoiceId id, const VoiceParams& params) {
    Voice* v = Find(id);
    if (!v) return;
    VoiceParams p = params;
    if (p.spatial) p.position = v->follow ? v->follow->GetPosition() : v->params.position;
    if (p == v->params) return;
    v->params = p;
    Device().Set(v->device, p);
}

void AudioSystem::Pause(VoiceId id, bool paused) {
    Voice* v = Find(id);
    if (!v || v->paused == paused) return;
    v->paused = paused;
    Device().Pause(v->device, paused);
}

void AudioSystem::Seek(VoiceId id, double offset) {
    if (Voice* v = Find(id)) {
        Device().Seek(v->device, offset);
        v->time = offset;
    }
}

void AudioSystem::Stop(VoiceId id) {
    auto& voices = S().voices;
    auto it = voices.find(id);
    if (it == voices.end()) return;
    Device().Stop(it->second.device);
    voices.erase(it);
}

bool AudioSystem::IsPlaying(VoiceId id) {
    Voice* v = Find(id);
    return v && Device().IsPlaying(v->device);
}

double AudioSystem::Time(VoiceId id) {
    Voice* v = Find(id);
    return v ? Device().Time(v->device) : 0.0;
}

size_t AudioSystem::VoiceCount() {
    return S().voices.size();
}

void AudioSystem::Update() {
    State& s = S();
    World& world = World::Instance();
    AudioDevice& device = DeviceOf(s);
    if (world.IsPaused() != s.paused) {
        s.paused = world.IsPaused();
        device.PauseAll(s.paused);
    }
    device.SetListener(AudioListener::Position());
    for (auto it = s.voices.begin(); it != s.voices.end();) {
        Voice& v = it->second;
        if (!v.clip) {  // unloaded while playing
            device.Stop(v.device);
            it = s.voices.erase(it);
            continue;
        }
        if (v.params.spatial && v.follow) {
            Vector3 p = v.follow->GetPosition();
            if (!(p == v.params.position)) {
                v.params.position = p;
                device.Set(v.device, v.params);
            }
        }
        ++it;
    }
    if (!device.Update(s.paused ? 0.0 : world.time.unscaledDeltaTime)) {
        Debug::LogWarningFormat("Audio: the sound output \"{0}\" was lost; playing silently",
                                device.Name());
        Replace(nullptr, false);
        return;
    }
    for (auto it = s.voices.begin(); it != s.voices.end();) {
        Voice& v = it->second;
        if (!device.IsPlaying(v.device)) {
            device.Stop(v.device);
            it = s.voices.erase(it);
            continue;
        }
        v.time = device.Time(v.device);
        ++it;
    }
}

}  // namespace engine
