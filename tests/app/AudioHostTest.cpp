// The host's sound output: OpenAL when there is a device, silence (and a quiet
// terminal) when there is none or --mute says so.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>

#include "support/Command.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"

namespace {

using Result = brio::test::CommandResult;

// Runs the host with `env` in its environment (and no BRIO_AUDIO).
Result RunBrio(const std::string& env, const std::string& args) {
    return brio::test::RunCommand("env -u BRIO_AUDIO " + env + " " + brio::test::BrioPath() + " " +
                                  args);
}

// `brio script` on a package holding Resources/Tone.wav: the script plays the
// tone and keeps running frames for 0.5 s.
Result PlayTone(const brio::test::TempDir& pkg, const std::string& env,
                const std::string& flags = "") {
    pkg.Write("Resources/Tone.wav",
              brio::test::EncodeSound(brio::test::Tone(0.2, 44100, 1, 441, 0.5), 1, 44100,
                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::string script = pkg.Write("play.lua", R"(
        local source = Node.New("speaker"):AddComponent(AudioSource)
        source.clip = Resources.LoadAudioClip("Tone")
        source:Play()
        local start = os.clock()
        while os.clock() - start < 0.5 do Host.RunFrames(1, 0.001) end
    )");
    return RunBrio(env, "script " + script + " --package " + pkg.Str() + " --data " + pkg.Str() +
                            "/data " + flags);
}

// OpenAL Soft's settings for recording to `wav`.
std::string WaveConfig(const brio::test::TempDir& dir, const std::string& wav) {
    std::string conf = dir.Write("alsoft.conf",
                                 "[general]\nfrequency = 44100\nsample-type = int16\n"
                                 "dither = false\n[wave]\nfile = " +
                                     wav + "\n");
    return "ALSOFT_DRIVERS=wave ALSOFT_CONF=" + conf;
}

}  // namespace

TEST(AudioHost, PlaysThroughOpenALAndClosesTheDeviceAtExit) {
    brio::test::TempDir pkg;
    std::string wav = pkg.Str() + "/out.wav";
    std::string conf = pkg.Write("alsoft.conf",
                                 "[general]\nfrequency = 44100\nsample-type = "
                                 "int16\ndither = false\n[wave]\nfile = " +
                                     wav + "\n");
    auto r = PlayTone(pkg, "ALSOFT_DRIVERS=wave ALSOFT_CONF=" + conf);
    ASSERT_EQ(r.status, 0) << r.out;
    if (r.out.find("playing through \"Wave File Writer\"") == std::string::npos)
        GTEST_SKIP() << "OpenAL Soft did not open its wave-file writer:\n" << r.out;
    auto rec = brio::test::ReadSoundFile(wav);  // readable: the sizes were written at exit
    double start = rec.FirstSoundAt();
    ASSERT_GE(start, 0) << r.out;
    EXPECT_NEAR(rec.Peak(0, start, start + 0.19), 0.5, 0.01);
}

TEST(AudioHost, NoDeviceIsQuietAndMuteOpensNone) {
    brio::test::TempDir pkg;
    // ALSA cannot open a device of this name and says so on stderr.
    std::string conf = pkg.Write("alsoft.conf", "[alsa]\ndevice = brio-no-such-device\n");
    auto r = PlayTone(pkg, "ALSOFT_DRIVERS=alsa ALSOFT_CONF=" + conf);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Audio: no sound output ("), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ALSA lib"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("AL lib"), std::string::npos) << r.out;

    std::string wav = pkg.Str() + "/muted.wav";
    std::string wave = pkg.Write("wave.conf", "[wave]\nfile = " + wav + "\n");
    r = PlayTone(pkg, "ALSOFT_DRIVERS=wave ALSOFT_CONF=" + wave, "--mute");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Audio:"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(wav));
}

TEST(AudioHost, TheDemoChimesOnceAtStart) {
    brio::test::TempDir tmp;
    std::string wav = tmp.Str() + "/demo.wav";
    auto r = RunBrio(WaveConfig(tmp, wav), "run " + brio::test::SourceDir() +
                                               "/demo/BrioDemo --frames 45 --data " + tmp.Str());
    ASSERT_EQ(r.status, 0) << r.out;
    if (r.out.find("playing through \"Wave File Writer\"") == std::string::npos)
        GTEST_SKIP() << "OpenAL Soft did not open its wave-file writer:\n" << r.out;
    auto rec = brio::test::ReadSoundFile(wav);
    double start = rec.FirstSoundAt();
    ASSERT_GE(start, 0) << r.out;
    // The 0.36 s chime, at MusicVolume 1, and nothing after it.
    EXPECT_GT(rec.Peak(0, start, start + 0.36), 0.25f);
    EXPECT_LT(rec.Peak(0, start, start + 0.36), 0.41f);
    EXPECT_LT(rec.Peak(0, start + 0.4), 0.001f);
}
