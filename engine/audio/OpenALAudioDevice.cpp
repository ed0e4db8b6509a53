#include "engine/audio/OpenALAudioDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "engine/Asset.h"
#include "engine/Debug.h"

namespace engine {

namespace {

// Sends what is written to stderr (fd 2) into a temporary file while it lives:
// ALSA and OpenAL print their probing failures there.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        m_File = std::tmpfile();
        if (!m_File) return;
        m_Saved = dup(2);
        if (m_Saved < 0 || dup2(fileno(m_File), 2) < 0) {
            if (m_Saved >= 0) close(m_Saved);
            m_Saved = -1;
        }
    }
    ~StderrCapture() {
        Restore();
        if (m_File) std::fclose(m_File);
    }
    // The last non-empty line written.
    std::string LastLine() {
        Restore();
        if (!m_File) return {};
        std::string text;
        std::rewind(m_File);
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, m_File)) > 0 && text.size() < 65536)
            text.append(buf, n);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        size_t nl = text.rfind('\n');
        std::string line = nl == std::string::npos ? text : text.substr(nl + 1);
        // OpenAL's own prefix ("AL lib: (EE) ", "[ALSOFT] (EE) ") says nothing to the reader.
        if (size_t e = line.find("(EE) "); e != std::string::npos && e < 16) line.erase(0, e + 5);
        return line;
    }

private:
    void Restore() {
        if (m_Saved < 0) return;
        std::fflush(stderr);
        dup2(m_Saved, 2);
        close(m_Saved);
        m_Saved = -1;
    }
    std::FILE* m_File = nullptr;
    int m_Saved = -1;
};

ALenum MultiFormat(int channels) {
    switch (channels) {
        case 4:
            return AL_FORMAT_QUAD16;
        case 6:
            return AL_FORMAT_51CHN16;
        case 7:
            return AL_FORMAT_61CHN16;
        case 8:
            return AL_FORMAT_71CHN16;
        default:
            return 0;
    }
}

// Left gets the even channels, right the odd ones.
std::vector<int16_t> ToStereo(const AudioClip& clip) {
    const size_t ch = size_t(clip.channels), frames = size_t(clip.samples());
    std::vector<int16_t> out(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* in = clip.data.data() + f * ch;
        if (ch == 1) {
            out[2 * f] = out[2 * f + 1] = in[0];
            continue;
        }
        int sum[2] = {0, 0}, count[2] = {0, 0};
        for (size_t c = 0; c < ch; ++c) {
            sum[c & 1] += in[c];
            ++count[c & 1];
        }
        out[2 * f] = int16_t(sum[0] / count[0]);
        out[2 * f + 1] = int16_t(sum[1] / count[1]);
    }
    return out;
}

ALCdevice* Dev(void* p) {
    return static_cast<ALCdevice*>(p);
}
ALCcontext* Ctx(void* p) {
    return static_cast<ALCcontext*>(p);
}

}  // namespace

std::unique_ptr<OpenALAudioDevice> OpenALAudioDevice::Open(std::string& reason,
                                                           const char* deviceName) {
    std::unique_ptr<OpenALAudioDevice> d(new OpenALAudioDevice());
    {
        StderrCapture capture;
        d->m_Device = alcOpenDevice(deviceName);
        if (d->m_Device) d->m_Context = alcCreateContext(Dev(d->m_Device), nullptr);
        if (!d->m_Context) {
            std::string said = capture.LastLine();
            reason = d->m_Device ? "OpenAL could not make a context" : "OpenAL found no device";
            if (!said.empty()) reason += ": " + said;
            return nullptr;  // the destructor closes a half-open device
        }
    }
    alcMakeContextCurrent(Ctx(d->m_Context));
    const ALCchar* name = nullptr;
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT"))
        name = alcGetString(Dev(d->m_Device), ALC_ALL_DEVICES_SPECIFIER);
    if (!name) name = alcGetString(Dev(d->m_Device), ALC_DEVICE_SPECIFIER);
    d->m_Name = name ? name : "OpenAL";
    d->m_Direct = alIsExtensionPresent("AL_SOFT_direct_channels");
    d->m_Multi = alIsExtensionPresent("AL_EXT_MCFORMATS");
    d->m_Connected = alcIsExtensionPresent(Dev(d->m_Device), "ALC_EXT_disconnect");
    d->m_CanPause = alcIsExtensionPresent(Dev(d->m_Device), "ALC_SOFT_pause_device");
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    return d;
}

OpenALAudioDevice::~OpenALAudioDevice() {
    if (m_Context) {
        ALCcontext* previous = alcGetCurrentContext();
        alcMakeContextCurrent(Ctx(m_Context));
        for (auto& [id, v] : m_Voices) {
            alSourceStop(v.source);
            alSourcei(v.source, AL_BUFFER, 0);
            m_FreeSources.push_back(v.source);
        }
        if (!m_FreeSources.empty())
            alDeleteSources(ALsizei(m_FreeSources.size()), m_FreeSources.data());
        for (auto& [key, b] : m_Buffers) alDeleteBuffers(1, &b.id);
        // Another device opened meanwhile keeps its context current.
        alcMakeContextCurrent(previous == m_Context ? nullptr : previous);
        alcDestroyContext(Ctx(m_Context));
    }
    if (m_Device) alcCloseDevice(Dev(m_Device));
}

