// Building bundles from a source tree and its map: what goes where, the
// dependencies found in templates, reproducible output, and clear errors.
#include "resources/BundleBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "ResourcesFixture.h"
#include "resources/AssetBundle.h"
#include "storage/MD5Tool.h"

namespace brio::test {
namespace {

using Custom::AssetBundle;
using Custom::AssetBundleManifest;
using Custom::AssetKind;
using Custom::BundleBuilder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

// A template with one asset field in the form the builder searches for: an object with bundle and
// asset. The names go in unescaped.
std::string Ref(const std::string& bundle, const std::string& asset) {
    return R"({"name": "P", "components": [{"type": "X", "fields": {"icon": {"bundle": ")" +
           bundle + R"(", "asset": ")" + asset + R"("}}}]})";
}

// The map shows four ways to make bundles: one per file of a folder (each), a whole folder, listed
// files with dependencies set by hand, and a folder of scenes. Names may be in mixed case and
// without .bundle, since the builder normalises them.
void WriteSources(const TempDir& src) {
    src.Write("src/BundleMap.json", R"({"bundles": [
        {"folder": "UI", "each": true},
        {"name": "Common/Atlas", "folder": "Common"},
        {"name": "sounds", "files": ["Audio/click.wav"], "dependencies": ["common/atlas"]},
        {"name": "levels", "folder": "Levels", "scenes": true}]})");
    src.Write("src/UI/PanelMain.json", Ref("Common/Atlas", "Ok"));
    src.Write("src/UI/Sub/PanelShop.json", Node("PanelShop"));
    // Lies in a mapped folder but goes into no bundle, and the note on unmapped files does not
    // count it either.
    src.Write("src/UI/PanelShop.json.meta", "ignored");
    src.Write("src/Common/Icons.png", Png(8, 4));
    // Belongs to Icons.png by its name. The rects split the 8x4 image into halves; the second ends
    // at 4 + 4 = 8, exactly at the edge.
    src.Write(
        "src/Common/Icons.sprites.json",
        R"({"sprites": [{"name": "Ok", "rect": [0, 0, 4, 4]}, {"name": "No", "rect": [4, 0, 4, 4]}]})");
    src.Write("src/Common/Glow.shader", "Shader \"Custom/Glow\" { }");
    src.Write("src/Audio/click.wav", "RIFF");
    src.Write("src/Audio/unused.txt", "not mapped");
    src.Write("src/Levels/Level1.scene.json", R"({"nodes": []})");
}

TEST(BundleBuilderTest, BuildsTheMappedBundlesAndTheirManifestReproducibly) {
    TempDir dir;
    WriteSources(dir);
    auto result = BundleBuilder::Build(dir.Str() + "/src", dir.Str() + "/out", "Linux");
    ASSERT_TRUE(result.ok()) << result.errors.front();
    // Paths are relative to the output folder and sorted by byte, which puts the manifest
    // Linux/Linux before the lower-case names.
    EXPECT_THAT(result.written,
                ElementsAre("Linux/Linux", "Linux/common/atlas.bundle", "Linux/levels.bundle",
                            "Linux/sounds.bundle", "Linux/ui/panelmain.bundle",
                            "Linux/ui/sub/panelshop.bundle"));
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_THAT(result.notes[0], HasSubstr("1 source file in no bundle (first: Audio/unused.txt)"));

    // The manifest is itself packed in a bundle, named after the platform and without .bundle. It
    // does not appear in its own list below.
    auto manifestBundle = AssetBundle::LoadFromFile(dir.Str() + "/out/Linux/Linux");
    auto* manifest = dynamic_cast<AssetBundleManifest*>(
        manifestBundle->LoadAsset(AssetBundle::kManifestAssetName));
    ASSERT_TRUE(manifest);
    EXPECT_THAT(manifest->GetAllAssetBundles(),
                ElementsAre("common/atlas.bundle", "levels.bundle", "sounds.bundle",
                            "ui/panelmain.bundle", "ui/sub/panelshop.bundle"));
    // Found in the template's asset field, and listed by the map.
    EXPECT_THAT(manifest->GetDirectDependencies("ui/panelmain.bundle"),
                ElementsAre("common/atlas.bundle"));
    EXPECT_THAT(manifest->GetDirectDependencies("sounds.bundle"),
                ElementsAre("common/atlas.bundle"));
    // The hash is the MD5 of the finished file, so it can be taken only after the bundle is
    // packed.
    EXPECT_EQ(manifest->GetAssetBundleHash("levels.bundle"),
              Custom::MD5Tool::Get(dir.Read("out/Linux/levels.bundle")));

    auto atlas = AssetBundle::LoadFromFile(dir.Str() + "/out/Linux/common/atlas.bundle");
    // Files come in name order, Glow before Icons, and the sprites follow in the order of the
    // .sprites.json file, so Ok precedes No.
    EXPECT_THAT(atlas->GetAllAssetNames(), ElementsAre("Glow", "Icons", "Ok", "No"));
    EXPECT_EQ(atlas->LoadAsset("Glow")->GetName(), "Custom/Glow");
    auto* ok = dynamic_cast<engine::Sprite*>(atlas->LoadAsset("Ok"));
    ASSERT_TRUE(ok);
    // A sprite refers to the whole image, 8 wide, and not to a cut-out of its own width of 4.
    EXPECT_EQ(ok->texture->width, 8);
    auto levels = AssetBundle::LoadFromFile(dir.Str() + "/out/Linux/levels.bundle");
    EXPECT_TRUE(levels->isStreamedSceneAssetBundle());

    // The same sources give the same bytes.
    auto again = BundleBuilder::Build(dir.Str() + "/src", dir.Str() + "/again", "Linux");
    ASSERT_TRUE(again.ok());
    // The written list includes the manifest, so its hashes are compared too. Anything that varies
    // between runs, such as a time in the archive, would break this.
    for (auto& f : result.written) EXPECT_EQ(dir.Read("out/" + f), dir.Read("again/" + f)) << f;
}

