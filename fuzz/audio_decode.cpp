// Decodes arbitrary bytes as a sound file and checks what comes out: a clip
// within the limits, whole sample frames, or a refusal with a reason.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Asset.h"
#include "engine/audio/AudioDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::AudioClipLimits limits;
    limits.maxSeconds = 30;
    limits.maxBytes = size_t(16) << 20;
    engine::AudioClip clip;
    try {
        engine::DecodeAudioClip(clip, {reinterpret_cast<const char*>(data), size}, limits);
    } catch (const engine::AudioError& e) {
        if (!*e.what() || !clip.data.empty()) std::abort();  // a reason, and nothing half-filled
        return 0;
    }
    if (clip.channels < 1 || clip.channels > engine::kMaxAudioChannels) std::abort();
    if (clip.frequency < engine::kMinAudioFrequency || clip.frequency > engine::kMaxAudioFrequency)
        std::abort();
    if (clip.data.empty() || clip.data.size() % size_t(clip.channels) != 0) std::abort();
    if (clip.length() > limits.maxSeconds + 0.001 ||
        clip.data.size() * sizeof(int16_t) > limits.maxBytes)
        std::abort();
    return 0;
}
