/*
 * Makes test sounds and reads recordings back. Tone computes samples, and EncodeSound passes them
 * through libsndfile into a Growing buffer by way of five callbacks. WaveOutput points OpenAL Soft
 * at a file in its own temporary directory, and ReadSoundFile loads such a file into a Recording
 * that can be searched for peaks and for the first sound.
 */
#include "support/SoundFiles.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "engine/audio/OpenALAudioDevice.h"

namespace brio::test {

namespace {
// A file in memory: the callbacks below get it as their user pointer and share its position.
struct Growing {
    std::string bytes;
    sf_count_t pos = 0;
};
sf_count_t Len(void* u) {
    return sf_count_t(static_cast<Growing*>(u)->bytes.size());
}
sf_count_t Seek(sf_count_t off, int whence, void* u) {
    auto* g = static_cast<Growing*>(u);
    sf_count_t base = whence == SEEK_CUR ? g->pos : whence == SEEK_END ? Len(u) : 0;
    // Kept from going below 0, but free to pass the end, as in a real file.
    g->pos = std::max<sf_count_t>(0, base + off);
    return g->pos;
}
sf_count_t Read(void* out, sf_count_t n, void* u) {
    auto* g = static_cast<Growing*>(u);
    // A position past the end gives a negative rest, which is clamped to 0 and reads as end of
    // file.
    sf_count_t got = std::clamp<sf_count_t>(Len(u) - g->pos, 0, n);
    std::memcpy(out, g->bytes.data() + g->pos, size_t(got));
    g->pos += got;
    return got;
}
sf_count_t Write(const void* in, sf_count_t n, void* u) {
    auto* g = static_cast<Growing*>(u);
    // Grows only when the write passes the end, since libsndfile goes back to update the header.
    // In 100 bytes, 4 bytes at 40 overwrite, and 4 at 98 grow it to 102.
    if (size_t(g->pos + n) > g->bytes.size()) g->bytes.resize(size_t(g->pos + n));
    std::memcpy(g->bytes.data() + g->pos, in, size_t(n));
    g->pos += n;
    return n;
}
sf_count_t Tell(void* u) {
    return static_cast<Growing*>(u)->pos;
}
}  // namespace

std::vector<int16_t> Tone(double seconds, int frequency, int channels, double hz,
                          double amplitude) {
    size_t frames = size_t(seconds * frequency);
    std::vector<int16_t> out(frames * size_t(channels));
    for (size_t f = 0; f < frames; ++f) {
        // An amplitude of 0.5 peaks at 16383. It must stay within 1, or the product no longer fits
        // int16_t.
        double v = amplitude * std::sin(2 * std::numbers::pi * hz * double(f) / frequency);
        for (int c = 0; c < channels; ++c)
            out[f * size_t(channels) + size_t(c)] = int16_t(v * 32767);
    }
    return out;
}

std::string EncodeSound(const std::vector<int16_t>& samples, int channels, int frequency,
                        int format) {
    Growing g;
    // The order of the callbacks is fixed by the struct: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{Len, Seek, Read, Write, Tell};
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = frequency;
    info.format = format;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &g);
    if (!f) throw std::runtime_error(std::string("EncodeSound: ") + sf_strerror(nullptr));
    // Counts frames, not samples: 8 stereo samples are 4 frames.
    sf_writef_short(f, samples.data(), sf_count_t(samples.size() / size_t(channels)));
    // Closing finishes the file's data and header, so the bytes are complete only after it.
    sf_close(f);
    return g.bytes;
}

float Recording::Peak(int channel, double from, double to) const {
    // The minimum of 1 avoids dividing by zero in an empty Recording, whose peak is then 0.
    size_t frames = samples.size() / size_t(std::max(channels, 1));
    // At 44100 Hz, 0.5 to 1 second covers frames 22050 to 44099. `channel` is not checked and must
    // be below `channels`.
    size_t a = size_t(std::max(0.0, from) * frequency);
    size_t b = to < 0 ? frames : std::min(frames, size_t(to * frequency));
    float peak = 0;
    for (size_t f = a; f < b; ++f)
        peak = std::max(peak, std::abs(samples[f * size_t(channels) + size_t(channel)]));
    return peak;
}

double Recording::FirstSoundAt(float threshold) const {
    // Looks at all channels together; the integer division turns a sample index into a frame, so
    // stereo sample 5 is in frame 2.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > threshold) return double(i / size_t(channels)) / frequency;
    return -1;
}

Recording ReadSoundFile(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) throw std::runtime_error("ReadSoundFile " + path + ": " + sf_strerror(nullptr));
    Recording r;
    r.channels = info.channels;
    r.frequency = info.samplerate;
    r.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_float(f, r.samples.data(), info.frames);
    sf_close(f);
    return r;
}

WaveOutput::WaveOutput() {
    // The recording lies in m_Dir, so it has to be read while this object lives.
    file = (m_Dir.Path() / "out.wav").string();
    std::string conf = m_Dir.Write("alsoft.conf",
                                   "[general]\n"
                                   "drivers = wave\n"
                                   "channels = stereo\n"
                                   "frequency = 44100\n"
                                   "sample-type = int16\n"
                                   "output-limiter = false\n"
                                   "dither = false\n"
                                   "[wave]\n"
                                   "file = " +
                                       file + "\n");
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    // This variable takes precedence over the configured drivers, so a value inherited from the
    // environment must be replaced.
    setenv("ALSOFT_DRIVERS", "wave", 1);
}

std::unique_ptr<engine::OpenALAudioDevice> WaveOutput::Open() {
    auto device = engine::OpenALAudioDevice::Open(error);
    // Any other device would play without filling `file`, so it is closed and reported as an
    // error.
    if (device && device->Name() != "Wave File Writer") {
        error = "OpenAL opened \"" + device->Name() + "\", not its wave-file writer";
        device.reset();
    }
    return device;
}

}  // namespace brio::test