TEST(BundleBuilderTest, MapAndSourceFaultsNameTheFileAndWriteNothing) {
    // Paths in files are relative to the source tree. The sprite case fails because 1 + 2 = 3
    // passes the edge of the 2x2 image. In the cycle case the map lists no dependencies: both
    // directions come from asset fields in the templates.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;
    } cases[] = {
        {"no map", {{"a.txt", "x"}}, "no bundle map here"},
        {"unknown key",
         {{"BundleMap.json", R"({"bundles": [{"name": "a", "folders": "x"}]})"}},
         "unknown key \"folders\""},
        {"two bundles claim a file",
         {{"BundleMap.json",
           R"({"bundles": [{"name": "a", "folder": "X"}, {"name": "b", "files": ["X/a.txt"]}]})"},
          {"X/a.txt", "x"}},
         "X/a.txt is in two bundles"},
        {"missing folder",
         {{"BundleMap.json", R"({"bundles": [{"name": "a", "folder": "Nope"}]})"}},
         "no folder Nope"},
        {"outside the tree",
         {{"BundleMap.json", R"({"bundles": [{"name": "a", "files": ["../x"]}]})"}},
         "outside the source tree"},
        {"unknown bundle named",
         {{"BundleMap.json", R"({"bundles": [{"name": "a", "folder": "A"}]})"},
          {"A/P.json", Ref("nowhere", "x")}},
         "names the bundle nowhere.bundle, which BundleMap.json does not make"},
        {"not an image",
         {{"BundleMap.json", R"({"bundles": [{"name": "a", "folder": "A"}]})"},
          {"A/i.png", "text"}},
         "a.bundle: A/i.png: not a readable image"},
        {"sprite outside its image",
         {{"BundleMap.json", R"({"bundles": [{"name": "a", "folder": "A"}]})"},
          {"A/i.png", Png(2, 2)},
          {"A/i.sprites.json", R"({"sprites": [{"name": "s", "rect": [1, 1, 2, 2]}]})"}},
         "sprite 's' leaves the 2x2 image"},
        {"dependency cycle",
         {{"BundleMap.json",
           R"({"bundles": [{"name": "a", "folder": "A"}, {"name": "b", "folder": "B"}]})"},
          {"A/P.json", Ref("b", "Q")},
          {"B/Q.json", Ref("a", "P")}},
         "dependency cycle a.bundle -> b.bundle -> a.bundle"},
    };
    for (auto& c : cases) {
        TempDir dir;
        for (auto& [path, text] : c.files) dir.Write("src/" + path, text);
        fs::create_directories(dir.Path() / "src");
        auto result = BundleBuilder::Build(dir.Str() + "/src", dir.Str() + "/out", "Linux");
        // An ASSERT, since front() on an empty error list would be undefined behaviour.
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_THAT(result.errors.front(), HasSubstr(c.message)) << c.what;
        // Even faults found late, in an image or in the dependency graph, must come up before the
        // out folder is created.
        EXPECT_FALSE(fs::exists(dir.Path() / "out")) << c.what;
    }
}

TEST(BundleBuilderTest, NamesAndKindsOfSourceFiles) {
    // Backslashes become slashes, letters go to lower case and .bundle is added if it is not
    // there. A name already in that form stays as it is, so normalising twice does no harm.
    EXPECT_EQ(BundleBuilder::NormalizeBundleName("UI\\Main"), "ui/main.bundle");
    EXPECT_EQ(BundleBuilder::NormalizeBundleName("ui/main.bundle"), "ui/main.bundle");
    // No kind means the file is no asset by itself, and its name is then not checked. Endings are
    // compared without regard to case, and .scene.json and .sprites.json have to be told from
    // plain .json: One.scene.json is named One, not One.scene.
    struct Case {
        const char* path;
        std::optional<AssetKind> kind;
        const char* name;
    } cases[] = {
        {"UI/Panel.json", AssetKind::Template, "Panel"},
        {"L/One.scene.json", AssetKind::Template, "One"},
        {"a/b.PNG", AssetKind::Texture, "b"},
        {"s.ogg", AssetKind::AudioClip, "s"},
        {"m.mat", AssetKind::Material, "m"},
        {"x.shader", AssetKind::Shader, "x"},
        {"t.csv", AssetKind::TextAsset, "t"},
        {"a/b.png.meta", std::nullopt, ""},
        {"a/b.sprites.json", std::nullopt, ""},
        {"a/.hidden", std::nullopt, ""},
    };
    for (auto& c : cases) {
        auto k = BundleBuilder::Classify(c.path);
        ASSERT_EQ(k.has_value(), c.kind.has_value()) << c.path;
        if (!k) continue;
        EXPECT_EQ(k->kind, *c.kind) << c.path;
        EXPECT_EQ(k->name, c.name) << c.path;
    }
}

}  // namespace
}  // namespace brio::test
