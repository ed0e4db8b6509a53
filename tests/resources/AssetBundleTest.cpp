// Bundle files and the manifest as the loader reads them: every asset kind,
// ownership and unloading, and what hostile or broken files give.
#include "resources/AssetBundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ResourcesFixture.h"
#include "engine/Debug.h"
#include "engine/Settings.h"
#include "engine/Template.h"
#include "resources/MemoryZip.h"

namespace brio::test {
namespace {

using Custom::AssetBundle;
using Custom::AssetBundleError;
using Custom::AssetBundleManifest;
using Custom::AssetKind;
using Custom::BundleIndex;
using Custom::MemoryZip;
using Custom::ZipEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The argument is the inside of the assets array, with commas between entries but no brackets, and
// goes in unescaped. An empty string gives a well-formed index with no assets.
std::string IndexWith(const std::string& assets) {
    return R"({"format": 1, "name": "t.bundle", "kind": "assets", "assets": [)" + assets + "]}";
}

// Unlike BundleBuilder::Pack, this adds no index: a test passes bundle.json itself. That makes
// room for archives without an index, or with one whose files are not there.
std::string Zip(std::vector<ZipEntry> entries) {
    return MemoryZip::Write(entries);
}

TEST(AssetBundleTest, LoadsEveryAssetKindOnceAndKeepsOwningIt) {
    Custom::CollectedBundle b;
    // The sprite names its texture in lower case, so the reference must be resolved without regard
    // to case. Its rect just fits the 4x2 image: 2 + 2 = 4 and 0 + 2 = 2. Glow stands twice, which
    // is accepted because the kinds differ.
    b.index = BundleIndex::Parse(IndexWith(R"(
        {"name": "Panel", "type": "Template", "file": "ui/Panel.json"},
        {"name": "Icons", "type": "Texture", "file": "Icons.png"},
        {"name": "Ok", "type": "Sprite", "texture": "icons", "rect": [2, 0, 2, 2], "border": [1, 0, 0, 1]},
        {"name": "Notes", "type": "TextAsset", "file": "notes.txt"},
        {"name": "Click", "type": "AudioClip", "file": "click.wav"},
        {"name": "Glow", "type": "Material", "file": "Glow.mat"},
        {"name": "Glow", "type": "Shader", "file": "Glow.shader", "shaderName": "Custom/Glow"})"),
                                 "test");
    b.files = {{"ui/Panel.json", Node("Panel")},
               {"Icons.png", Png(4, 2)},
               {"notes.txt", "hello"},
               {"click.wav", "RIFF...."},
               {"Glow.mat", R"({"shader": "Custom/Glow"})"},
               {"Glow.shader", "Shader \"Custom/Glow\" {}"}};
    std::string decoded;
    // The decoder is a static hook shared by the bundles, so the engine's own is kept for the
    // second half of the test, which needs it back.
    auto engineDecoder = AssetBundle::DecodeAudioClip;
    // 800 samples in one channel at 8000 Hz last 800 / 8000 = 0.1 s, the length checked below. The
    // bytes are copied out to show that the decoder gets the file's content unchanged.
    AssetBundle::DecodeAudioClip = [&](engine::AudioClip& clip, std::string_view bytes) {
        decoded = bytes;
        clip.channels = 1;
        clip.frequency = 8000;
        clip.data.assign(800, 0);
    };
    // The name given here wins over t.bundle from the index, and log messages and texture paths
    // carry it.
    auto bundle = AssetBundle::LoadFromMemory(Custom::BundleBuilder::Pack(b), "ui/t.bundle");
    EXPECT_EQ(bundle->GetName(), "ui/t.bundle");
    EXPECT_FALSE(bundle->isStreamedSceneAssetBundle());

    auto* tmpl = dynamic_cast<engine::Template*>(bundle->LoadAsset("panel"));
    ASSERT_TRUE(tmpl);
    EXPECT_EQ(bundle->LoadAsset("PANEL"), tmpl) << "loaded once, found without regard to case";
    EXPECT_EQ(bundle->LoadAsset("ui/Panel.json"), tmpl) << "the file name finds it too";
    auto* tex = dynamic_cast<engine::Texture*>(bundle->LoadAsset("Icons"));
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width, 4);
    EXPECT_EQ(tex->path, "ui/t.bundle:Icons");
    // The sprite points to the texture object that LoadAsset gave before, so the image exists
    // once, however it is reached.
    auto* sprite = dynamic_cast<engine::Sprite*>(bundle->LoadAsset("Ok"));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture.Get(), tex);
    EXPECT_EQ(sprite->rect.x, 2);
    EXPECT_EQ(sprite->border.x, 1);
    EXPECT_EQ(dynamic_cast<engine::TextAsset*>(bundle->LoadAsset("Notes"))->text(), "hello");
    auto* clip = dynamic_cast<engine::AudioClip*>(bundle->LoadAsset("Click"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(decoded, "RIFF....");
    EXPECT_FLOAT_EQ(clip->length(), 0.1f);
    // Two kinds of one name: the first by default, either by kind.
    EXPECT_TRUE(dynamic_cast<engine::Material*>(bundle->LoadAsset("Glow")));
    EXPECT_EQ(
        dynamic_cast<engine::Material*>(bundle->LoadAsset("Glow", AssetKind::Material))->shaderName,
        "Custom/Glow");
    // The shader's name comes from shaderName in the index, not from the asset name Glow under
    // which it is looked up. Without the kind, Glow would give the material, which comes first.
    EXPECT_EQ(bundle->LoadAsset("Glow", AssetKind::Shader)->GetName(), "Custom/Glow");
    EXPECT_EQ(bundle->LoadAllAssets().size(), 7u);
    EXPECT_EQ(bundle->LoadAllAssets(AssetKind::Sprite).size(), 1u);

    engine::LogCapture log;
    EXPECT_EQ(bundle->LoadAsset("Missing"), nullptr);
    EXPECT_TRUE(
        log.Contains("bundle 'ui/t.bundle' has no asset 'Missing'", engine::LogLevel::Error));

    // With the engine's decoder, a file that is no sound is a silent clip, named in the log.
    AssetBundle::DecodeAudioClip = engineDecoder;
    // A second bundle is needed, because the first one keeps the Click clip it already decoded
    // with the test's decoder.
    auto again = AssetBundle::LoadFromMemory(Custom::BundleBuilder::Pack(b), "ui/t.bundle");
    auto* broken = dynamic_cast<engine::AudioClip*>(again->LoadAsset("Click"));
    ASSERT_TRUE(broken);
    // Bad audio still gives an object, with failed set and no samples, whereas a bad sprite or
    // template gives null.
    EXPECT_TRUE(broken->failed);
    EXPECT_EQ(broken->samples(), 0);
    EXPECT_TRUE(
        log.Contains("clip 'Click' of 'ui/t.bundle' cannot be decoded", engine::LogLevel::Error));
}

TEST(AssetBundleTest, UnloadingEmptiesEveryHandleAndSaysWhichBundleTookIt) {
    auto bytes = BundleBytes("common/atlas.bundle", {{"Icons", AssetKind::Texture, Png(2, 2)},
                                                     {"Readme", AssetKind::TextAsset, "x"}});
    auto bundle = AssetBundle::LoadFromMemory(bytes, "common/atlas.bundle");
    // Ref follows the life of its object: it tests false once the object is gone, where a raw
    // pointer would dangle.
    engine::Ref<engine::Texture> icons(dynamic_cast<engine::Texture*>(bundle->LoadAsset("Icons")));
    ASSERT_TRUE(icons);
    bundle->Unload(true);
    EXPECT_FALSE(icons);
    // The life block outlasts the texture, so the reason for its end can still be read through the
    // empty handle.
    EXPECT_THAT(icons.LifeBlock()->epitaph,
                HasSubstr("asset 'Icons' of bundle 'common/atlas.bundle' was unloaded"));
    EXPECT_TRUE(bundle->IsUnloaded());
    engine::LogCapture log;
    // The bundle object itself stays valid after Unload: a later LoadAsset gives null and logs the
    // cause instead of loading again.
    EXPECT_EQ(bundle->LoadAsset("Icons"), nullptr);
    EXPECT_TRUE(log.Contains("has been unloaded"));

    // Without the loaded objects, what was taken stays usable.
    auto other = AssetBundle::LoadFromMemory(bytes, "b.bundle");
    engine::Ref<engine::Object> readme(other->LoadAsset("Readme"));
    // With false the bundle lets go of Readme without destroying it. Destroying the bundle object
    // next shows that the asset does not depend on it.
    other->Unload(false);
    other.reset();
    EXPECT_TRUE(readme);
}

TEST(AssetBundleTest, StreamedSceneBundlesHoldScenesOnly) {
    Custom::CollectedBundle b;
    b.index.name = "levels.bundle";
    b.index.kind = "scenes";
    b.index.scenes = {{"Level1", "Levels/Level1.scene.json"}};
    b.files["Levels/Level1.scene.json"] = R"({"nodes": []})";
    auto bundle = AssetBundle::LoadFromMemory(Custom::BundleBuilder::Pack(b));
    EXPECT_TRUE(bundle->isStreamedSceneAssetBundle());
    EXPECT_THAT(bundle->GetAllScenePaths(), ElementsAre("Levels/Level1.scene.json"));
    // Scenes are looked up by name, without regard to case, while GetAllScenePaths lists their
    // file paths. An unknown name gives a result that tests false.
    EXPECT_EQ(bundle->GetSceneText("level1"), R"({"nodes": []})");
    EXPECT_FALSE(bundle->GetSceneText("Level2"));
}

TEST(AssetBundleTest, BrokenAndHostileFilesAreRefusedWithTheReason) {
    std::string noise;
    // A linear congruential generator with unsigned wraparound gives the same bytes in every run;
    // the first state is 1103527590, whose top byte is 0x41. Such noise hardly shrinks when
    // deflated, so the entry stays long enough for the changed byte to fall inside its data.
    for (uint32_t x = 1; noise.size() < 3000;)
        noise += static_cast<char>((x = x * 1103515245 + 12345) >> 24);
    const std::string good = BundleBytes("t.bundle", {{"A", AssetKind::TextAsset, noise}});
    std::string flipped = good;
    // A byte inside the deflated entry: its checksum no longer holds.
    flipped[good.find("assets/A.data") + 20] ^= 0x55;
    std::string deep = IndexWith("");
    deep.insert(deep.size() - 1, std::string(200, '[') + std::string(200, ']'));
    // The cases go from the outside in: the archive, the index, then its entries. They are refused
    // at load, before an asset is asked for. In the last one x and X clash because names ignore
    // case, and the message names the second.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", "", "not a readable bundle file"},
        {"not a ZIP", "hello, world", "not a readable bundle file"},
        {"truncated", good.substr(0, good.size() / 2), "not a readable bundle file"},
        {"damaged entry", flipped, "not a readable bundle file"},
        {"no index", Zip({{"assets/a.txt", false, "x"}}), "no bundle.json"},
        {"index not JSON", Zip({{"bundle.json", false, "{"}}), "not valid JSON"},
        {"index nests deeply", Zip({{"bundle.json", false, deep}}), "nests deeper"},
        {"unknown format", Zip({{"bundle.json", false, R"({"format": 9})"}}),
         "unknown index format"},
        {"entry leaves the archive",
         Zip({{"bundle.json", false,
               IndexWith(R"({"name": "x", "type": "TextAsset", "file": "../../etc/passwd"})")}}),
         "outside the bundle"},
        {"entry not in the archive",
         Zip({{"bundle.json", false,
               IndexWith(R"({"name": "x", "type": "TextAsset", "file": "x.txt"})")}}),
         "points to assets/x.txt, which is not in the archive"},
        {"unknown type",
         Zip({{"bundle.json", false, IndexWith(R"({"name": "x", "type": "Mesh", "file": "x"})")},
              {"assets/x", false, ""}}),
         "unknown type \"Mesh\""},
        {"sprite of nothing",
         Zip({{"bundle.json", false,
               IndexWith(
                   R"({"name": "s", "type": "Sprite", "texture": "t", "rect": [0, 0, 1, 1]})")}}),
         "does not hold"},
        {"two of a kind",
         Zip({{"bundle.json", false,
               IndexWith(
                   R"({"name": "x", "type": "TextAsset", "file": "a"}, {"name": "X", "type": "TextAsset", "file": "a"})")},
              {"assets/a", false, ""}}),
         "two TextAsset assets named 'X'"},
    };
    for (auto& c : cases) {
        try {
            // The load must throw; reaching the next line is the failure. An exception of another
            // type passes the handler and fails the test as well.
            AssetBundle::LoadFromMemory(c.bytes, "t.bundle");
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const AssetBundleError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
            EXPECT_THAT(e.what(), HasSubstr("t.bundle")) << c.what;
        }
    }
    // Past the size limit nothing is unpacked.
    engine::Settings::Instance().Set("AssetBundle.MaxFileBytes", "100");
    EXPECT_THROW(AssetBundle::LoadFromMemory(good, "t.bundle"), AssetBundleError);
    // Settings are shared, so the limit must go before the bundle below is loaded.
    engine::Settings::Instance().Remove("AssetBundle.MaxFileBytes");

    // Faults found when an asset is decoded give none and an error, and the rest still loads.
    Custom::CollectedBundle b;
    // Loading accepts these entries, as their names fit together. The image size is known after
    // decoding, so the sprite's width of 9 against 2 shows up when Wide is asked for, and likewise
    // that bad.json holds an array instead of a template.
    b.index = BundleIndex::Parse(IndexWith(R"(
        {"name": "Icons", "type": "Texture", "file": "i.png"},
        {"name": "Wide", "type": "Sprite", "texture": "Icons", "rect": [0, 0, 9, 1]},
        {"name": "Bad", "type": "Template", "file": "bad.json"},
        {"name": "Fine", "type": "TextAsset", "file": "f.txt"})"),
                                 "t");
    b.files = {{"i.png", Png(2, 2)}, {"bad.json", "[1, 2]"}, {"f.txt", "ok"}};
    auto bundle = AssetBundle::LoadFromMemory(Custom::BundleBuilder::Pack(b), "t.bundle");
    engine::LogCapture log;
    EXPECT_EQ(bundle->LoadAsset("Wide"), nullptr);
    EXPECT_TRUE(log.Contains("leaves the 2x2 texture 'Icons'", engine::LogLevel::Error))
        << log.Dump();
    EXPECT_EQ(bundle->LoadAsset("Bad"), nullptr);
    EXPECT_TRUE(log.Contains("t.bundle:bad.json", engine::LogLevel::Error)) << log.Dump();
    // Four entries less the two failures: LoadAllAssets leaves out what did not load rather than
    // putting in null.
    EXPECT_EQ(bundle->LoadAllAssets().size(), 2u);
}

TEST(AssetBundleTest, TheManifestListsDependenciesDepthFirstAndBreaksCycles) {
    std::vector<std::string> problems;
    // Cycles, self-references and unlisted names go to problems, and the manifest is still
    // returned; a wrong shape, as in the last check, throws.
    auto m = AssetBundleManifest::Parse(R"({"format": 1, "bundles": {
        "a.bundle": {"dependencies": ["b.bundle", "d.bundle"]},
        "b.bundle": {"dependencies": ["c.bundle"]},
        "c.bundle": {"dependencies": []},
        "d.bundle": {"dependencies": ["c.bundle", "gone.bundle"]},
        "x.bundle": {"dependencies": ["y.bundle", "x.bundle"]},
        "y.bundle": {"dependencies": ["x.bundle"]}}})",
                                        "manifest", &problems);
    // The walk goes b, c, then d, whose c is already listed and skipped, then gone, which stays in
    // the list although no entry describes it. A name comes once, at the place where the walk
    // first meets it.
    EXPECT_THAT(m->GetAllDependencies("a.bundle"),
                ElementsAre("b.bundle", "c.bundle", "d.bundle", "gone.bundle"));
    EXPECT_THAT(m->GetDirectDependencies("a.bundle"), ElementsAre("b.bundle", "d.bundle"));
    EXPECT_TRUE(m->GetAllDependencies("nothing.bundle").empty());
    // The cycle x -> y -> x is cut where it closes; both lists stay finite.
    EXPECT_THAT(m->GetAllDependencies("x.bundle"), ElementsAre("y.bundle"));
    // The edge y -> x closes the cycle and is dropped, so y has nothing left, while x keeps y.
    EXPECT_TRUE(m->GetAllDependencies("y.bundle").empty());
    std::string all;
    for (auto& p : problems) all += p + "\n";
    EXPECT_THAT(all, HasSubstr("dependency cycle x.bundle -> y.bundle -> x.bundle"));
    EXPECT_THAT(all, HasSubstr("x.bundle' depends on itself"));
    EXPECT_THAT(all, HasSubstr("'gone.bundle', which the manifest does not list"));

    // Written and read back, it is the same.
    auto again = AssetBundleManifest::Parse(m->ToJson(), "again");
    EXPECT_EQ(again->ToJson(), m->ToJson());
    EXPECT_THROW(AssetBundleManifest::Parse(R"({"format": 1, "bundles": []})", "m"),
                 AssetBundleError);
}

}  // namespace
}  // namespace brio::test
