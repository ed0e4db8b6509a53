#pragma once
// Sound files to clips, decoded from bytes in memory into 16-bit samples: Ogg
// Vorbis by libvorbisfile; WAV (PCM, float, ADPCM), FLAC and MP3 by libsndfile.
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace engine {

class AudioClip;

class AudioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a decoded clip may hold. The defaults come from the settings
// "Audio.MaxClipSeconds" (600) and "Audio.MaxClipMegabytes" (256).
struct AudioClipLimits {
    double maxSeconds = 600;
    size_t maxBytes = size_t(256) << 20;  // of decoded 16-bit samples
    static AudioClipLimits FromSettings();
};

inline constexpr int kMaxAudioChannels = 8;
inline constexpr int kMinAudioFrequency = 1000;
inline constexpr int kMaxAudioFrequency = 384000;

// Fills channels, frequency and data of `clip` from the bytes of a sound file
// (its name and path are the caller's). Throws AudioError with the reason: not
// a sound file, unreadable, a channel count or sample rate out of range, or
// longer or larger than the limits (the declared length is checked before any
// sample is read).
void DecodeAudioClip(AudioClip& clip, std::string_view bytes);
void DecodeAudioClip(AudioClip& clip, std::string_view bytes, const AudioClipLimits& limits);

}  // namespace engine