void OpenALAudioDevice::MakeCurrent() {
    if (alcGetCurrentContext() != m_Context) alcMakeContextCurrent(Ctx(m_Context));
}

int OpenALAudioDevice::Frequency() const {
    ALCint f = 0;
    alcGetIntegerv(Dev(m_Device), ALC_FREQUENCY, 1, &f);
    return f;
}

OpenALAudioDevice::Buffer* OpenALAudioDevice::Acquire(const AudioClip& clip, bool widen) {
    if (clip.channels < 1 || clip.frequency <= 0 || clip.data.empty()) return nullptr;
    BufferKey key{clip.GetInstanceID(), widen && clip.channels == 1};
    auto it = m_Buffers.find(key);
    if (it == m_Buffers.end()) {
        ALenum format = 0;
        std::vector<int16_t> converted;
        const std::vector<int16_t>* samples = &clip.data;
        if (clip.channels == 1 && !key.second) {
            format = AL_FORMAT_MONO16;
        } else if (clip.channels == 2) {
            format = AL_FORMAT_STEREO16;
        } else if (m_Multi && MultiFormat(clip.channels)) {
            format = MultiFormat(clip.channels);
        } else {
            converted = ToStereo(clip);
            samples = &converted;
            format = AL_FORMAT_STEREO16;
        }
        Buffer b;
        b.clip = Ref<AudioClip>(const_cast<AudioClip*>(&clip));
        alGetError();
        alGenBuffers(1, &b.id);
        alBufferData(b.id, format, samples->data(), ALsizei(samples->size() * sizeof(int16_t)),
                     clip.frequency);
        if (ALenum err = alGetError(); err != AL_NO_ERROR) {
            Debug::LogErrorFormat("Audio: OpenAL refused the clip \"{0}\" (error 0x{1:X})",
                                  clip.GetName(), int64_t(err));
            alDeleteBuffers(1, &b.id);
            return nullptr;
        }
        it = m_Buffers.emplace(key, std::move(b)).first;
    }
    ++it->second.users;
    return &it->second;
}

void OpenALAudioDevice::Release(const BufferKey& key) {
    auto it = m_Buffers.find(key);
    if (it == m_Buffers.end()) return;
    if (--it->second.users <= 0 && !it->second.clip) {
        alDeleteBuffers(1, &it->second.id);
        m_Buffers.erase(it);
    }
}

unsigned OpenALAudioDevice::TakeSource() {
    if (!m_FreeSources.empty()) {
        unsigned s = m_FreeSources.back();
        m_FreeSources.pop_back();
        return s;
    }
    alGetError();
    ALuint s = 0;
    alGenSources(1, &s);
    if (alGetError() != AL_NO_ERROR) return 0;
    return s;
}

void OpenALAudioDevice::Apply(Voice& v) {
    const VoiceParams& p = v.params;
    const ALuint s = v.source;
    alSourcef(s, AL_GAIN, std::clamp(p.gain, 0.f, 1.f));
    if (p.pitch > 0) alSourcef(s, AL_PITCH, std::min(p.pitch, 3.f));
    alSourcei(s, AL_LOOPING, p.loop ? AL_TRUE : AL_FALSE);
    if (p.spatial) {
        alSourcei(s, AL_SOURCE_RELATIVE, AL_FALSE);
        // The engine's z points away from the viewer, OpenAL's towards it.
        alSource3f(s, AL_POSITION, p.position.x, p.position.y, -p.position.z);
        alSourcef(s, AL_REFERENCE_DISTANCE, std::max(p.minDistance, 0.001f));
        alSourcef(s, AL_MAX_DISTANCE, std::max(p.maxDistance, p.minDistance));
        alSourcef(s, AL_ROLLOFF_FACTOR, 1);
    } else {
        alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
        alSource3f(s, AL_POSITION, 0, 0, 0);
        alSourcef(s, AL_ROLLOFF_FACTOR, 0);
    }
    if (m_Direct) alSourcei(s, AL_DIRECT_CHANNELS_SOFT, p.spatial ? AL_FALSE : AL_TRUE);
}

// A voice sounds unless paused or held by a pitch of 0.
void OpenALAudioDevice::SyncState(Voice& v) {
    ALint state = 0;
    alGetSourcei(v.source, AL_SOURCE_STATE, &state);
    bool want = !v.paused && v.params.pitch > 0;
    if (state == AL_PLAYING && !want) alSourcePause(v.source);
    if (state == AL_PAUSED && want) alSourcePlay(v.source);
}

