/*
 * Checks sound decoding, clip loading, audio sources and the devices that play them. Sounds are
 * encoded in memory, some with header bytes changed afterwards, and reach the decoder directly or
 * through files under a temporary resource root. The playback tests make a source with the
 * fixture, start it and step World frames, so time moves by the given frame length; only the
 * OpenAL test has to wait in real time. World and AudioSystem are shared by the whole process, so
 * the fixture cleans up both after each of its tests.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Resources.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "engine/audio/AudioClipLoader.h"
#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/OpenALAudioDevice.h"
#include "engine/audio/SilentAudioDevice.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"

using brio::test::EncodeSound;
using brio::test::Tone;
using engine::AudioSource;
using engine::AudioSystem;

namespace {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Builds a 16-bit WAV whose samples are all 1000. A frame holds one sample for each channel, so
// the vector needs frames * channels values. With declaredChannels at 0 or more, only the header's
// count is overwritten and the samples stay as they were; -1 leaves the header alone.
std::string Wav(int channels, int rate, size_t frames, int declaredChannels = -1) {
    std::string bytes =
        EncodeSound(std::vector<int16_t>(frames * size_t(channels), 1000), channels, rate, kWav16);
    if (declaredChannels >= 0) {  // the fmt chunk's channel count (bytes 22..23)
        // WAV numbers are little-endian, so the low byte goes first.
        bytes[22] = char(declaredChannels & 0xFF);
        bytes[23] = char(declaredChannels >> 8);
    }
    return bytes;
}

// The Ogg page checksum (CRC-32, polynomial 0x04C11DB7, no reflection).
uint32_t OggCrc(std::string_view page) {
    // The sum starts at zero and is not inverted at the end, so the common CRC-32 of zip files
    // would give a different value.
    uint32_t crc = 0;
    for (char ch : page) {
        // Bits enter at the top, so each of the eight steps shifts left and folds in the
        // polynomial when a 1 drops out.
        crc ^= uint32_t(uint8_t(ch)) << 24;
        for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// An Ogg Vorbis file whose last page claims `frames` sample frames.
std::string OggDeclaring(uint64_t frames) {
    std::string ogg =
        EncodeSound(Tone(0.1, 8000, 1, 440), 1, 8000, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    size_t last = ogg.rfind("OggS");
    // Byte 26 of a page header counts the segments, and a table with one length byte for each
    // follows at byte 27. The page is therefore 27 + segments + the sum of that table, which is
    // exactly the range the checksum covers.
    size_t segments = uint8_t(ogg[last + 26]);
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) size += uint8_t(ogg[last + 27 + i]);
    // The granule position, 8 little-endian bytes at offset 6. For Vorbis it counts sample frames,
    // so on the last page it states the length of the stream.
    for (int i = 0; i < 8; ++i) ogg[last + 6 + size_t(i)] = char((frames >> (8 * i)) & 0xFF);
    // The checksum is defined over the page with its own four bytes set to zero. It has to be
    // computed after the position is changed, or the reader would reject the page as damaged.
    for (int i = 0; i < 4; ++i) ogg[last + 22 + size_t(i)] = 0;
    uint32_t crc = OggCrc(std::string_view(ogg).substr(last, size));
    for (int i = 0; i < 4; ++i) ogg[last + 22 + size_t(i)] = char((crc >> (8 * i)) & 0xFF);
    return ogg;
}

// Gives each test an empty world, helpers to make clips and sources, and a clean end. Nodes belong
// to the world, clips to the fixture.
class Audio : public ::testing::Test {
protected:
    void SetUp() override { engine::World::Reset(); }
    void TearDown() override {
        // Ends the audio system, so that a device put in with SetDevice does not carry over to the
        // next test.
        AudioSystem::Close();
        engine::World::Reset();
    }
    engine::World& W() { return engine::World::Instance(); }
    // A clip of `seconds` of a tone at 8000 Hz.
    engine::AudioClip* Clip(double seconds, int channels = 1, int rate = 8000) {
        auto c = std::make_unique<engine::AudioClip>();
        c->SetName("tone");
        c->channels = channels;
        c->frequency = rate;
        c->data = Tone(seconds, rate, channels, 440);
        m_Clips.push_back(std::move(c));
        return m_Clips.back().get();
    }
    AudioSource* Source(engine::AudioClip* clip, std::string name = "speaker") {
        auto* s = engine::Node::Create(std::move(name))->AddComponent<AudioSource>();
        s->SetClip(clip);
        return s;
    }
    // Owns the clips, which sources receive as raw pointers. The unique_ptr keeps a clip's address
    // fixed when the vector grows, and members are destroyed only after TearDown, so the clips
    // outlast the world reset there.
    std::vector<std::unique_ptr<engine::AudioClip>> m_Clips;
};

// The silent device that can be told to lose itself, and records what it is asked.
class FlakyDevice : public engine::SilentAudioDevice {
public:
    // Updates left before the device reports its loss. With 3, the first three calls count down to
    // 0 and succeed, and the fourth reaches -1 and returns false. The default is too large for a
    // test to use up.
    int framesLeft = 1 << 30;
    std::vector<engine::VoiceParams> sets;
    engine::Vector3 listener;
    std::string Name() const override { return "flaky"; }
    // Denies being silent, so that a test can tell it from the silent device that replaces it.
    bool IsSilent() const override { return false; }
    void Set(int voice, const engine::VoiceParams& p) override {
        // Recorded first and then passed on, because the base class still has to keep the voice.
        sets.push_back(p);
        SilentAudioDevice::Set(voice, p);
    }
    void SetListener(const engine::Vector3& p) override { listener = p; }
    bool Update(double dt) override { return --framesLeft >= 0 && SilentAudioDevice::Update(dt); }
};

}  // namespace

TEST(AudioDecode, ReadsWavOggAndFlac) {
    struct Case {
        const char* what;
        int format, channels, rate;
        // False for the lossy format, whose samples come back altered; there only channels, rate
        // and length are compared.
        bool exact;
    } cases[] = {
        {"WAV 16-bit mono", kWav16, 1, 22050, true},
        {"WAV float stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, true},
        {"Ogg Vorbis mono", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100, false},
        {"FLAC stereo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, true},
    };
    for (auto& c : cases) {
        auto samples = Tone(0.25, c.rate, c.channels, 440);
        engine::AudioClip clip;
        engine::DecodeAudioClip(clip, EncodeSound(samples, c.channels, c.rate, c.format));
        EXPECT_EQ(clip.channels, c.channels) << c.what;
        EXPECT_EQ(clip.frequency, c.rate) << c.what;
        EXPECT_NEAR(clip.length(), 0.25, 0.01) << c.what;
        if (!c.exact) continue;
        ASSERT_EQ(clip.data.size(), samples.size()) << c.what;
        // Samples of the channels alternate, and the step of 97 is odd, so a stereo clip is
        // checked in both. The tolerance of 1 leaves room for rounding on the way through float.
        for (size_t i = 0; i < samples.size(); i += 97)
            ASSERT_NEAR(clip.data[i], samples[i], 1) << c.what << " sample " << i;
    }
}

TEST(AudioDecode, RefusesBadInputWithAReason) {
    std::string flac =
        EncodeSound(Tone(0.1, 8000, 1, 440), 1, 8000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // STREAMINFO's 36-bit total sample count (the low nibble of byte 21 and bytes 22..25).
    flac[21] = char(flac[21] | 0x0F);
    // With all 36 bits set the header claims 2^36 - 1 samples, about 8.6 million seconds at 8000
    // Hz, although the file holds a tenth of a second.
    for (int i = 22; i < 26; ++i) flac[i] = char(0xFF);
    std::string wav = Wav(1, 8000, 800);
    // The reason is a part of the expected message, so each row must fail for its own cause and
    // not just fail. Nine channels is a well-formed file that only the clip's limit of 8 refuses,
    // while zero channels already fails as unreadable.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty sound data"},
        {"text", "just some text", "not a WAV, Ogg, FLAC or MP3 file"},
        {"cut header", wav.substr(0, 30), "unreadable sound data"},
        {"zero channels", Wav(1, 8000, 800, 0), "unreadable sound data"},
        {"nine channels", Wav(9, 8000, 10), "9 channels; a clip has 1 to 8"},
        {"low rate", Wav(1, 500, 100), "sample rate 500 Hz is out of range"},
        {"no samples", Wav(1, 8000, 0), "holds no samples"},
        {"huge declared length (FLAC)", flac, "exceed the limit of 600 s"},
        {"Ogg without Vorbis", "OggS\0\2" + std::string(40, '\0'), "unreadable Ogg Vorbis data"},
    };
    for (auto& c : cases) {
        engine::AudioClip clip;
        // A try block instead of EXPECT_THROW, because the message has to be examined as well.
        try {
            engine::DecodeAudioClip(clip, c.bytes);
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const engine::AudioError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
                << c.what << ": " << e.what();
        }
        // A refused file must leave no samples behind in the clip.
        EXPECT_TRUE(clip.data.empty()) << c.what;
    }
    // libvorbisfile does not believe a last page claiming 2^40 frames: what is there decodes.
    engine::AudioClip clip;
    engine::DecodeAudioClip(clip, OggDeclaring(uint64_t(1) << 40));
    // A tenth of a second was encoded, so a length below 0.2 shows that the claimed count was not
    // taken over.
    EXPECT_LT(clip.length(), 0.2f);
}

TEST(AudioDecode, LengthLimitsComeFromTheSettings) {
    // 16000 frames at 8000 Hz last 2 s, and with 2 channels of 2 bytes they take 64000 bytes.
    std::string twoSeconds = Wav(2, 8000, 16000);
    engine::AudioClip clip;
    engine::Settings::Instance().Set("Audio.MaxClipSeconds", "1");
    EXPECT_THROW(engine::DecodeAudioClip(clip, twoSeconds), engine::AudioError);
    // Now 2 s is within the length limit, so the next refusal can only come from the size limit.
    engine::Settings::Instance().Set("Audio.MaxClipSeconds", "3");
    engine::Settings::Instance().Set("Audio.MaxClipMegabytes", "0.01");  // 64 KB is too little
    EXPECT_THROW(engine::DecodeAudioClip(clip, twoSeconds), engine::AudioError);
    // Without the setting the default size limit applies again, and the same bytes decode.
    engine::Settings::Instance().Remove("Audio.MaxClipMegabytes");
    engine::DecodeAudioClip(clip, twoSeconds);
    EXPECT_FLOAT_EQ(clip.length(), 2);
}

TEST_F(Audio, MissingOrBrokenFilesAreLoggedOnceAndPlaySilence) {
    brio::test::TempDir dir;
    dir.Write("Resources/Sounds/Beep.ogg",
              EncodeSound(Tone(0.2, 44100, 1, 440), 1, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS));
    std::string broken = dir.Write("Resources/Sounds/Broken.wav", "RIFF\x10\0\0\0WAVEjunk");
    // Larger than any clip within 1 MB of samples may come from: not even read.
    engine::Settings::Instance().Set("Audio.MaxClipMegabytes", "1");
    // 2 << 20 frames of 16-bit mono make 4 MB, above the 3 MB that a file may have when its
    // samples are limited to 1 MB.
    dir.Write("Resources/Sounds/Big.wav", Wav(1, 8000, 2 << 20));
    engine::Resources::SetRoot((dir.Path() / "Resources").string());

    engine::LogCapture log;
    engine::AudioClip* beep = engine::Resources::LoadAudioClip("Sounds/Beep");
    ASSERT_TRUE(beep);
    EXPECT_FALSE(beep->failed);
    EXPECT_EQ(beep->GetName(), "Beep");
    EXPECT_EQ(engine::Resources::LoadAudioClip("Sounds/Beep"), beep);  // shared by file
    EXPECT_EQ(log.Entries().size(), 0u) << log.Dump();

    // Each path is loaded twice. A failure is remembered as an empty clip marked failed, so the
    // second call returns the same pointer and adds no second error.
    for (const char* path : {"Sounds/Broken", "Sounds/Missing", "Sounds/Big"}) {
        engine::AudioClip* a = engine::Resources::LoadAudioClip(path);
        engine::AudioClip* b = engine::Resources::LoadAudioClip(path);
        ASSERT_TRUE(a) << path;
        EXPECT_EQ(a, b) << path;
        EXPECT_TRUE(a->failed) << path;
        EXPECT_EQ(a->samples(), 0) << path;
        EXPECT_EQ(log.Count(path, engine::LogLevel::Error), 1u) << log.Dump();
        // Playing the stand-in plays nothing and keeps no voice.
        auto* s = Source(a);
        s->Play();
        EXPECT_FALSE(s->IsPlaying());
    }
    EXPECT_TRUE(log.Contains(broken));
    EXPECT_TRUE(log.Contains("the file has 4 MB, more than the 3 MB")) << log.Dump();
    // Paths that lead out of the resource root get null, not the empty clip that a missing file
    // gets.
    EXPECT_EQ(engine::Resources::LoadAudioClip("../outside"), nullptr);
    EXPECT_EQ(engine::AudioClipLoader::LoadFromPackage("/etc/passwd"), nullptr);
    EXPECT_EQ(AudioSystem::VoiceCount(), 0u);
}

TEST_F(Audio, SourcePlaysPausesLoopsAndEndsByTheClock) {
    struct Case {
        const char* what;
        float pitch;
        bool loop;
        double after;  // seconds of frames
        bool playing;
        double time;
    } cases[] = {
        {"half way", 1, false, 0.5, true, 0.5},    {"played out", 1, false, 1.2, false, 0},
        {"looped round", 1, true, 1.5, true, 0.5}, {"double pitch", 2, false, 0.3, true, 0.6},
        {"pitch 0 holds", 0, false, 2, true, 0},
    };
    for (auto& c : cases) {
        auto* s = Source(Clip(1.0), c.what);
        s->SetPitch(c.pitch);
        s->SetLoop(c.loop);
        s->Play();
        // Rounded and not cut off, since 0.3 / 0.05 comes out just below 6 in binary and a plain
        // cast would run 5 frames.
        W().RunFrames(int(std::lround(c.after / 0.05)), 0.05);
        EXPECT_EQ(s->IsPlaying(), c.playing) << c.what;
        EXPECT_NEAR(s->GetTime(), c.time, 1e-6) << c.what;
        // The looping and the pitch 0 sources would never end by themselves, so each is destroyed
        // here to release its voice.
        engine::DestroyImmediate(s->GetNode());
    }
    EXPECT_EQ(AudioSystem::VoiceCount(), 0u);  // ended voices and destroyed sources let go

    auto* s = Source(Clip(1.0));
    s->Play();
    W().RunFrames(4, 0.05);
    s->Pause();
    // These ten frames would add 0.5 s, but a paused source holds at 0.2. After UnPause, two more
    // frames bring it to 0.3.
    W().RunFrames(10, 0.05);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_NEAR(s->GetTime(), 0.2, 1e-6);
    s->UnPause();
    W().RunFrames(2, 0.05);
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_NEAR(s->GetTime(), 0.3, 1e-6);
    // From 0.9, three frames of 0.05 s run past the end of the 1 s clip.
    s->SetTime(0.9);
    W().RunFrames(3, 0.05);
    EXPECT_FALSE(s->IsPlaying());
    // A time set while stopped is where the next Play starts.
    s->SetTime(0.75);
    s->Play();
    EXPECT_NEAR(s->GetTime(), 0.75, 1e-6);
    // Stop rewinds to 0, where Pause keeps the position.
    s->Stop();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(s->GetTime(), 0);
}

TEST_F(Audio, OneShotsPlayBesideTheClipAndStopWithTheSource) {
    auto* s = Source(Clip(0.5));
    s->PlayOneShot(Clip(1.0), 0.5f);
    EXPECT_TRUE(s->IsPlaying());  // a one-shot alone counts as playing
    s->Play();
    // Twelve frames make 0.6 s, past the clip's 0.5 s but short of the one-shot's 1 s, so one
    // voice is left.
    W().RunFrames(12, 0.05);  // the clip ends, the one-shot plays on
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_EQ(AudioSystem::VoiceCount(), 1u);
    // The source itself is no longer playing its clip, yet Stop must still end the one-shot it
    // started.
    s->Stop();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(AudioSystem::VoiceCount(), 0u);

    engine::LogCapture log;
    s->PlayOneShot(nullptr);
    EXPECT_TRUE(log.Contains("AudioSource.PlayOneShot: the clip is none", engine::LogLevel::Error));

    // Disabled or deactivated, a source stops and does not start.
    s->Play();
    s->SetEnabled(false);
    EXPECT_FALSE(s->IsPlaying());
    s->Play();
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_TRUE(log.Contains("a disabled audio source does not play", engine::LogLevel::Warning));
    s->SetEnabled(true);
    s->Play();
    s->GetNode()->SetActive(false);
    EXPECT_FALSE(s->IsPlaying());
    EXPECT_EQ(AudioSystem::VoiceCount(), 0u);
}

TEST_F(Audio, OutOfRangeSettingsAreClamped) {
    auto* s = Source(Clip(1.0));
    engine::LogCapture log;
    // The same input goes to both setters: volume is held to 0..1 and pitch to 0..3. NAN compares
    // false with every number, so it needs a fixed result of its own, 0 for volume and 1 for
    // pitch.
    struct Case {
        float in, volume, pitch;
    } cases[] = {{1e9f, 1, 3}, {-2, 0, 0}, {0.25f, 0.25f, 0.25f}, {NAN, 0, 1}};
    for (auto& c : cases) {
        s->SetVolume(c.in);
        s->SetPitch(c.in);
        EXPECT_EQ(s->GetVolume(), c.volume) << c.in;
        EXPECT_EQ(s->GetPitch(), c.pitch) << c.in;
    }
    s->SetPitch(-1);
    // Both -2 in the loop and -1 here are negative pitches, yet the warning is logged once.
    EXPECT_EQ(log.Count("would play backwards", engine::LogLevel::Warning), 1u) << log.Dump();
}

TEST_F(Audio, PlayClipAtPointLeavesNothingBehind) {
    engine::AudioClip* clip = Clip(0.5);
    AudioSource::PlayClipAtPoint(clip, {3, 0, 4}, 0.7f);
    engine::Node* node = W().FindNode("One shot audio");
    ASSERT_TRUE(node);
    auto* s = node->GetComponent<AudioSource>();
    EXPECT_EQ(node->GetPosition(), (engine::Vector3{3, 0, 4}));
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.7f);
    EXPECT_EQ(s->GetSpatialBlend(), 1);
    EXPECT_TRUE(s->IsPlaying());
    // Ten frames of 0.05 s are just the clip's 0.5 s, so the node has to be gone by the end of the
    // frame in which the sound ends.
    W().RunFrames(10, 0.05);
    EXPECT_EQ(W().FindNode("One shot audio"), nullptr);
    EXPECT_EQ(AudioSystem::VoiceCount(), 0u);
}

TEST_F(Audio, SpatialVoicesFollowTheirNodeAndTheListenerTheCamera) {
    auto device = std::make_unique<FlakyDevice>();
    // SetDevice takes over ownership, so this pointer is good only while that device stays in use.
    FlakyDevice* d = device.get();
    AudioSystem::SetDevice(std::move(device));
    auto* s = Source(Clip(2.0));
    s->SetSpatialBlend(1);
    s->Play();
    // Moved after Play, so the position must be taken from the node during the frame and not once
    // at the start.
    s->GetNode()->localPosition = {5, 1, 2};
    W().RunFrames(1);
    ASSERT_FALSE(d->sets.empty());
    EXPECT_EQ(d->sets.back().position, (engine::Vector3{5, 1, 2}));
    EXPECT_TRUE(d->sets.back().spatial);
}

TEST_F(Audio, LostDeviceFallsBackToSilenceAndPlayingGoesOn) {
    auto device = std::make_unique<FlakyDevice>();
    // The fourth update fails, so the device is lost in the middle of the six frames run below.
    device->framesLeft = 3;
    AudioSystem::SetDevice(std::move(device));
    auto* s = Source(Clip(1.0));
    s->SetLoop(false);
    s->Play();
    engine::LogCapture log;
    W().RunFrames(6, 0.1);
    EXPECT_TRUE(AudioSystem::Device().IsSilent());
    EXPECT_EQ(log.Count("\"flaky\" was lost; playing silently", engine::LogLevel::Warning), 1u)
        << log.Dump();
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_NEAR(s->GetTime(), 0.5, 0.11);  // at most one frame behind
    // Thirteen frames of 0.1 s in all, enough to finish the 1 s clip even if the frame of the loss
    // did not count.
    W().RunFrames(7, 0.1);
    EXPECT_FALSE(s->IsPlaying());
}

TEST_F(Audio, APausedAppHoldsEverySound) {
    auto* s = Source(Clip(1.0));
    s->Play();
    W().RunFrames(2, 0.1);
    W().SetPaused(true);
    // Twenty frames would be 2 s, twice the clip. The time stays at 0.2, but the source still
    // counts as playing, unlike one paused by its own Pause.
    W().RunFrames(20, 0.1);
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_NEAR(s->GetTime(), 0.2, 1e-6);
    W().SetPaused(false);
    // From 0.2, another 0.9 s passes the end of the clip.
    W().RunFrames(9, 0.1);
    EXPECT_FALSE(s->IsPlaying());
}

// What OpenAL Soft really plays, recorded by its wave-file backend.
TEST_F(Audio, OpenALPlays2DAsIsAnd3DFromTheSide) {
    brio::test::WaveOutput wave;
    auto device = wave.Open();
    // Without the writer there is no recording to examine, so the test is skipped and does not
    // fail.
    if (!device) GTEST_SKIP() << "OpenAL Soft cannot open its wave-file writer: " << wave.error;
    ASSERT_EQ(device->Frequency(), 44100);
    AudioSystem::SetDevice(std::move(device));

    auto* flat = Source(Clip(0.3, 1, 44100), "flat");
    flat->SetVolume(0.5f);
    flat->Play();
    // OpenAL plays by the real clock, so each frame of 0.01 s is matched by a sleep of 10 ms. The
    // limit of 5 s keeps a source that never ends from hanging the test.
    auto run = [&](AudioSource* s) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s->IsPlaying() && std::chrono::steady_clock::now() < until) {
            W().RunFrame(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    run(flat);
    // To the listener's right (the listener is at the origin, looking along +z).
    auto* right = Source(Clip(0.3, 1, 44100), "right");
    right->SetSpatialBlend(1);
    right->GetNode()->localPosition = {2, 0, 0};
    right->Play();
    run(right);
    // The device has to be closed before the recording is read, so that the file is complete.
    AudioSystem::Close();

    auto rec = brio::test::ReadSoundFile(wave.file);
    ASSERT_EQ(rec.channels, 2);
    // Silence may come before the first tone, so the windows below are measured from the first
    // sound. The first one stops at 0.28 s, just inside the 0.3 s tone.
    double start = rec.FirstSoundAt();
    ASSERT_GE(start, 0);
    // The mono tone reaches both speakers at half its amplitude of 0.5.
    EXPECT_NEAR(rec.Peak(0, start, start + 0.28), 0.25, 0.01);
    EXPECT_NEAR(rec.Peak(1, start, start + 0.28), 0.25, 0.01);
    // By 0.35 s the first tone is over, so the peaks from here on belong to the second one.
    double later = start + 0.35;
    float left = rec.Peak(0, later), rightPeak = rec.Peak(1, later);
    // A minimum level comes first, since faint noise alone could satisfy the ratio below.
    EXPECT_GT(rightPeak, 0.05f);
    EXPECT_GT(rightPeak, 2 * left) << "left " << left << ", right " << rightPeak;
}
