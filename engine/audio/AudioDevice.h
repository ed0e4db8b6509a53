#pragma once
// Audio output behind one interface: the silent device (headless runs, tests,
// no sound hardware) and OpenAL Soft. A device plays voices: one clip each,
// with gain, pitch, loop and an optional place in the world. Main thread only.
#include <string>

#include "engine/Math.h"

namespace engine {

class AudioClip;

struct VoiceParams {
    float gain = 1;   // linear, 0 to 1
    float pitch = 1;  // playback rate, 0 (holds its place) to 3
    bool loop = false;
    // Placed at `position` and heard from the listener; otherwise played as it is
    // (2D: no panning or distance).
    bool spatial = false;
    Vector3 position;
    float minDistance = 1;    // full volume up to here, then falling as 1/distance
    float maxDistance = 500;  // no further fall past here
    friend bool operator==(const VoiceParams&, const VoiceParams&) = default;
};

class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    virtual std::string Name() const = 0;
    virtual bool IsSilent() const { return false; }

    // Starts a voice playing `clip` from `offset` seconds; its id (> 0), or 0
    // when the device has no voice free.
    virtual int Start(const AudioClip& clip, double offset, const VoiceParams& params) = 0;
    virtual void Set(int voice, const VoiceParams& params) = 0;
    virtual void Pause(int voice, bool paused) = 0;
    virtual void Seek(int voice, double offset) = 0;
    // Ends the voice and frees its id.
    virtual void Stop(int voice) = 0;
    // Seconds into its clip.
    virtual double Time(int voice) = 0;
    // False once a voice has played to its end (paused voices are playing).
    virtual bool IsPlaying(int voice) = 0;

    virtual void SetListener(const Vector3& position) = 0;
    // Holds or resumes the whole output (the app paused).
    virtual void PauseAll(bool paused) = 0;
    // Once a frame, `realDelta` seconds after the last; false when the device is lost.
    virtual bool Update(double realDelta) = 0;
};

}  // namespace engine