int OpenALAudioDevice::Start(const AudioClip& clip, double offset, const VoiceParams& params) {
    MakeCurrent();
    const bool widen = !params.spatial;
    Buffer* b = Acquire(clip, widen);
    if (!b) return 0;
    BufferKey key{clip.GetInstanceID(), widen && clip.channels == 1};
    Voice v;
    v.source = TakeSource();
    if (!v.source) {
        Release(key);
        if (!m_WarnedFull)
            Debug::LogWarning("Audio: every OpenAL source is in use; a sound is dropped");
        m_WarnedFull = true;
        return 0;
    }
    v.buffer = key;
    v.mono = clip.channels == 1;
    v.params = params;
    alSourcei(v.source, AL_BUFFER, ALint(b->id));
    Apply(v);
    alSourcef(v.source, AL_SEC_OFFSET, float(std::max(offset, 0.0)));
    alSourcePlay(v.source);
    SyncState(v);
    m_Voices[++m_Next] = v;
    return m_Next;
}

void OpenALAudioDevice::Set(int voice, const VoiceParams& params) {
    MakeCurrent();
    auto it = m_Voices.find(voice);
    if (it == m_Voices.end()) return;
    Voice& v = it->second;
    bool rebind = v.mono && v.params.spatial != params.spatial;
    v.params = params;
    if (rebind) {
        // A mono clip plays from a widened buffer in 2D and its own one in 3D.
        auto bit = m_Buffers.find(v.buffer);
        AudioClip* clip = bit == m_Buffers.end() ? nullptr : bit->second.clip.Get();
        if (clip) {
            ALint state = 0;
            ALfloat at = 0;
            alGetSourcei(v.source, AL_SOURCE_STATE, &state);
            alGetSourcef(v.source, AL_SEC_OFFSET, &at);
            if (Buffer* nb = Acquire(*clip, !params.spatial)) {
                alSourceStop(v.source);
                alSourcei(v.source, AL_BUFFER, ALint(nb->id));
                Release(v.buffer);
                v.buffer = {clip->GetInstanceID(), !params.spatial};
                Apply(v);
                if (state != AL_STOPPED) {
                    alSourcef(v.source, AL_SEC_OFFSET, at);
                    alSourcePlay(v.source);
                }
            }
        }
    }
    Apply(v);
    SyncState(v);
}

void OpenALAudioDevice::Pause(int voice, bool paused) {
    MakeCurrent();
    auto it = m_Voices.find(voice);
    if (it == m_Voices.end()) return;
    it->second.paused = paused;
    SyncState(it->second);
}

void OpenALAudioDevice::Seek(int voice, double offset) {
    MakeCurrent();
    auto it = m_Voices.find(voice);
    if (it == m_Voices.end() || !IsPlaying(voice)) return;
    alSourcef(it->second.source, AL_SEC_OFFSET, float(std::max(offset, 0.0)));
}

void OpenALAudioDevice::Stop(int voice) {
    MakeCurrent();
    auto it = m_Voices.find(voice);
    if (it == m_Voices.end()) return;
    alSourceStop(it->second.source);
    alSourcei(it->second.source, AL_BUFFER, 0);
    m_FreeSources.push_back(it->second.source);
    BufferKey key = it->second.buffer;
    m_Voices.erase(it);
    Release(key);
}

double OpenALAudioDevice::Time(int voice) {
    MakeCurrent();
    auto it = m_Voices.find(voice);
    if (it == m_Voices.end()) return 0;
    ALfloat at = 0;
    alGetSourcef(it->second.source, AL_SEC_OFFSET, &at);
    return at;
}

bool OpenALAudioDevice::IsPlaying(int voice) {
    MakeCurrent();
    auto it = m_Voices.find(voice);
    if (it == m_Voices.end()) return false;
    ALint state = 0;
    alGetSourcei(it->second.source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING || state == AL_PAUSED;
}

void OpenALAudioDevice::SetListener(const Vector3& p) {
    MakeCurrent();
    alListener3f(AL_POSITION, p.x, p.y, -p.z);
}

void OpenALAudioDevice::PauseAll(bool paused) {
    if (!m_CanPause || paused == m_AllPaused) return;
    m_AllPaused = paused;
    const char* fn = paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT";
    if (auto call = reinterpret_cast<LPALCDEVICEPAUSESOFT>(alcGetProcAddress(Dev(m_Device), fn)))
        call(Dev(m_Device));
}

bool OpenALAudioDevice::Update(double) {
    MakeCurrent();
    if (m_Connected) {
        ALCint connected = 1;
        alcGetIntegerv(Dev(m_Device), ALC_CONNECTED, 1, &connected);
        if (!connected) return false;
    }
    // Buffers of clips that are gone and no longer played.
    for (auto it = m_Buffers.begin(); it != m_Buffers.end();) {
        if (it->second.users <= 0 && !it->second.clip) {
            alDeleteBuffers(1, &it->second.id);
            it = m_Buffers.erase(it);
        } else {
            ++it;
        }
    }
    return true;
}

}  // namespace engine
