#include "engine/audio/AudioDecoder.h"

#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Format.h"
#include "engine/Settings.h"

namespace engine {

namespace {

// A read-only file over the bytes, for libsndfile's virtual I/O.
struct MemoryFile {
    std::string_view bytes;
    sf_count_t pos = 0;
};

sf_count_t MemLength(void* user) {
    return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size());
}
sf_count_t MemSeek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t base = whence == SEEK_CUR   ? f->pos
                      : whence == SEEK_END ? sf_count_t(f->bytes.size())
                                           : 0;
    sf_count_t to = base + offset;
    if (to < 0) return -1;
    f->pos = std::min(to, sf_count_t(f->bytes.size()));
    return f->pos;
}
sf_count_t MemRead(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    sf_count_t left = sf_count_t(f->bytes.size()) - f->pos;
    sf_count_t n = std::clamp<sf_count_t>(count, 0, std::max<sf_count_t>(left, 0));
    if (n > 0) std::memcpy(out, f->bytes.data() + f->pos, size_t(n));
    f->pos += n;
    return n;
}
sf_count_t MemWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t MemTell(void* user) {
    return static_cast<MemoryFile*>(user)->pos;
}

bool StartsWith(std::string_view bytes, std::string_view magic, size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

// Only the formats a game ships reach libsndfile's parsers.
bool LooksLikeSound(std::string_view b) {
    if ((StartsWith(b, "RIFF") || StartsWith(b, "RIFX") || StartsWith(b, "RF64")) &&
        StartsWith(b, "WAVE", 8))
        return true;
    if (StartsWith(b, "OggS") || StartsWith(b, "fLaC") || StartsWith(b, "ID3")) return true;
    // An MPEG audio frame: 11 sync bits.
    return b.size() >= 2 && uint8_t(b[0]) == 0xFF && (uint8_t(b[1]) & 0xE0) == 0xE0;
}

bool AcceptedMajor(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_MPEG:
            return true;
        default:
            return false;
    }
}

double SettingNumber(std::string_view name, double fallback) {
    auto text = Settings::Instance().Get(name);
    if (!text) return fallback;
    try {
        size_t used = 0;
        double v = std::stod(*text, &used);
        return used == text->size() && std::isfinite(v) && v > 0 ? v : fallback;
    } catch (const std::exception&) {
        return fallback;
    }
}

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

AudioClipLimits AudioClipLimits::FromSettings() {
    AudioClipLimits l;
    l.maxSeconds = SettingNumber("Audio.MaxClipSeconds", l.maxSeconds);
    double mb = SettingNumber("Audio.MaxClipMegabytes", double(l.maxBytes >> 20));
    l.maxBytes = size_t(std::min(mb, 1e6) * double(1 << 20));
    return l;
}

void DecodeAudioClip(AudioClip& clip, std::string_view bytes) {
    DecodeAudioClip(clip, bytes, AudioClipLimits::FromSettings());
}

