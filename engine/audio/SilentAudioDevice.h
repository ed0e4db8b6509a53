#pragma once
// The device that plays nothing: voices advance by the time Update is given,
// so play positions, loops and ends behave as on a real device. Serves headless
// runs, tests and machines without sound output.
#include <map>

#include "engine/audio/AudioDevice.h"

namespace engine {

class SilentAudioDevice : public AudioDevice {
public:
    std::string Name() const override { return "silent"; }
    bool IsSilent() const override { return true; }
    int Start(const AudioClip& clip, double offset, const VoiceParams& params) override;
    void Set(int voice, const VoiceParams& params) override;
    void Pause(int voice, bool paused) override;
    void Seek(int voice, double offset) override;
    void Stop(int voice) override;
    double Time(int voice) override;
    bool IsPlaying(int voice) override;
    void SetListener(const Vector3&) override {}
    void PauseAll(bool paused) override { m_AllPaused = paused; }
    bool Update(double realDelta) override;

private:
    struct Voice {
        double length = 0;
        double time = 0;
        VoiceParams params;
        bool paused = false;
        bool ended = false;
    };
    void Settle(Voice& v);
    std::map<int, Voice> m_Voices;
    int m_Next = 0;
    bool m_AllPaused = false;
};

}  // namespace engine
