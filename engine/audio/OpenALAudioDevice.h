#pragma once
// Sound through OpenAL Soft: one OpenAL source per voice, one buffer per clip
// (kept while the clip lives). 2D voices play as they are (mono clips reach
// both speakers at full gain); spatial voices are placed in the world and fall
// off as 1/distance between their minimum and maximum distances.
//
// OpenAL Soft's own configuration picks the backend: ALSOFT_DRIVERS=wave with
// "[wave] file=out.wav" in the file named by ALSOFT_CONF records the output to
// a WAV file.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/Object.h"
#include "engine/audio/AudioDevice.h"

namespace engine {

class OpenALAudioDevice : public AudioDevice {
public:
    // Opens the default output (or the device named `deviceName`); null, with
    // the reason in `reason`, when there is none. What the audio libraries
    // print while probing goes into `reason`, not to the terminal.
    static std::unique_ptr<OpenALAudioDevice> Open(std::string& reason,
                                                   const char* deviceName = nullptr);
    ~OpenALAudioDevice() override;

    std::string Name() const override { return m_Name; }
    int Start(const AudioClip& clip, double offset, const VoiceParams& params) override;
    void Set(int voice, const VoiceParams& params) override;
    void Pause(int voice, bool paused) override;
    void Seek(int voice, double offset) override;
    void Stop(int voice) override;
    double Time(int voice) override;
    bool IsPlaying(int voice) override;
    void SetListener(const Vector3& position) override;
    void PauseAll(bool paused) override;
    bool Update(double realDelta) override;

    // Output sample rate of the device.
    int Frequency() const;

private:
    OpenALAudioDevice() = default;
    using BufferKey = std::pair<int32_t, bool>;  // clip id, mono widened to stereo
    struct Buffer {
        Ref<AudioClip> clip;
        unsigned id = 0;
        int users = 0;
    };
    struct Voice {
        unsigned source = 0;
        BufferKey buffer;
        bool mono = false;
        VoiceParams params;
        bool paused = false;
    };
    Buffer* Acquire(const AudioClip& clip, bool widen);
    void Release(const BufferKey& key);
    void Apply(Voice& v);
    void SyncState(Voice& v);
    unsigned TakeSource();
    void MakeCurrent();

    void* m_Device = nullptr;   // ALCdevice
    void* m_Context = nullptr;  // ALCcontext
    std::string m_Name;
    bool m_Direct = false;     // AL_SOFT_direct_channels
    bool m_Multi = false;      // AL_EXT_MCFORMATS
    bool m_Connected = false;  // ALC_EXT_disconnect
    bool m_CanPause = false;   // ALC_SOFT_pause_device
    bool m_AllPaused = false;
    bool m_WarnedFull = false;
    std::map<BufferKey, Buffer> m_Buffers;
    std::map<int, Voice> m_Voices;
    std::vector<unsigned> m_FreeSources;
    int m_Next = 0;
};

}  // namespace engine
