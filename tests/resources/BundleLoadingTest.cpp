// The bundle loader of the resource manager: dependency lists and counts,
// asynchronous and synchronous loads, waits, failures, unloading, the
// initialisation cases, paths per platform and asset fields of templates.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ResourcesFixture.h"
#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/Template.h"
#include "resources/MemoryZip.h"
#include "storage/DESCrypto.h"
#include "support/HttpServer.h"

namespace brio::test {

// A component with an asset field, as widgets have.
class IconHolder : public engine::Component {
public:
    engine::Ref<engine::Texture> icon;
    static void Reflect(engine::TypeBuilder<IconHolder>& t) {
        t.Name("IconHolder", "Test").Base<engine::Component>().Field("icon", &IconHolder::icon);
    }
};

namespace {

using Custom::AssetBundleState;
using Custom::AssetKind;
using Custom::ResourcesManager;
using engine::LogCapture;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using CountMap = std::map<std::string, int>;

class BundleLoadingTest : public PackageTest {
protected:
    // A -> B -> C: the manifest reports B, C for A and C for B.
    void Chain() {
        Flags(true);
        WriteTemplateBundle("a.bundle", "A");
        WriteTemplateBundle("b.bundle", "B");
        WriteTemplateBundle("c.bundle", "C");
        WriteTemplateBundle("d.bundle", "D");
        WriteManifest({{"a.bundle", {"b.bundle"}},
                       {"b.bundle", {"c.bundle"}},
                       {"c.bundle", {}},
                       {"d.bundle", {}}});
        ASSERT_TRUE(LoadManifest());
    }
    // An asynchronous load; the callback's result lands in `out` (set once called).
    void LoadAsync(const std::string& bundle, const std::string& asset,
                   std::optional<engine::Object*>& out) {
        Manager()->LoadAssetBundle(bundle, asset, [&out](engine::Object* o) { out = o; });
    }
};

TEST_F(BundleLoadingTest, ChainLoadsCountOncePerPlaceAndUnloadByTheMirrorList) {
    Chain();
    std::vector<std::string> list;
    Manager()->GetLoadDependencies("a.bundle", list);
    EXPECT_THAT(list, ElementsAre("c.bundle", "b.bundle", "c.bundle"));
    list.clear();
    Manager()->GetUnloadDependencies("a.bundle", list);
    EXPECT_THAT(list, ElementsAre("b.bundle", "c.bundle", "c.bundle"));

    engine::Object* a = Manager()->LoadAssetBundleSync("A", "A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->GetName(), "A");
    EXPECT_EQ(Counts(), (CountMap{{"a.bundle", 1}, {"b.bundle", 1}, {"c.bundle", 2}}));
    // Twice and released once: the single-load counts.
    std::optional<engine::Object*> again;
    LoadAsync("a", "A", again);
    ASSERT_TRUE(RunUntil([&] { return again.has_value(); }));
    EXPECT_EQ(*again, a) << "the same loaded bundle, the same asset";
    EXPECT_EQ(Counts(), (CountMap{{"a.bundle", 2}, {"b.bundle", 2}, {"c.bundle", 4}}));
    Manager()->UnloadAssetBundle("a.bundle");
    EXPECT_EQ(Counts(), (CountMap{{"a.bundle", 1}, {"b.bundle", 1}, {"c.bundle", 2}}));
    engine::Ref<engine::Object> held(a);
    Manager()->UnloadAssetBundle("a.bundle");
    EXPECT_TRUE(Counts().empty());
    EXPECT_FALSE(held);
    EXPECT_THAT(held.LifeBlock()->epitaph, HasSubstr("of bundle 'a.bundle' was unloaded"));
    // A name that is not loaded: nothing happens.
    Manager()->UnloadAssetBundle("a.bundle");
    Manager()->UnloadAssetBundle("A");
}

TEST_F(BundleLoadingTest, WithoutImmediateReleaseEntriesWaitAtZeroForTheForcedUnload) {
    Chain();
    ResourcesManager::IsReleaseAssetBundleImmediately = false;
    ASSERT_TRUE(Manager()->LoadAssetBundleSync("a", "A"));
    ASSERT_TRUE(Manager()->LoadAssetBundleSync("d", "D"));
    Manager()->UnloadAssetBundle("a.bundle");
    EXPECT_EQ(Counts(),
              (CountMap{{"a.bundle", 0}, {"b.bundle", 0}, {"c.bundle", 0}, {"d.bundle", 1}}));
    EXPECT_TRUE(Manager()->FindLoaded("c.bundle")->assetBundle) << "still loaded at 0";
    Manager()->ForceUnloadAssetBundle();
    EXPECT_EQ(Counts(), (CountMap{{"d.bundle", 1}}));
    ResourcesManager::IsReleaseAssetBundleImmediately = true;
}

TEST_F(BundleLoadingTest, AsynchronousLoadsNormaliseTheNameAndShareABundleStillLoading) {
    Chain();
    WriteTemplateBundle("ui/main.bundle", "Main");
    std::optional<engine::Object*> first, second;
    LoadAsync("UI/Main", "Main", first);
    LoadAsync("ui/MAIN.bundle", "Main", second);
    auto* entry = Manager()->FindLoaded("ui/main.bundle");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->State, AssetBundleState::Loading);
    ASSERT_TRUE(RunUntil([&] { return first && second; }));
    ASSERT_TRUE(*first);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(Manager()->FindLoaded("ui/main.bundle")->referencedCount, 2);

    // A synchronous load meeting a bundle on its way counts it and has it at once;
    // the asynchronous load then finds it done.
    std::optional<engine::Object*> async;
    LoadAsync("a", "A", async);
    ASSERT_TRUE(Manager()->FindLoaded("c.bundle"));
    EXPECT_EQ(Manager()->FindLoaded("c.bundle")->State, AssetBundleState::Loading);
    engine::Object* sync = Manager()->LoadAssetBundleSync("a", "A");
    ASSERT_TRUE(sync);
    ASSERT_TRUE(RunUntil([&] { return async.has_value(); }));
    EXPECT_EQ(*async, sync);
    EXPECT_EQ(Counts()["a.bundle"], 2);
    EXPECT_EQ(Counts()["c.bundle"], 4);
}

TEST_F(BundleLoadingTest, FailedLoadsLeaveTheTableAndNeverLeaveAWaiterHanging) {
    Chain();
    root.Write("pkg/AssetBundles/Linux/c.bundle", "not a bundle");
    LogCapture log;
    // With a callback: none as soon as the dependency fails.
    std::optional<engine::Object*> first, waiting;
    LoadAsync("b", "B", first);
    LoadAsync("c", "C", waiting);  // waits for the first's load of c
    ASSERT_TRUE(RunUntil([&] { return first && waiting; }));
    EXPECT_EQ(*first, nullptr);
    EXPECT_EQ(*waiting, nullptr);
    EXPECT_FALSE(Manager()->FindLoaded("c.bundle"));
    EXPECT_FALSE(Manager()->FindLoaded("b.bundle")) << "the failure came first";
    EXPECT_TRUE(log.Contains("assetBundle name b.bundle, asset nameB, filePath file://" +
                                 BundleDir() + "c.bundle加载失败，错误信息",
                             LogLevel::Error))
        << log.Dump();
    EXPECT_TRUE(log.Contains("the load of c.bundle that this request waited for failed"));

    // Without a callback the load goes on with the next bundle.
    Manager()->LoadAssetBundle("b", "B", nullptr);
    ASSERT_TRUE(RunUntil([&] {
        return Manager()->FindLoaded("b.bundle") &&
               Manager()->FindLoaded("b.bundle")->State == AssetBundleState::Loaded;
    }));
    EXPECT_EQ(Counts(), (CountMap{{"b.bundle", 1}}));

    // Synchronously: none, the error with the reason, counts already added stay.
    log.Clear();
    EXPECT_EQ(Manager()->LoadAssetBundleSync("a", "A"), nullptr);
    EXPECT_TRUE(log.Contains("not a readable bundle file", LogLevel::Error)) << log.Dump();
    EXPECT_EQ(Counts(), (CountMap{{"b.bundle", 1}}));
    // A missing file and a name that leaves the folder.
    EXPECT_EQ(Manager()->LoadAssetBundleSync("nowhere", ""), nullptr);
    EXPECT_TRUE(log.Contains("cannot open the file"));
    EXPECT_EQ(Manager()->LoadAssetBundleSync("../../secret", ""), nullptr);
    EXPECT_TRUE(log.Contains("leaves the bundle folder; refused"));
}

// A broken bundle is named by its table key in both loaders, whatever name its
// index carries: one whose index (named after a healthy bundle) points at a
// missing entry, and one that is no ZIP archive at all.
TEST_F(BundleLoadingTest, BothLoadersNameABrokenBundleByItsKey) {
    Flags(true);
    WriteTemplateBundle("good.bundle", "Good");
    Custom::CollectedBundle bad;
    bad.index.name = "good.bundle";
    bad.index.kind = "assets";
    Custom::BundleAssetInfo info;
    info.name = "Bad";
    info.kind = Custom::AssetKind::Template;
    info.file = "Bad.data";
    bad.index.assets.push_back(info);
    bad.files["Other.data"] = Node("Bad");  // not the file the index names
    root.Write("pkg/AssetBundles/Linux/bad.bundle", Custom::BundleBuilder::Pack(bad));
    root.Write("pkg/AssetBundles/Linux/junk.bundle", "not a bundle");
    WriteManifest({{"good.bundle", {}}, {"bad.bundle", {}}, {"junk.bundle", {}}});
    ASSERT_TRUE(LoadManifest());
    struct Case {
        const char* bundle;
        const char* error;
    };
    for (const Case& c : {Case{"bad", "bad.bundle: index entry 'Bad' points to assets/Bad.data"},
                          Case{"junk", "junk.bundle: not a readable bundle file"}}) {
        SCOPED_TRACE(c.bundle);
        LogCapture log;
        EXPECT_EQ(Manager()->LoadAssetBundleSync(c.bundle, ""), nullptr);
        EXPECT_TRUE(log.Contains(c.error, LogLevel::Error)) << log.Dump();
        log.Clear();
        std::optional<engine::Object*> async;
        LoadAsync(c.bundle, "", async);
        ASSERT_TRUE(RunUntil([&] { return async.has_value(); }));
        EXPECT_EQ(*async, nullptr);
        EXPECT_TRUE(log.Contains(c.error, LogLevel::Error)) << log.Dump();
        EXPECT_FALSE(log.Contains("good.bundle:")) << log.Dump();
    }
    EXPECT_TRUE(Manager()->LoadAssetBundleSync("good", "Good"));
}

TEST_F(BundleLoadingTest, HostileManifestsEndInAClearErrorNotInEndlessWork) {
    Flags(true);
    // A dependency whose file is missing; a cycle; diamonds deep enough that the list of
    // every path to the bottom would hold millions of names.
    std::map<std::string, std::vector<std::string>> deps{
        {"top.bundle", {"gone.bundle"}}, {"x.bundle", {"y.bundle"}}, {"y.bundle", {"x.bundle"}}};
    for (int i = 0; i < 24; ++i) {
        const std::string next = std::to_string(i + 1);
        deps["d" + std::to_string(i) + ".bundle"] = {"d" + next + ".bundle",
                                                     "e" + next + ".bundle"};
        deps["e" + std::to_string(i) + ".bundle"] = {"d" + next + ".bundle"};
    }
    WriteTemplateBundle("top.bundle", "Top");
    WriteTemplateBundle("x.bundle", "X");
    WriteTemplateBundle("y.bundle", "Y");
    WriteManifest(deps);
    LogCapture log;
    ASSERT_TRUE(LoadManifest());
    EXPECT_TRUE(log.Contains("dependency cycle x.bundle -> y.bundle -> x.bundle", LogLevel::Error));
    EXPECT_FALSE(Manager()->LoadAssetBundleSync("top", "Top"));
    EXPECT_TRUE(log.Contains(BundleDir() + "gone.bundle: cannot open the file")) << log.Dump();
    EXPECT_TRUE(Manager()->LoadAssetBundleSync("x", "X"));
    EXPECT_EQ(Counts(), (CountMap{{"x.bundle", 1}, {"y.bundle", 1}}));
    EXPECT_FALSE(Manager()->LoadAssetBundleSync("d0", ""));
    EXPECT_TRUE(log.Contains("the dependencies of d0.bundle list more than 100000 bundles"));
}

TEST_F(BundleLoadingTest, WithoutAManifestDependencyListsAreEmptyAndSayWhy) {
    Flags(true);
    WriteTemplateBundle("a.bundle", "A");
    LogCapture log;
    EXPECT_FALSE(LoadManifest());
    EXPECT_TRUE(log.Contains("ResourcesManager.LoadBundleIndex: AssetBundle系统初始化失败",
                             LogLevel::Error));
    EXPECT_TRUE(Manager()->LoadAssetBundleSync("a", "A"));
    EXPECT_TRUE(log.Contains("ResourcesManager.GetLoadDependencies: mBundleIndex is null"));
    Manager()->UnloadAssetBundle("a.bundle");
    EXPECT_TRUE(log.Contains("ResourcesManager.GetUnloadDependencies: mBundleIndex is null"));
    EXPECT_TRUE(Counts().empty());
}

TEST_F(BundleLoadingTest, InitReportsTheCodeArchiveWhenItReadsOne) {
    struct Case {
        bool bundles, zip, manifest, archive;
        bool result;
    } cases[] = {
        {false, false, false, false, true}, {true, false, true, false, true},
        {true, false, false, false, false}, {false, true, false, true, true},
        {false, true, false, false, false}, {true, true, false, true, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "bundles " << c.bundles << " zip " << c.zip << " manifest " << c.manifest
                     << " archive " << c.archive);
        TempDir pkg;
        engine::World::Reset();
        engine::Platform::Instance().streamingAssetsPath = pkg.Str();
        ResourcesManager::ResetCachedPaths();
        auto config = Custom::SystemConfig::Instance();
        config->IsUseAssetBundle = c.bundles;
        config->IsLuaUseZip = c.zip;
        if (c.archive)
            pkg.Write("code.bytes", Custom::MemoryZip::Write({{"Lua/Main.lua", false, "x = 1"}}));
        if (c.manifest)
            pkg.Write("AssetBundles/Linux/Linux",
                      ManifestBundleBytes(Custom::AssetBundleManifest::Make({}, {})->ToJson()));
        LogCapture log;
        std::optional<bool> result;
        int calls = 0;
        Manager()->Init([&](bool ok) {
            result = ok;
            ++calls;
        });
        ASSERT_TRUE(RunUntil([&] { return result.has_value(); }));
        RunUntil([] { return false; }, 5);
        EXPECT_EQ(*result, c.result) << log.Dump();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(Manager()->m_IsInitLuaZipData, c.zip && c.archive);
        if (c.zip && !c.archive)
            EXPECT_TRUE(log.Contains("ResourcesManager.InitLuaZipFile:加载Lua代码文件失败"));
    }
}

TEST_F(BundleLoadingTest, PathsFollowThePlatformAndTheCache) {
    Flags(true);
    auto& p = engine::Platform::Instance();
    struct Case {
        engine::RuntimePlatform platform;
        std::optional<std::string> folder;
    } folders[] = {{engine::RuntimePlatform::Android, "Android"},
                   {engine::RuntimePlatform::IPhonePlayer, "IOS"},
                   {engine::RuntimePlatform::WindowsEditor, "Windows"},
                   {engine::RuntimePlatform::OSXPlayer, "OSX"},
                   {engine::RuntimePlatform::OSXWebPlayer, "WebPlayer"},
                   {engine::RuntimePlatform::LinuxPlayer, "Linux"},
                   {engine::RuntimePlatform::OSXEditor, std::nullopt}};
    for (auto& c : folders)
        EXPECT_EQ(ResourcesManager::GetPlatformFolderForAssetBundles(c.platform), c.folder);

    // On Android a package bundle is asked for at the package path as it is; a cached
    // one always with "file://".
    p.platform = engine::RuntimePlatform::Android;
    p.streamingAssetsPath = "jar:file:///app.apk!/assets";
    ResourcesManager::ResetCachedPaths();
    EXPECT_EQ(ResourcesManager::GetFileFinalPathForWeb("a.bundle"),
              "jar:file:///app.apk!/assets/AssetBundles/Android/a.bundle");
    root.Write("data/Cache/AssetBundles/Android/a.bundle", "x");
    EXPECT_EQ(ResourcesManager::GetFileFinalPathForWeb("a.bundle"),
              "file://" + root.Str() + "/data/Cache/AssetBundles/Android/a.bundle");
    EXPECT_EQ(ResourcesManager::GetABFileFinalPath("a.bundle"),
              root.Str() + "/data/Cache/AssetBundles/Android/a.bundle");
    p.platform = engine::RuntimePlatform::LinuxPlayer;
    p.streamingAssetsPath = root.Str() + "/pkg";
    ResourcesManager::ResetCachedPaths();
    EXPECT_EQ(ResourcesManager::GetFileFinalPathForWeb("b.bundle"),
              "file://" + root.Str() + "/pkg/AssetBundles/Linux/b.bundle");
    EXPECT_EQ(ResourcesManager::ManifestAssetBundlePath(),
              root.Str() + "/pkg/AssetBundles/Linux/Linux");
    EXPECT_EQ(ResourcesManager::GetFileFinalPath("code.bytes"), root.Str() + "/pkg/code.bytes");
}

TEST_F(BundleLoadingTest, APackageOnAServerLoadsBothWays) {
    Flags(true);
    WriteTemplateBundle("a.bundle", "A");
    WriteTemplateBundle("b.bundle", "B");
    WriteManifest({{"a.bundle", {"b.bundle"}}, {"b.bundle", {}}});
    HttpServer server;
    server.ServeDir("/pkg/", root.Str() + "/pkg");
    engine::Platform::Instance().streamingAssetsPath = server.Url("/pkg");
    ResourcesManager::ResetCachedPaths();
    ASSERT_TRUE(LoadManifest());
    std::optional<engine::Object*> a;
    LoadAsync("a", "A", a);
    ASSERT_TRUE(RunUntil([&] { return a.has_value(); }));
    ASSERT_TRUE(*a);
    EXPECT_TRUE(Manager()->LoadAssetBundleSync("b", "B"));
    EXPECT_EQ(Counts(), (CountMap{{"a.bundle", 1}, {"b.bundle", 2}}));
    EXPECT_EQ(server.RequestCount("/pkg/AssetBundles/Linux/b.bundle"), 1u);
}

TEST_F(BundleLoadingTest, TemplateAssetFieldsComeFromLoadedDependencies) {
    engine::TypeRegistry::EnsureRegistered<IconHolder>();
    Flags(true);
    WriteBundle("common/atlas.bundle", {{"Icons", AssetKind::Texture, Png(4, 4)}});
    const std::string panel = Node(
        "Panel",
        R"("components": [{"type": "Test.IconHolder", "fields": {"icon": {"bundle": "Common/Atlas", "asset": "icons"}}}])");
    WriteBundle("ui/panel.bundle", {{"Panel", AssetKind::Template, panel}});
    WriteBundle("ui/orphan.bundle", {{"Orphan", AssetKind::Template, panel}});
    WriteManifest({{"ui/panel.bundle", {"common/atlas.bundle"}},
                   {"common/atlas.bundle", {}},
                   {"ui/orphan.bundle", {}}});
    ASSERT_TRUE(LoadManifest());
    engine::Node* instance = Manager()->GetInstanceSync("ui/panel", "Panel");
    ASSERT_TRUE(instance);
    auto* holder = instance->GetComponent<IconHolder>();
    ASSERT_TRUE(holder && holder->icon);
    EXPECT_EQ(holder->icon->width, 4);
    Manager()->ReleaseInstance(instance);
    EXPECT_TRUE(Counts().empty());
    EXPECT_FALSE(holder->icon) << "the atlas went with its last user";
    EXPECT_THAT(holder->icon.LifeBlock()->epitaph, HasSubstr("common/atlas.bundle"));

    // A template whose bundle does not depend on the atlas: a clear error, and nothing held.
    LogCapture log;
    EXPECT_FALSE(Manager()->GetInstanceSync("ui/orphan", "Orphan"));
    EXPECT_TRUE(log.Contains("the asset 'icons' of bundle 'common/atlas.bundle' is not loaded",
                             LogLevel::Error))
        << log.Dump();
    EXPECT_TRUE(Counts().empty());
}

TEST_F(BundleLoadingTest, ARebuiltBundleGivesItsLoadedTexturesTheNewPixels) {
    Flags(true);
    WriteBundle("common/atlas.bundle", {{"Icons", AssetKind::Texture, Png(4, 4)},
                                        {"Unused", AssetKind::Texture, Png(1, 1)}});
    WriteManifest({{"common/atlas.bundle", {}}});
    ASSERT_TRUE(LoadManifest());
    auto* icons =
        dynamic_cast<engine::Texture*>(Manager()->LoadAssetBundleSync("common/atlas", "Icons"));
    ASSERT_TRUE(icons);
    const std::string file = BundleDir() + "common/atlas.bundle";
    EXPECT_EQ(Manager()->RefreshBundleTextures(BundleDir() + "other.bundle"), 0);

    WriteBundle("common/atlas.bundle", {{"Icons", AssetKind::Texture, Png(8, 2)},
                                        {"Unused", AssetKind::Texture, Png(2, 2)}});
    EXPECT_EQ(Manager()->RefreshBundleTextures(file), 1) << "only the texture in use";
    EXPECT_EQ(icons->width, 8);
    EXPECT_EQ(icons->height, 2);

    LogCapture log;
    root.Write("pkg/AssetBundles/Linux/common/atlas.bundle", "not a bundle");
    EXPECT_EQ(Manager()->RefreshBundleTextures(file), 0);
    EXPECT_EQ(icons->width, 8) << "a broken file changes nothing";
    EXPECT_EQ(log.Count("RefreshBundleTextures", LogLevel::Error), 1u) << log.Dump();
}

TEST_F(BundleLoadingTest, TheShaderFixUpGivesMaterialsTheirShaders) {
    Flags(true);
    WriteBundle("fx.shader.bundle", {{"Glow", AssetKind::Shader, ""}});
    WriteBundle("fx.mat.bundle", {{"Hot", AssetKind::Material, R"({"shader": "Glow"})"},
                                  {"Cold", AssetKind::Material, R"({"shader": "Builtin/Ice"})"},
                                  {"Odd", AssetKind::Material, R"({"shader": "Missing"})"}});
    WriteManifest({{"fx.shader.bundle", {}}, {"fx.mat.bundle", {}}});
    ASSERT_TRUE(LoadManifest());
    engine::Shader ice;
    ice.SetName("Builtin/Ice");
    ResourcesManager::FindBuiltinShader = [&](const std::string& n) {
        return n == "Builtin/Ice" ? &ice : nullptr;
    };
    ResourcesManager::IsFixShader = true;
    auto* glow = Manager()->LoadAssetBundleSync("fx.shader", "Glow");
    ASSERT_TRUE(glow);
    EXPECT_EQ(ResourcesManager::m_DictShader["Glow"].Get(), glow);
    auto* hot = dynamic_cast<engine::Material*>(Manager()->LoadAssetBundleSync("fx.mat", "Hot"));
    ASSERT_TRUE(hot);
    EXPECT_EQ(hot->shader.Get(), glow);
    auto* bundle = Manager()->FindLoaded("fx.mat.bundle")->assetBundle.get();
    EXPECT_EQ(dynamic_cast<engine::Material*>(bundle->LoadAsset("Cold"))->shader.Get(), &ice);
    EXPECT_FALSE(dynamic_cast<engine::Material*>(bundle->LoadAsset("Odd"))->shader);
    ResourcesManager::IsFixShader = false;
    ResourcesManager::FindBuiltinShader = nullptr;
}

TEST_F(BundleLoadingTest, TheCountListAndTheReportSayWhoLoadedWhat) {
    Chain();
    ResourcesManager::CallSite = [] { return std::string("Lua/Game/Shop.lua:42"); };
    Manager()->LoadAssetBundleSync("a", "A");
    ResourcesManager::CallSite = nullptr;
    Manager()->LoadAssetBundleSync("d", "D");
    LogCapture log;
    Manager()->PrintReferencedCountInfo();
    EXPECT_TRUE(log.Contains("输出引用信息:"));
    EXPECT_TRUE(log.Contains("资源名:c.bundle 引用数:2"));
    const std::string report = Manager()->ResourcesReport();
    EXPECT_THAT(report, HasSubstr("Asset bundles still loaded: 5"));
    EXPECT_THAT(report, HasSubstr("c.bundle  count 2  loaded by: Lua/Game/Shop.lua:42 (2)"));
    EXPECT_THAT(report, HasSubstr("d.bundle  count 1  loaded by: native code (1)"));
}

// The routines a manager starts on the frame task scheduler end with it: a load
// under way calls nothing back, a delayed park and an asynchronous preload
// touch nothing, whether its memory goes at once or is held a while (destroyed
// during a script's call); the next manager starts empty.
TEST_F(BundleLoadingTest, ADestroyedManagersRoutinesEndQuietly) {
    Chain();
    root.Write("pkg/Resources/Fx/Boom.json", Node("Boom"));
    auto& world = engine::World::Instance();
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "memory held" : "memory freed");
        if (held) ASSERT_TRUE(LoadManifest());
        ResourcesManager* rm = Manager();
        bool called = false;
        rm->LoadAssetBundle("a", "A", [&](engine::Object*) { called = true; });
        engine::Ref<engine::Node> instance(rm->GetResourceInstance("Fx/Boom"));
        ASSERT_TRUE(instance);
        rm->DestroyResourceInstance("Fx/Boom", instance.Get(), 0.05f);
        rm->AsyncPreLoadResources("Fx/Later");
        engine::Ref<ResourcesManager> gone(rm);
        {
            std::optional<engine::World::FreeHold> hold;
            if (held) hold.emplace(world);
            world.DestroyImmediate(rm->GetNode());
            ASSERT_FALSE(gone);
            world.RunFrames(30, 0.02);
        }
        EXPECT_FALSE(called);
        ASSERT_TRUE(instance);
        EXPECT_TRUE(instance->GetActiveSelf()) << "not parked by a pool that is gone";
        EXPECT_TRUE(Manager()->mDictLoadedAssetBundle.empty());
        EXPECT_TRUE(Manager()->mDictResources.empty());
        world.DestroyImmediate(instance.Get());
    }
}

}  // namespace
}  // namespace brio::test
