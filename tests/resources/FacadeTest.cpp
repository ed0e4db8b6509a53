// The resource facade: templates and instances with and without bundles, the
// window look-up, releases and their bundle counts, and the built-in store pool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ResourcesFixture.h"
#include "engine/Component.h"

namespace brio::test {

// Stands in for an animator: counts how often it was told to play again.
class Replayer : public engine::Component {
public:
    int replays = 0;
    static void Reflect(engine::TypeBuilder<Replayer>& t) {
        t.Name("Replayer", "Test").Base<engine::Component>().Field("replays", &Replayer::replays);
    }
};

namespace {

using Custom::AssetKind;
using Custom::ResourcesManager;
using engine::LogCapture;
using engine::LogLevel;
using ::testing::HasSubstr;

class FacadeTest : public PackageTest {
protected:
    void Store(const std::string& path, const std::string& root) {
        this->root.Write("pkg/Resources/" + path + ".json", Node(root));
    }
};

TEST_F(FacadeTest, WithoutBundlesTemplatesComeFromTheStoreSourcesFolderFirst) {
    Flags(false);
    Store("ForAssetBundles/Effects/Hit", "HitFromSources");
    Store("Effects/Spark", "Spark");
    Store("UI/PanelMsgBox", "PanelMsgBox");
    Store("UIMain", "UIMain");
    EXPECT_EQ(Manager()->GetTemplateSync("Effects/Hit.bundle", "")->GetName(), "HitFromSources");
    EXPECT_EQ(Manager()->GetTemplateSync("Effects/Spark.bundle", "any")->GetName(), "Spark");
    EXPECT_TRUE(Manager()->mDictResources.count("ForAssetBundles/Effects/Spark"))
        << "the miss is an entry of its own";
    EXPECT_EQ(Manager()->GetTemplateSync("Nothing", ""), nullptr);
    EXPECT_EQ(Manager()->GetUITemplateSync("PanelMsgBox", "")->GetName(), "PanelMsgBox");
    EXPECT_EQ(Manager()->GetUITemplateSync("UIMain", "")->GetName(), "UIMain");

    std::vector<engine::Object*> got;
    Manager()->GetTemplate("Effects/Spark", "", [&](engine::Object* t) { got.push_back(t); });
    Manager()->GetUITemplate("PanelMsgBox", "", [&](engine::Object* t) { got.push_back(t); });
    ASSERT_EQ(got.size(), 2u) << "at once without bundles";

    engine::Node* seen = nullptr;
    engine::Node* spark =
        Manager()->GetInstanceSync("Effects/Spark", "", [&](engine::Node* n) { seen = n; });
    ASSERT_TRUE(spark);
    EXPECT_EQ(seen, spark);
    EXPECT_EQ(spark->GetName(), "Spark");
    LogCapture log;
    EXPECT_FALSE(Manager()->GetInstanceSync("Nothing", "Asset"));
    EXPECT_TRUE(log.Contains(
        "ResourcesManager.GetInstance:abName Nothing, assetName Asset 加载失败", LogLevel::Error));
    // Without bundles a release parks the instance when its name has a pool entry.
    Manager()->ReleaseInstance(spark);
    EXPECT_EQ(Manager()->GetResourceInstance("Spark"), nullptr) << "no entry named Spark";
    Manager()->PreLoadResources("Spark");
    engine::Node* again = Manager()->GetInstanceSync("Effects/Spark", "");
    Manager()->ReleaseInstance(again);
    EXPECT_TRUE(Manager()->m_DictInstanceIDABName.count(again->GetInstanceID()) == 0);
    EXPECT_FALSE(again->GetActiveSelf());
    EXPECT_EQ(again->GetParent(), Manager()->ResourcesRoot());
}

TEST_F(FacadeTest, WithBundlesEachInstanceHoldsItsBundleUntilReleased) {
    Flags(true);
    WriteTemplateBundle("ui/panelshop.bundle", "PanelShop");
    WriteBundle("common/atlas.bundle", {{"Icons", AssetKind::Texture, Png(2, 2)}});
    WriteManifest({{"ui/panelshop.bundle", {"common/atlas.bundle"}}, {"common/atlas.bundle", {}}});
    root.Write("pkg/Config/FileListInfo.xml",
               "<root><k>panelshop.bundle</k><v>ui/panelshop.bundle</v></root>");
    ResourcesManager::LoadFileList();
    ASSERT_TRUE(LoadManifest());

    engine::Node* one = Manager()->GetUIInstanceSync("PanelShop", "PanelShop");
    engine::Node* two = Manager()->GetInstanceSync("PanelShop", "PanelShop");
    ASSERT_TRUE(one && two);
    EXPECT_EQ(Counts(),
              (std::map<std::string, int>{{"common/atlas.bundle", 2}, {"ui/panelshop.bundle", 2}}));
    Manager()->ReleaseUIInstance(one);
    EXPECT_EQ(Counts()["ui/panelshop.bundle"], 1) << "one release leaves it loaded";
    Manager()->ReleaseInstance(two);
    EXPECT_TRUE(Counts().empty());
    EXPECT_TRUE(Manager()->m_DictInstanceIDABName.empty());

    // An object the facade did not make is destroyed without touching a count.
    engine::Node* held = Manager()->GetInstanceSync("PanelShop", "PanelShop");
    engine::Node* stranger = engine::Node::Create("Stranger");
    engine::Ref<engine::Node> strangerRef(stranger);
    Manager()->ReleaseInstance(stranger);
    engine::World::Instance().RunFrame(1.0 / 60);
    EXPECT_FALSE(strangerRef);
    EXPECT_EQ(Counts()["ui/panelshop.bundle"], 1);
    Manager()->ReleaseInstance(held);

    // A name without an instance to make gives its load back.
    LogCapture log;
    EXPECT_FALSE(Manager()->GetInstanceSync("PanelShop", "NoSuchAsset"));
    EXPECT_TRUE(log.Contains("abName PanelShop, assetName NoSuchAsset 加载失败"));
    EXPECT_FALSE(Manager()->GetInstanceSync("common/atlas", "Icons")) << "a texture is no template";
    EXPECT_TRUE(log.Contains("is a Texture, not a template"));
    EXPECT_TRUE(Counts().empty());

    // Asynchronously the same: the instance, and the count, arrive later.
    engine::Node* later = nullptr;
    bool called = false;
    Manager()->GetInstance("PanelShop", "PanelShop", [&](engine::Node* n) {
        later = n;
        called = true;
    });
    Manager()->GetInstance("PanelShop", "Missing", [&](engine::Node*) { ADD_FAILURE(); });
    ASSERT_TRUE(RunUntil([&] { return called; }));
    RunUntil([] { return false; }, 5);
    ASSERT_TRUE(later);
    EXPECT_EQ(Counts()["ui/panelshop.bundle"], 1);
    Manager()->ReleaseTemplate("PanelShop");
    EXPECT_TRUE(Counts().empty());
}

TEST_F(FacadeTest, InstancesDestroyedWithoutAReleaseGiveTheirBundleBack) {
    Flags(true);
    WriteTemplateBundle("ui/panelshop.bundle", "PanelShop");
    WriteBundle("common/atlas.bundle", {{"Icons", AssetKind::Texture, Png(2, 2)}});
    WriteManifest({{"ui/panelshop.bundle", {"common/atlas.bundle"}}, {"common/atlas.bundle", {}}});
    root.Write("pkg/Config/FileListInfo.xml",
               "<root><k>panelshop.bundle</k><v>ui/panelshop.bundle</v></root>");
    root.Write("pkg/Scenes/BuildSettings.json", R"({"scenes": ["Scenes/Next.scene.json"]})");
    root.Write("pkg/Scenes/Next.scene.json", R"({"nodes": [{"name": "Camera"}]})");
    auto& world = engine::World::Instance();
    ASSERT_TRUE(world.LoadBuildSettings(root.Str() + "/pkg"));
    ResourcesManager::LoadFileList();
    ASSERT_TRUE(LoadManifest());
    auto shop = [&] { return Manager()->GetUIInstanceSync("PanelShop", "PanelShop"); };
    auto records = [&] { return Manager()->m_DictInstanceIDABName.size(); };

    engine::Node* inScene = shop();
    engine::Node* parent = engine::Node::Create("Parent");
    shop()->SetParent(parent);
    engine::Node* destroyed = shop();
    engine::Node* survivor = shop();
    engine::DontDestroyOnLoad(survivor);
    engine::Node* released = shop();
    ASSERT_TRUE(inScene && destroyed && survivor && released);
    ASSERT_EQ(records(), 5u);
    EXPECT_EQ(Counts()["ui/panelshop.bundle"], 5);

    // Its parent destroyed.
    world.DestroyImmediate(parent);
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(records(), 4u);
    EXPECT_EQ(Counts()["ui/panelshop.bundle"], 4);
    // Destroyed by a script, and released as well: one release only.
    engine::Destroy(destroyed);
    Manager()->ReleaseInstance(released);
    world.RunFrames(2, 1.0 / 60);
    EXPECT_EQ(records(), 2u);
    EXPECT_EQ(Counts()["ui/panelshop.bundle"], 2);
    // Its scene unloaded; what was moved out of it stays held.
    ASSERT_TRUE(world.LoadScene("Next"));
    world.RunFrame(1.0 / 60);
    EXPECT_EQ(records(), 1u);
    EXPECT_EQ(Manager()->m_DictInstanceIDABName.count(survivor->GetInstanceID()), 1u);
    EXPECT_EQ(Counts(),
              (std::map<std::string, int>{{"common/atlas.bundle", 1}, {"ui/panelshop.bundle", 1}}));
    Manager()->ReleaseInstance(survivor);
    EXPECT_TRUE(Counts().empty());
    EXPECT_EQ(records(), 0u);
    EXPECT_EQ(Manager()->ResourcesReport().find("destroyed without ReleaseInstance"),
              std::string::npos);
}

TEST_F(FacadeTest, AWindowFromTheStoreHoldsNoBundle) {
    Flags(true);
    Store("UI/PanelMsgBox", "PanelMsgBox");
    WriteTemplateBundle("panelmsgbox.bundle", "PanelMsgBox");
    WriteManifest({{"panelmsgbox.bundle", {}}});
    ASSERT_TRUE(LoadManifest());
    ASSERT_TRUE(Manager()->LoadAssetBundleSync("PanelMsgBox", "PanelMsgBox"));
    engine::Node* window = Manager()->GetUIInstanceSync("PanelMsgBox", "PanelMsgBox");
    ASSERT_TRUE(window);
    Manager()->ReleaseUIInstance(window);
    EXPECT_EQ(Counts()["panelmsgbox.bundle"], 1) << "someone else's load stays";
}

TEST_F(FacadeTest, ParkedInstancesComeBackInactiveAndGetNodeInstanceReadiesThem) {
    Flags(false);
    engine::TypeRegistry::EnsureRegistered<Replayer>();
    root.Write(
        "pkg/Resources/Fx/Boom.json",
        Node(
            "Boom",
            R"("position": [1, 2, 3], "scale": [2, 2, 2], "components": [{"type": "Test.Replayer"}],
                   "children": [{"name": "On", "components": [{"type": "Test.Replayer"}]},
                                {"name": "Off", "active": false, "components": [{"type": "Test.Replayer"}]}])"));
    ResourcesManager::AddNodeResetter([](engine::Component& c) {
        if (auto* r = dynamic_cast<Replayer*>(&c)) ++r->replays;
    });
    engine::Node* first = Manager()->GetResourceInstance("Fx/Boom");
    ASSERT_TRUE(first);
    first->SetName("Renamed");
    first->localPosition = {9, 9, 9};
    Manager()->DestroyResourceInstance("Fx/Boom", first);
    Manager()->DestroyResourceInstance("Fx/Boom", first);  // parked once
    EXPECT_EQ(Manager()->mDictResources["Fx/Boom"].instanceList.size(), 1u);
    EXPECT_FALSE(first->GetActiveSelf());
    EXPECT_EQ(Manager()->GetResourceInstance("Fx/Boom"), first);
    EXPECT_FALSE(first->GetActiveSelf()) << "still parked as it was";

    Manager()->DestroyResourceInstance("Fx/Boom", first);
    engine::Node* ready = Manager()->GetNodeInstance("Fx/Boom");
    EXPECT_EQ(ready, first);
    EXPECT_TRUE(ready->GetActiveSelf());
    EXPECT_EQ(ready->GetName(), "Boom");
    EXPECT_EQ(ready->localPosition.x, 1);
    EXPECT_EQ(ready->localScale.y, 2);
    EXPECT_EQ(ready->GetComponent<Replayer>()->replays, 1);
    EXPECT_EQ(ready->Find("On")->GetComponent<Replayer>()->replays, 1);
    EXPECT_EQ(ready->Find("Off")->GetComponent<Replayer>()->replays, 0) << "inactive: left alone";

    // A store path that does not exist: an entry holding none.
    EXPECT_EQ(Manager()->GetNodeInstance("Fx/None"), nullptr);
    EXPECT_TRUE(Manager()->mDictResources.count("Fx/None"));
    // Without an entry of that name the instance is destroyed.
    engine::Ref<engine::Node> gone(Manager()->GetResourceInstance("Fx/Boom"));
    Manager()->DestroyResourceInstance("Elsewhere", gone.Get());
    engine::World::Instance().RunFrame(1.0 / 60);
    EXPECT_FALSE(gone);
}

TEST_F(FacadeTest, DelayedParkingCountsGameTime) {
    Flags(false);
    Store("Fx/Boom", "Boom");
    engine::Node* now = Manager()->GetResourceInstance("Fx/Boom");
    Manager()->DestroyResourceInstance("Fx/Boom", now, 0);
    EXPECT_FALSE(now->GetActiveSelf()) << "0 seconds: parked within the call";
    engine::Node* later = Manager()->GetResourceInstance("Fx/Boom");
    later->SetActive(true);
    Manager()->DestroyResourceInstance("Fx/Boom", later, 0.5f);
    engine::World::Instance().RunFrames(20, 0.02);
    EXPECT_TRUE(later->GetActiveSelf());
    engine::World::Instance().RunFrames(10, 0.02);
    EXPECT_FALSE(later->GetActiveSelf());
    EXPECT_EQ(Manager()->mDictResources["Fx/Boom"].instanceList.size(), 1u);
    // Without an entry: the engine's delayed destroy.
    engine::Ref<engine::Node> other(engine::Node::Create("Other"));
    Manager()->DestroyResourceInstance("Nope", other.Get(), 0.1f);
    engine::World::Instance().RunFrames(3, 0.02);
    EXPECT_TRUE(other);
    engine::World::Instance().RunFrames(5, 0.02);
    EXPECT_FALSE(other);
}

TEST_F(FacadeTest, PreloadingKeepsTheFirstEntry) {
    Flags(false);
    Store("Fx/Boom", "Boom");
    root.Write("pkg/Resources/Data/Notes.txt", "hello");
    Manager()->AsyncPreLoadResources("Fx/Boom");
    EXPECT_FALSE(Manager()->mDictResources.count("Fx/Boom"));
    engine::World::Instance().RunFrames(2);
    ASSERT_TRUE(Manager()->mDictResources.count("Fx/Boom"));
    engine::Node* parked = Manager()->GetResourceInstance("Fx/Boom");
    Manager()->DestroyResourceInstance("Fx/Boom", parked);
    Manager()->PreLoadResources("Fx/Boom");
    EXPECT_EQ(Manager()->mDictResources["Fx/Boom"].instanceList.size(), 1u);
    auto* notes = dynamic_cast<engine::TextAsset*>(Manager()->GetResourceTemplate("Data/Notes"));
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->text(), "hello");
}

}  // namespace
}  // namespace brio::test