namespace {

// What a format reader gives the common decoding loop.
struct Stream {
    int channels = 0;
    int frequency = 0;
    int64_t declaredFrames = -1;  // -1: unknown until read
    // Reads up to `frames` frames into `out`; the number read, 0 at the end.
    std::function<int64_t(int16_t* out, int64_t frames)> read;
};

void Decode(AudioClip& clip, Stream& in, const AudioClipLimits& limits) {
    if (in.channels < 1 || in.channels > kMaxAudioChannels)
        throw AudioError(
            Format("{0} channels; a clip has 1 to {1}", in.channels, kMaxAudioChannels));
    if (in.frequency < kMinAudioFrequency || in.frequency > kMaxAudioFrequency)
        throw AudioError(Format("sample rate {0} Hz is out of range ({1} to {2} Hz)", in.frequency,
                                kMinAudioFrequency, kMaxAudioFrequency));
    const size_t channels = size_t(in.channels);
    const double secondsCap = limits.maxSeconds * double(in.frequency);
    const double bytesCap = double(limits.maxBytes) / double(channels * sizeof(int16_t));
    const int64_t maxFrames = int64_t(std::max(0.0, std::min(secondsCap, bytesCap)));
    auto tooLong = [&](double frames) {
        return AudioError(
            Format("{0} sample frames ({1:F1} s, {2} channels) exceed the limit of {3:F0} s or "
                   "{4} MB (settings Audio.MaxClipSeconds, Audio.MaxClipMegabytes)",
                   int64_t(frames), frames / double(in.frequency), in.channels, limits.maxSeconds,
                   limits.maxBytes >> 20));
    };
    // The declared length is checked before anything is read or reserved.
    if (in.declaredFrames > maxFrames) throw tooLong(double(in.declaredFrames));

    std::vector<int16_t> data;
    if (in.declaredFrames > 0) data.reserve(size_t(in.declaredFrames) * channels);
    constexpr int64_t kChunk = 4096;
    int64_t total = 0;
    for (;;) {
        size_t at = data.size();
        data.resize(at + size_t(kChunk) * channels);
        int64_t got = std::clamp<int64_t>(in.read(data.data() + at, kChunk), 0, kChunk);
        data.resize(at + size_t(got) * channels);
        total += got;
        if (total > maxFrames) throw tooLong(double(total));
        if (got == 0) break;
    }
    if (total == 0) throw AudioError("the sound holds no samples");
    data.shrink_to_fit();
    clip.channels = in.channels;
    clip.frequency = in.frequency;
    clip.data = std::move(data);
}

// ---- Ogg Vorbis through libvorbisfile ----

size_t OggRead(void* out, size_t size, size_t count, void* user) {
    if (size == 0) return 0;
    return size_t(MemRead(out, sf_count_t(size * count), user)) / size;
}
int OggSeek(void* user, ogg_int64_t offset, int whence) {
    return MemSeek(sf_count_t(offset), whence, user) < 0 ? -1 : 0;
}
long OggTell(void* user) {
    return long(MemTell(user));
}

struct VorbisCloser {
    void operator()(OggVorbis_File* f) const {
        ov_clear(f);
        delete f;
    }
};

void DecodeVorbis(AudioClip& clip, std::string_view bytes, const AudioClipLimits& limits) {
    MemoryFile file{bytes};
    ov_callbacks io{OggRead, OggSeek, nullptr, OggTell};
    auto* raw = new OggVorbis_File();
    if (int err = ov_open_callbacks(&file, raw, nullptr, 0, io); err != 0) {
        delete raw;
        throw AudioError(Format("unreadable Ogg Vorbis data (error {0})", err));
    }
    std::unique_ptr<OggVorbis_File, VorbisCloser> vf(raw);
    vorbis_info* info = ov_info(vf.get(), -1);
    if (!info) throw AudioError("unreadable Ogg Vorbis data (no stream header)");
    Stream in;
    in.channels = info->channels;
    in.frequency = int(std::min<long>(info->rate, std::numeric_limits<int>::max()));
    ogg_int64_t total = ov_pcm_total(vf.get(), -1);
    in.declaredFrames = total >= 0 ? int64_t(total) : -1;
    int failures = 0;
    in.read = [&](int16_t* out, int64_t frames) -> int64_t {
        const int frameBytes = in.channels * int(sizeof(int16_t));
        int want = int(frames) * frameBytes;
        int done = 0;
        while (done < want) {
            int link = 0;
            long n =
                ov_read(vf.get(), reinterpret_cast<char*>(out) + done, want - done, 0, 2, 1, &link);
            if (n == 0) break;
            if (n < 0) {
                if (n == OV_HOLE && ++failures < 64) continue;  // a gap in the data
                break;
            }
            // A chained stream must keep the first one's format.
            vorbis_info* now = ov_info(vf.get(), link);
            if (!now || now->channels != in.channels || now->rate != info->rate)
                throw AudioError("chained Ogg streams of different formats");
            done += int(n);
        }
        return done / frameBytes;
    };
    Decode(clip, in, limits);
}

}  // namespace

void DecodeAudioClip(AudioClip& clip, std::string_view bytes, const AudioClipLimits& limits) {
    if (bytes.empty()) throw AudioError("empty sound data");
    if (!LooksLikeSound(bytes)) throw AudioError("not a WAV, Ogg, FLAC or MP3 file");
    if (StartsWith(bytes, "OggS")) return DecodeVorbis(clip, bytes, limits);

    MemoryFile file{bytes};
    SF_VIRTUAL_IO io{MemLength, MemSeek, MemRead, MemWrite, MemTell};
    SF_INFO info{};
    std::unique_ptr<SNDFILE, SndFileCloser> sf(sf_open_virtual(&io, SFM_READ, &info, &file));
    if (!sf) throw AudioError(std::string("unreadable sound data: ") + sf_strerror(nullptr));
    if (!AcceptedMajor(info.format)) throw AudioError("not a WAV, Ogg, FLAC or MP3 file");
    sf_command(sf.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    Stream in;
    in.channels = info.channels;
    in.frequency = info.samplerate;
    // SF_COUNT_MAX: the length is unknown until read.
    in.declaredFrames = info.frames >= 0 && info.frames != SF_COUNT_MAX ? info.frames : -1;
    in.read = [&](int16_t* out, int64_t frames) -> int64_t {
        return sf_readf_short(sf.get(), out, frames);
    };
    Decode(clip, in, limits);
}

}  // namespace engine
