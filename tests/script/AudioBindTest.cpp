// Sound as the scripts use it: clips, sources, the camera and AudioManager.
#include <gtest/gtest.h>
#include <sndfile.h>

#include "engine/Debug.h"
#include "engine/Resources.h"
#include "engine/World.h"
#include "engine/audio/AudioSystem.h"
#include "script/ScriptTypes.h"
#include "support/SoundFiles.h"
#include "support/TempDir.h"
#include "tests/script/LuaTestState.h"

namespace {

class AudioBind : public ::testing::Test {
protected:
    void SetUp() override {
        engine::World::Reset();
        brio::RegisterScriptTypes();
        dir.Write("Resources/Tone.wav",
                  brio::test::EncodeSound(brio::test::Tone(0.5, 22050, 1, 440), 1, 22050,
                                          SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        engine::Resources::SetRoot((dir.Path() / "Resources").string());
        lua = std::make_unique<brio::test::LuaTestState>();
        lua->Ok(R"lua(
            clip = Resources.LoadAudioClip("Tone")
            local cam = Node.New("Main Camera")
            cam.tag = "MainCamera"
            cam:AddComponent(Camera)
            emitter = Node.New("Emitter")
            emitter.localPosition = Vector3.New(5, 0, 0)
            manager = Custom.AudioManager.Instance
            manager.MusicVolume = 0.4
        )lua");
    }
    void TearDown() override {
        lua.reset();
        engine::AudioSystem::Close();
        engine::World::Reset();
    }
    brio::test::TempDir dir;
    std::unique_ptr<brio::test::LuaTestState> lua;
};

}  // namespace

TEST_F(AudioBind, EveryPlayAudioClipFormIsReachedFromLua) {
    EXPECT_EQ(lua->Eval("clip.length").AsFloat(), 0.5);
    EXPECT_EQ(lua->Eval("Camera.main.node.name").AsString(), "Main Camera");
    lua->Ok(R"lua(
        local point = Vector3.New(1, 2, 3)
        -- form, parent's name (false: none), volume, pitch, loop
        local cases = {
            {function() return manager:PlayAudioClip(clip) end, "Main Camera", 0.4, 1, false},
            {function() return manager:PlayAudioClip(clip, true) end, "Main Camera", 0.4, 1, true},
            {function() return manager:PlayAudioClip(clip, emitter) end, "Emitter", 0.4, 1, false},
            {function() return manager:PlayAudioClip(clip, emitter, 0.9) end, "Emitter", 0.4, 1, false},
            {function() return manager:PlayAudioClip(clip, emitter, 0.9, 1.5) end, "Emitter", 0.4, 1.5, false},
            {function() return manager:PlayAudioClip(clip, emitter, 0.9, 1.5, true) end, "Emitter", 0.9, 1.5, true},
            {function() return manager:PlayAudioClip(clip, point, 0.9, 0.5, false) end, false, 0.9, 0.5, false},
            {function() return manager:PlayAudioClip(clip, {x = 1, y = 2, z = 3}, 0.9, 0.5, true) end, false, 0.9, 0.5, true},
            -- a trailing nil is no argument: the camera form
            {function() return manager:PlayAudioClip(clip, nil) end, "Main Camera", 0.4, 1, false},
            -- an emitter that is not there: played without one
            {function() return manager:PlayAudioClip(clip, nil, 0.9) end, false, 0.4, 1, false},
        }
        for i, c in ipairs(cases) do
            local s = c[1]()
            local parent = s.node.parent
            assert((parent and parent.name or false) == c[2], "case " .. i .. ": parent")
            assert(math.abs(s.volume - c[3]) < 1e-6, "case " .. i .. ": volume " .. s.volume)
            assert(math.abs(s.pitch - c[4]) < 1e-6, "case " .. i .. ": pitch " .. s.pitch)
            assert(s.loop == c[5], "case " .. i .. ": loop")
            assert(s.isPlaying and s.clip == clip and s.node.name == "Audio: Tone", "case " .. i)
            Object.DestroyImmediate(s.node)
        end
        -- The engine's own one-shot returns nothing.
        assert(manager:PlayAudioClip(clip, point, 0.9) == nil)
        local shot = SceneManager.FindNode("One shot audio")
        assert(shot and shot:GetComponent(AudioSource).spatialBlend == 1)
    )lua");
}

TEST_F(AudioBind, BadArgumentsAreRefusedOrClampedAndNothingBreaks) {
    engine::LogCapture log;
    lua->Ok(R"lua(
        assert(manager:PlayAudioClip(nil) == nil)
        assert(manager:PlayAudioClip(nil, emitter, 1, 1, true) == nil)
        local s = manager:PlayAudioClip(clip, emitter, 1e9, -3, true)
        assert(s.volume == 1 and s.pitch == 0 and s.isPlaying)
        s.volume = -1
        s.pitch = 1e9
        assert(s.volume == 0 and s.pitch == 3)
        manager:StopAudioClip(nil)
        manager:StopAudioClip(s)
        assert(not s.isPlaying and s.clip == nil)
        Object.DestroyImmediate(s.node)
        manager:StopAudioClip(s)  -- gone: nothing happens
        assert(IsNull(s))
        local ok, err = pcall(function() return manager:PlayAudioClip(clip, "emitter") end)
        assert(not ok and err:find("no overload takes %(AudioClip, string%)"), err)
        assert(AudioClip.Load("../outside.wav") == nil)
        assert(AudioClip.Load("Missing.ogg").loadState == AudioDataLoadState.Failed)
        assert(Resources.LoadAudioClip("Missing").loadState == AudioDataLoadState.Failed)
        local source = Node.New("plain"):AddComponent(AudioSource)
        source:PlayOneShot(nil)
        AudioSource.PlayClipAtPoint(nil, Vector3.New(0, 0, 0))
    )lua");
    EXPECT_EQ(log.Count("AudioManager.PlayAudioClip: the clip is none", engine::LogLevel::Error),
              2u);
    EXPECT_EQ(log.Count("would play backwards", engine::LogLevel::Warning), 1u);
    EXPECT_TRUE(log.Contains("AudioSource.PlayOneShot: the clip is none", engine::LogLevel::Error));
    EXPECT_TRUE(
        log.Contains("AudioClip.Load: \"../outside.wav\" is not a path inside the package"));
}

TEST_F(AudioBind, SourcesPlayPauseAndSeekFromLua) {
    lua->Ok(R"lua(
        source = Node.New("speaker"):AddComponent(AudioSource)
        source.clip = clip
        source.loop = true
        source:Play()
        source:PlayOneShot(clip, 0.5)
    )lua");
    engine::World::Instance().RunFrames(3, 0.1);
    lua->Ok(R"lua(
        assert(math.abs(source.time - 0.3) < 1e-6, source.time)
        source:Pause()
        assert(not source.isPlaying)
        source:UnPause()
        source.time = 0.1
        assert(math.abs(source.time - 0.1) < 1e-6 and source.isPlaying)
        source:Stop()
        assert(not source.isPlaying and source.time == 0)
    )lua");
    EXPECT_EQ(engine::AudioSystem::VoiceCount(), 0u);
}
