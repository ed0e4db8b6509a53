#pragma once
// Sound files made in tests (libsndfile writes them to memory), the wave-file
// output of OpenAL Soft, and reading back what it recorded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace engine {
class OpenALAudioDevice;
}

namespace brio::test {

// Interleaved 16-bit samples of a sine tone, the same on every channel.
std::vector<int16_t> Tone(double seconds, int frequency, int channels, double hz,
                          double amplitude = 0.5);
// File bytes of the samples in a libsndfile format, e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16 or
// SF_FORMAT_OGG | SF_FORMAT_VORBIS.
std::string EncodeSound(const std::vector<int16_t>& samples, int channels, int frequency,
                        int format);

// A sound file read back: interleaved samples in [-1, 1].
struct Recording {
    int channels = 0;
    int frequency = 0;
    std::vector<float> samples;
    // Largest absolute sample of `channel` in [from, to) seconds (to < 0: the end).
    float Peak(int channel, double from = 0, double to = -1) const;
    // Seconds from the start to the first sample above `threshold`, or -1.
    double FirstSoundAt(float threshold = 0.01f) const;
};
Recording ReadSoundFile(const std::string& path);

// OpenAL Soft configured to write its output to a WAV file (stereo, 44100 Hz,
// 16-bit, no dithering or limiter, so samples come out as played). Set up
// before the first OpenAL call of the process.
class WaveOutput {
public:
    WaveOutput();
    // The device, or null with the reason in `error` when the wave backend cannot open.
    std::unique_ptr<engine::OpenALAudioDevice> Open();
    std::string file;
    std::string error;

private:
    TempDir m_Dir;
};

}  // namespace brio::test
