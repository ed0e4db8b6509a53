/*
 * Checks how sounds are started, placed, silenced and cleaned up, first on the engine's objects
 * and then on recorded output. The base fixture builds a world with a main camera, an emitter and
 * a 2.5 s tone, and the tests play that clip through the manager and inspect the source and the
 * node it sits on. The derived fixture puts a wave-writing device under the same world. Its tests
 * must play the clip in real time, then close the audio system to complete the file, and only then
 * measure the recording.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/Asset.h"
#include "engine/Camera.h"
#include "engine/Debug.h"
#include "engine/World.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/OpenALAudioDevice.h"
#include "shell/AudioManager.h"
#include "shell/ShellTypes.h"
#include "support/SoundFiles.h"

using Custom::AudioManager;
using engine::AudioSource;
using engine::Node;
using engine::Vector3;

namespace {

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        Custom::RegisterShellTypes();
        camera = Node::Create("Main Camera");
        camera->tag = "MainCamera";
        // The camera, the emitter and the point used in the table test all lie at different
        // positions, so a source placed at the wrong one fails the position check.
        camera->localPosition = {0, 1, -10};
        camera->AddComponent<engine::Camera>();
        emitter = Node::Create("Emitter");
        emitter->localPosition = {5, 0, 0};
        clip.SetName("tone");
        clip.channels = 1;
        clip.frequency = 44100;
        // The clean-up test counts frames against this length: 150 frames of 1/60 s are 2.5 s.
        clip.data = brio::test::Tone(2.5, 44100, 1, 441);
    }
    void TearDown() override {
        // Audio is closed while the nodes and their sources still exist, and the world is emptied
        // afterwards.
        engine::AudioSystem::Close();
        engine::World::Reset();
    }
    engine::World& W() { return engine::World::Instance(); }
    AudioManager& M() { return *AudioManager::Instance(); }
    // Frames (with real pauses) until `source` has played out or gone, at most 5 s.
    void PlayOut(AudioSource* source) {
        // Running frames can destroy the source, so it is watched through a Ref that then tests
        // false; the raw pointer would dangle.
        engine::Ref<AudioSource> s(source);
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s && s->IsPlaying() && std::chrono::steady_clock::now() < until) {
            // Each frame advances game time by 10 ms and is followed by a real pause of at least
            // 10 ms. Game time therefore does not run ahead of the device, and the node is not
            // removed by the game clock before the sound has really been played.
            W().RunFrame(0.01);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Node* camera = nullptr;
    Node* emitter = nullptr;
    engine::AudioClip clip;
};

}  // namespace

TEST_F(AudioManagerTest, EachOverloadPlacesAndSetsItsSourceAsTheTableSays) {
    enum Place { AtCamera, AtEmitter, AtPoint };
    const Vector3 point{1, 2, 3};
    struct Case {
        const char* form;
        std::function<AudioSource*(AudioManager&, engine::AudioClip*)> play;
        Place place;
        float volume, pitch;
        bool loop;
    } cases[] = {
        {"(clip)", [](AudioManager& m, engine::AudioClip* c) { return m.PlayAudioClip(c); },
         AtCamera, 0.4f, 1, false},
        {"(clip, isLoop)",
         [](AudioManager& m, engine::AudioClip* c) { return m.PlayAudioClip(c, true); }, AtCamera,
         0.4f, 1, true},
        {"(clip, emitter)",
         [this](AudioManager& m, engine::AudioClip* c) { return m.PlayAudioClip(c, emitter); },
         AtEmitter, 0.4f, 1, false},
        {"(clip, emitter, volume)",
         [this](AudioManager& m, engine::AudioClip* c) {
             // The 0.9 is passed on purpose: the row expects 0.4, so this form must not apply it.
             return m.PlayAudioClip(c, emitter, 0.9f);
         },
         AtEmitter, 0.4f, 1, false},
        {"(clip, emitter, volume, pitch)",
         [this](AudioManager& m, engine::AudioClip* c) {
             // The volume is again replaced by 0.4, but the pitch of 1.5 reaches the source.
             return m.PlayAudioClip(c, emitter, 0.9f, 1.5f);
         },
         AtEmitter, 0.4f, 1.5f, false},
        {"(clip, emitter, volume, pitch, isLoop)",
         [this](AudioManager& m, engine::AudioClip* c) {
             return m.PlayAudioClip(c, emitter, 0.9f, 1.5f, true);
         },
         AtEmitter, 0.9f, 1.5f, true},
        {"(clip, position, volume, pitch, isLoop)",
         [point](AudioManager& m, engine::AudioClip* c) {
             return m.PlayAudioClip(c, point, 0.9f, 0.5f, false);
         },
         AtPoint, 0.9f, 0.5f, false},
    };
    // Set to a value that no row passes as an argument, so the result shows where the volume came
    // from.
    M().SetMusicVolume(0.4f);
    for (auto& c : cases) {
        AudioSource* s = c.play(M(), &clip);
        ASSERT_TRUE(s) << c.form;
        Node* n = s->GetNode();
        EXPECT_EQ(n->GetName(), "Audio: tone") << c.form;
        // A null parent stands for a source placed at a point, whose node must be at the root of
        // the scene.
        Node* parent = c.place == AtCamera ? camera : c.place == AtEmitter ? emitter : nullptr;
        EXPECT_EQ(n->GetParent(), parent) << c.form;
        // For a parented node, equal world positions mean that it sits on its parent without an
        // offset.
        EXPECT_EQ(n->GetPosition(), parent ? parent->GetPosition() : point) << c.form;
        EXPECT_FLOAT_EQ(s->GetVolume(), c.volume) << c.form;
        EXPECT_FLOAT_EQ(s->GetPitch(), c.pitch) << c.form;
        EXPECT_EQ(s->GetLoop(), c.loop) << c.form;
        EXPECT_EQ(s->GetClip(), &clip) << c.form;
        EXPECT_TRUE(s->IsPlaying()) << c.form;
        EXPECT_EQ(s->GetSpatialBlend(), 0) << c.form;  // heard as it is, wherever it is
        // Removed at once, so no source of one row is still playing when the next one starts.
        engine::DestroyImmediate(n);
    }

    // (clip, position, volume): the engine's own one-shot, in 3D, returning nothing.
    M().SetAudioEnable(false);  // which it ignores
    // This form gives no source back, so its node has to be found by name.
    M().PlayAudioClip(&clip, point, 0.9f);
    Node* shot = W().FindNode("One shot audio");
    ASSERT_TRUE(shot);
    auto* s = shot->GetComponent<AudioSource>();
    EXPECT_EQ(shot->GetPosition(), point);
    EXPECT_FLOAT_EQ(s->GetVolume(), 0.9f);
    EXPECT_EQ(s->GetSpatialBlend(), 1);
    EXPECT_TRUE(s->IsPlaying());
}

TEST_F(AudioManagerTest, DisabledSoundMakesSilentSourcesAndMusicEnableChangesNothing) {
    M().SetMusicVolume(0.7f);
    // Turning music off must leave the volume of new sources at 0.7, as the next line checks.
    M().SetMusicEnable(false);
    EXPECT_FLOAT_EQ(M().PlayAudioClip(&clip, emitter)->GetVolume(), 0.7f);
    M().SetAudioEnable(false);
    // With sound disabled, callers still get a playing source they can hold and stop. Its volume
    // is 0 even in the two forms that pass a volume of 1.
    for (AudioSource* s : {M().PlayAudioClip(&clip), M().PlayAudioClip(&clip, emitter, 1, 1, true),
                           M().PlayAudioClip(&clip, Vector3{}, 1, 1, false)}) {
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetVolume(), 0);
        EXPECT_TRUE(s->IsPlaying());
    }
}

TEST_F(AudioManagerTest, NonLoopingNodesGoAfterTheClipLengthAndLoopingOnesOnStop) {
    AudioSource* once = M().PlayAudioClip(&clip, emitter);
    AudioSource* looping = M().PlayAudioClip(&clip, true);
    engine::Ref<Node> onceNode(once->GetNode());
    // 149 frames are about 2.483 s, so the node must still be there; the next single frame reaches
    // 2.5 s and removes it.
    W().RunFrames(149, 1.0 / 60);  // just short of 2.5 s of game time
    EXPECT_TRUE(onceNode);
    W().RunFrames(1, 1.0 / 60);
    EXPECT_FALSE(onceNode);
    EXPECT_EQ(emitter->GetChildCount(), 0u);

    // By now 350 frames, about 5.8 s, have passed, more than twice the clip length, and the
    // looping source must still play.
    W().RunFrames(200, 1.0 / 60);
    ASSERT_TRUE(looping->IsPlaying());
    engine::Ref<Node> loopNode(looping->GetNode());
    // The stop takes effect at once on the source, which can still be read on the following lines;
    // its node is gone after one more frame.
    M().StopAudioClip(looping);
    EXPECT_FALSE(looping->IsPlaying());
    EXPECT_EQ(looping->GetClip(), nullptr);
    W().RunFrames(1);
    EXPECT_FALSE(loopNode);
    EXPECT_EQ(engine::AudioSystem::VoiceCount(), 0u);

    // Stopping none, or a source already gone, does nothing.
    engine::LogCapture log;
    M().StopAudioClip(nullptr);
    engine::Ref<AudioSource> gone(M().PlayAudioClip(&clip, emitter));
    // The source's node is a child of the emitter and is destroyed with it, which leaves the
    // reference empty.
    engine::DestroyImmediate(emitter);
    EXPECT_FALSE(gone);
    M().StopAudioClip(gone.Get());
    EXPECT_EQ(log.Entries().size(), 0u) << log.Dump();
}

TEST_F(AudioManagerTest, NoClipIsAnErrorAndNoCameraPlaysWithoutAnEmitter) {
    engine::LogCapture log;
    EXPECT_EQ(M().PlayAudioClip(nullptr), nullptr);
    EXPECT_EQ(M().PlayAudioClip(nullptr, emitter, 1, 1, true), nullptr);
    EXPECT_EQ(log.Count("AudioManager.PlayAudioClip: the clip is none", engine::LogLevel::Error),
              2u);
    engine::DestroyImmediate(camera);
    // Three plays without a camera all work, at the root of the scene, yet the warning is logged
    // once and not per call.
    for (int i = 0; i < 3; ++i) {
        AudioSource* s = M().PlayAudioClip(&clip);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->GetNode()->GetParent(), nullptr);
        EXPECT_TRUE(s->IsPlaying());
    }
    EXPECT_EQ(log.Count("no main camera", engine::LogLevel::Warning), 1u) << log.Dump();
}

// What reaches the speakers, recorded by OpenAL Soft's wave-file writer.
class AudioManagerWaveTest : public AudioManagerTest {
protected:
    void SetUp() override {
        // The base set-up comes first because it resets the world and makes the clip that is
        // changed below.
        AudioManagerTest::SetUp();
        auto device = wave.Open();
        // A skip in SetUp also skips the test body, so a machine without the wave writer reports
        // no failure.
        if (!device) GTEST_SKIP() << "OpenAL Soft cannot open its wave-file writer: " << wave.error;
        engine::AudioSystem::SetDevice(std::move(device));
        // Playback here takes real time, so the clip is cut to 0.2 s. The amplitude of 0.5 is what
        // the expected peak is worked out from.
        clip.data = brio::test::Tone(0.2, 44100, 1, 441, 0.5);
    }
    brio::test::Recording Record() {
        engine::AudioSystem::Close();  // completes the file
        return brio::test::ReadSoundFile(wave.file);
    }
    brio::test::WaveOutput wave;
};

TEST_F(AudioManagerWaveTest, PlaysTheClipAtMusicVolume) {
    M().SetMusicVolume(0.6f);
    PlayOut(M().PlayAudioClip(&clip));
    auto rec = Record();
    ASSERT_EQ(rec.frequency, 44100);
    double start = rec.FirstSoundAt();
    // A silent recording gives -1, which would make the time windows below meaningless.
    ASSERT_GE(start, 0) << "nothing was played";
    // A 0.5 tone at 0.6 peaks at 0.3 in both speakers, for the clip's 0.2 s.
    for (int ch = 0; ch < 2; ++ch) EXPECT_NEAR(rec.Peak(ch, start, start + 0.19), 0.3, 0.01);
    // 0.02 s after the clip's end there must be silence, which rules out a loop or a second play.
    EXPECT_LT(rec.Peak(0, start + 0.22), 0.001);
}

TEST_F(AudioManagerWaveTest, DisabledSoundPlaysNothing) {
    M().SetAudioEnable(false);
    AudioSource* s = M().PlayAudioClip(&clip, emitter, 1, 1, false);
    ASSERT_TRUE(s && s->IsPlaying());
    PlayOut(s);
    auto rec = Record();
    // An empty recording would pass the silence check below, so the device must first be shown to
    // have run.
    ASSERT_GT(rec.samples.size(), 44100u / 10) << "the device recorded for less than the clip";
    EXPECT_EQ(rec.FirstSoundAt(0.0001f), -1);
}
