#pragma once
// The engine's sound output: the one audio device and the voices playing on
// it. A frame hook pumps it at the start of every frame: spatial voices follow
// their nodes, the listener follows the audio listener (or the main camera),
// the device advances, and voices that have played out are let go. A device
// that is lost is replaced by the silent one, and what was playing carries on
// there, so play positions and ends stay right. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio/AudioDevice.h"

namespace engine {

class AudioClip;
class Node;

using VoiceId = int64_t;  // 0: none; never reused

class AudioSystem {
public:
    // Opens the default OpenAL output unless `silent`; without one (no device,
    // no sound server, or the environment says BRIO_AUDIO=silent) the silent
    // device serves, which is said once in the log. The device closes at exit.
    static void Open(bool silent = false);
    // Puts `device` in place of the current one (null: the silent device);
    // playing voices move over at their current positions.
    static void SetDevice(std::unique_ptr<AudioDevice> device);
    // The device in use; the silent one until another is opened.
    static AudioDevice& Device();
    // Stops every voice and closes the device (a recorded file is complete).
    static void Close();

    // Starts `clip` from `offset` seconds; a spatial voice follows `follow`'s position.
    // 0 when nothing can play (an empty clip ends at once and gives 0 as well).
    static VoiceId Play(const AudioClip& clip, double offset, const VoiceParams& params,
                        Node* follow = nullptr);
    static void Set(VoiceId voice, const VoiceParams& params);
    static void Pause(VoiceId voice, bool paused);
    static void Seek(VoiceId voice, double offset);
    static void Stop(VoiceId voice);
    // Started and not yet played out (a paused voice is playing).
    static bool IsPlaying(VoiceId voice);
    static double Time(VoiceId voice);
    static size_t VoiceCount();

    // The frame hook's work; installed on the running world by the first Open or Play.
    static void Update();
};

}  // namespace engine
