// Scenes from data files by build index, at once and across frames, their
// events, survivors of scene changes; finding nodes and components.
#include <gtest/gtest.h>

#include "EngineProbes.h"
#include "engine/Debug.h"
#include "engine/World.h"
#include "support/TempDir.h"

using engine::Node;
using engine::Ref;
using engine::SceneHandle;
using namespace enginetest;

namespace {

// Writes a small package of scene files into a temporary directory, loads its scene list, and then
// switches scenes by name or index. Handlers registered in SetUp turn the world's scene events
// into strings, and tests clear that list to look at a single load. The probes named in the scene
// files write to the shared journal, so component callbacks can be checked next to the scene
// events. Two listed scenes cannot be loaded and serve the failure tests. The lookup tests at the
// end search by type, name and path.
class Scenes : public EngineTest {
protected:
    brio::test::TempDir pkg;
    std::vector<std::string> events;

    void SetUp() override {
        EngineTest::SetUp();
        // The position in the list is the build index: Boot 0, Game 1, Broken 2, Missing 3. No
        // file is written for Missing.
        pkg.Write("Scenes/BuildSettings.json",
                  R"({"scenes": ["Scenes/Boot.scene.json", "Scenes/Game.scene.json",
                                 "Scenes/Broken.scene.json", "Scenes/Missing.scene.json"]})");
        // Names the component type as "Test.Probe" where Game uses plain "Probe"; both spellings
        // give a Probe, as the tags in the journal show.
        pkg.Write("Scenes/Boot.scene.json", R"({"nodes": [
            {"name": "Camera", "components": [{"type": "Test.Probe", "fields": {"tag": "cam"}}]},
            {"name": "Canvas", "children": [{"name": "Panel", "children": [{"name": "Button"}]}]}
        ]})");
        pkg.Write("Scenes/Game.scene.json", R"({"nodes": [
            {"name": "Player", "components": [{"type": "Probe", "fields": {"tag": "player"}}]}
        ]})");
        // Cut off in the middle of an object, so it exists on disk but does not parse.
        pkg.Write("Scenes/Broken.scene.json", R"({"nodes": [{"name": )");
        ASSERT_TRUE(W().LoadBuildSettings(pkg.Str()));
        W().sceneLoaded.Add([this](SceneHandle s, engine::LoadSceneMode) {
            events.push_back("loaded " + s.name + " #" + std::to_string(s.buildIndex));
        });
        W().sceneUnloaded.Add([this](SceneHandle s) { events.push_back("unloaded " + s.name); });
        W().activeSceneChanged.Add([this](SceneHandle a, SceneHandle b) {
            // Writes "-" when there is no valid previous scene, since a has no usable name then.
            events.push_back("active " + (a.IsValid() ? a.name : "-") + " -> " + b.name);
        });
    }
};

TEST_F(Scenes, BuildSettingsListScenesInOrderAndResolveNamesAndPaths) {
    // Missing is counted too: loading the list does not require the scene files to exist.
    ASSERT_EQ(W().BuildScenes().size(), 4u);
    EXPECT_EQ(W().BuildScenes()[1].name, "Game");
    struct Case {
        std::string query;
        std::optional<int> index;
    };
    // A scene is found by name, by its path with or without the extension, or by its absolute
    // path. Matching is case-sensitive, so "game" finds nothing, and an empty query finds nothing
    // either.
    const Case cases[] = {
        {"Boot", 0},
        {"Game", 1},
        {"Scenes/Game.scene.json", 1},
        {(pkg.Path() / "Scenes/Game.scene.json").string(), 1},
        {"Scenes/Game", 1},
        {"ame.scene.json", std::nullopt},  // not a whole path part
        {"json", std::nullopt},
        {"game", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(W().FindBuildIndex(c.query), c.index) << c.query;
}

TEST_F(Scenes, BadBuildSettingsAreRefusedWithAnError) {
    // Besides malformed lists, entries that lead out of the package directory are refused, whether
    // through ".." or as an absolute path.
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "{"},
        {"no list", R"({"scene": []})"},
        {"entry not text", R"({"scenes": [3]})"},
        {"escapes the package", R"({"scenes": ["../outside.scene.json"]})"},
        {"absolute path", R"({"scenes": ["/etc/passwd"]})"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        brio::test::TempDir other;
        other.Write("Scenes/BuildSettings.json", text);
        // Created anew in each pass, so the single error counted below belongs to this case.
        engine::LogCapture log;
        EXPECT_FALSE(W().LoadBuildSettings(other.Str()));
        EXPECT_EQ(log.Messages(engine::LogLevel::Error).size(), 1u) << log.Dump();
        EXPECT_EQ(W().BuildScenes().size(), 4u) << "the old list stays";
    }
    brio::test::TempDir empty;
    engine::LogCapture log;
    EXPECT_FALSE(W().LoadBuildSettings(empty.Str()));
    EXPECT_TRUE(log.Contains("missing scene list", engine::LogLevel::Error));
}

TEST_F(Scenes, LoadingReplacesTheSceneAndKeepsSurvivors) {
    Node* keeper = Node::Create("Keeper");
    Node* keptChild = Node::Create("KeptChild", keeper);
    AddProbe(keptChild, "keep");
    engine::DontDestroyOnLoad(keptChild);  // moves the whole tree
    // The Ref turns false once its node is destroyed, so it can be tested after the load, which a
    // raw pointer could not.
    Ref<Node> doomed(Node::Create("Doomed"));
    EXPECT_TRUE(keeper->SurvivesSceneChange());

    ASSERT_TRUE(W().LoadScene("Boot"));
    EXPECT_FALSE(doomed);
    // The order is fixed: the old scene is reported unloaded, then the active scene changes, then
    // the new one is reported loaded.
    EXPECT_EQ(events, (std::vector<std::string>{"unloaded Untitled", "active Untitled -> Boot",
                                                "loaded Boot #0"}));
    EXPECT_EQ(W().GetActiveScene()->name, "Boot");
    // Camera and Canvas. Panel and Button are nested, and the kept tree is not among this scene's
    // roots.
    EXPECT_EQ(W().GetActiveScene()->rootCount(), 2u);
    EXPECT_EQ(Lines(2), "cam:Awake cam:OnEnable");

    events.clear();
    size_t mark = Journal().size();
    ASSERT_TRUE(W().LoadScene(1));
    EXPECT_EQ(events,
              (std::vector<std::string>{"unloaded Boot", "active Boot -> Game", "loaded Game #1"}));
    // The old scene's components are disabled and destroyed before those of the new scene wake.
    EXPECT_EQ(Lines(mark), "cam:OnDisable cam:OnDestroy player:Awake player:OnEnable");
    // The same pointer comes back: the kept node was carried over, not rebuilt.
    EXPECT_EQ(W().FindNode("KeptChild"), keptChild);
    EXPECT_EQ(CountOf("keep:OnDisable"), 0);
    W().RunFrame(0.02);
    EXPECT_EQ(CountOf("keep:Update"), 1);
    EXPECT_EQ(CountOf("player:Start"), 1);
}

TEST_F(Scenes, ALoadAskedForInsideAFrameHappensAtItsEnd) {
    ASSERT_TRUE(W().LoadScene("Boot"));
    auto* cam = W().FindObjectOfType<Probe>();
    ASSERT_NE(cam, nullptr);
    std::string sceneInLateUpdate;
    cam->act = [&](Probe& self, std::string_view ev) {
        if (ev == "Update") {
            // Returns true although the switch is still pending: inside a frame the request is
            // accepted and carried out later.
            EXPECT_TRUE(engine::World::Instance().LoadScene("Game"));
        }
        if (ev == "LateUpdate") sceneInLateUpdate = self.GetNode()->GetScene()->name;
    };
    W().RunFrame(0.02);
    // LateUpdate of the same frame still sees the old scene, so the remaining callbacks of a frame
    // run on intact nodes.
    EXPECT_EQ(sceneInLateUpdate, "Boot");
    EXPECT_EQ(W().GetActiveScene()->name, "Game");
}

TEST_F(Scenes, AsyncLoadsReadInOneFrameAndSwitchInALaterOne) {
    ASSERT_TRUE(W().LoadScene("Boot"));
    events.clear();
    auto op = W().LoadSceneAsync("Game");
    ASSERT_TRUE(op);
    EXPECT_FALSE(op->isDone);
    // After this frame the new scene is still not active; the switch is expected in the second
    // one.
    W().RunFrame(0.02);
    EXPECT_FALSE(op->isDone);
    EXPECT_EQ(W().GetActiveScene()->name, "Boot");
    W().RunFrame(0.02);
    EXPECT_TRUE(op->isDone);
    EXPECT_FALSE(op->failed);
    EXPECT_EQ(op->progress, 1.0f);
    EXPECT_EQ(W().GetActiveScene()->name, "Game");
    EXPECT_EQ(events.back(), "loaded Game #1");

    // Held back until activation is allowed.
    auto held = W().LoadSceneAsync("Boot");
    // Set before any frame runs, because the load could otherwise switch in its second frame.
    held->allowSceneActivation = false;
    // More than the two frames an unblocked load needs, so only the flag can be holding it back.
    W().RunFrames(5, 0.02);
    EXPECT_FALSE(held->isDone);
    EXPECT_EQ(W().GetActiveScene()->name, "Game");
    held->allowSceneActivation = true;
    // One frame is enough after the release, as the reading was done while the load was held.
    W().RunFrame(0.02);
    EXPECT_TRUE(held->isDone);
    EXPECT_EQ(W().GetActiveScene()->name, "Boot");
}

TEST_F(Scenes, FailedLoadsLeaveTheCurrentSceneAlone) {
    ASSERT_TRUE(W().LoadScene("Boot"));
    // Would turn false if a failed load had already torn down the old scene.
    Ref<Node> camera(W().FindNode("Camera"));
    events.clear();
    engine::LogCapture log;
    EXPECT_FALSE(W().LoadScene("Nope"));
    EXPECT_TRUE(log.Contains(
        "Scene 'Nope' couldn't be loaded because it is not in the package's scene list",
        engine::LogLevel::Error));
    // Valid indexes are 0 to 3; one too large and one negative are both refused.
    EXPECT_FALSE(W().LoadScene(7));
    EXPECT_FALSE(W().LoadScene(-1));
    EXPECT_FALSE(W().LoadScene("Broken"));
    EXPECT_FALSE(W().LoadScene("Missing"));
    // An unknown name is noticed at once and gives no operation at all.
    EXPECT_EQ(W().LoadSceneAsync("Nope"), nullptr);
    // Missing is in the list, so an operation is returned; the absent file shows up only later, as
    // isDone together with failed.
    auto op = W().LoadSceneAsync("Missing");
    W().RunFrames(2, 0.02);
    EXPECT_TRUE(op->isDone);
    EXPECT_TRUE(op->failed);
    EXPECT_TRUE(camera);
    EXPECT_EQ(W().GetActiveScene()->name, "Boot");
    // A load that fails raises none of the three scene events.
    EXPECT_TRUE(events.empty());
}

TEST_F(Scenes, LoadsAskedForByEventHandlersOutsideAFrameAreSafe) {
    // From a destroy event while the old scene is unloading: after the switch.
    ASSERT_TRUE(W().LoadScene("Boot"));
    W().FindObjectOfType<Probe>()->act = [](Probe&, std::string_view ev) {
        // Runs while the load of Game below is destroying Boot's probe, so this request arrives in
        // the middle of a switch.
        if (ev == "OnDestroy") engine::World::Instance().LoadScene("Boot");
    };
    ASSERT_TRUE(W().LoadScene("Game"));
    // The nested request does not overtake the running one: Game is in place when the call
    // returns, and Boot follows in the next frame.
    EXPECT_EQ(W().GetActiveScene()->name, "Game");
    EXPECT_EQ(W().LoadedScenes().size(), 1u);
    W().RunFrame(0.02);
    EXPECT_EQ(W().GetActiveScene()->name, "Boot");
    EXPECT_EQ(W().LoadedScenes().size(), 1u);

    // From an app event raised over every scene: at once, mid-raise.
    struct Switcher : engine::Component {
        void OnApplicationPause(bool) override { engine::World::Instance().LoadScene("Game"); }
    };
    // With three of them, the first handler's load destroys the others while the event is still
    // being raised over them.
    for (int i = 0; i < 3; ++i) Node::Create("s")->AddComponent<Switcher>();
    W().SetPaused(true);
    EXPECT_EQ(W().GetActiveScene()->name, "Game");
}

// ---- lookup ----

TEST_F(Scenes, FindObjectOfTypeReturnsTheFirstActiveEnabledComponent) {
    EXPECT_EQ(W().FindObjectOfType<Probe>(), nullptr);
    // The unsuitable candidates are created first, so returning the right one means that inactive
    // and disabled components were passed over.
    Node* off = Node::Create("off");
    AddProbe(off, "in-inactive");
    off->SetActive(false);
    Node* n = Node::Create("n");
    Probe* disabled = AddProbe(n, "disabled");
    disabled->SetEnabled(false);
    // Nested two levels below n. It is still expected before "later", a separate root, because the
    // search goes down a root's tree before taking the next root.
    Node* deep = Node::Create("deep", Node::Create("mid", n));
    Probe* wanted = AddProbe(deep, "wanted");
    AddProbe(Node::Create("later"), "later");
    EXPECT_EQ(W().FindObjectOfType<Probe>(), wanted);
    engine::DestroyImmediate(wanted);
    // With wanted gone, the search still passes over the disabled probe on n and goes on to the
    // next root.
    EXPECT_EQ(W().FindObjectOfType<Probe>()->tag, "later");
    // Base types match too.
    EXPECT_NE(W().FindObjectOfType<engine::Component>(), nullptr);
}

TEST_F(Scenes, FindNodeByNameAndPathSeesActiveNodesOnly) {
    ASSERT_TRUE(W().LoadScene("Boot"));
    // The second root of Boot is Canvas; the path is relative to it.
    Node* button = W().GetActiveScene()->roots[1]->Find("Panel/Button");
    ASSERT_NE(button, nullptr);
    struct Case {
        const char* query;
        const char* found;  // path of the node found, or null
    };
    const Case cases[] = {
        {"Button", "Canvas/Panel/Button"},
        {"Canvas/Panel/Button", "Canvas/Panel/Button"},
        {"/Canvas/Panel", "Canvas/Panel"},
        {"Panel/Button", "Canvas/Panel/Button"},  // a path may start below a root
        {"/Panel/Button", nullptr},               // "/" anchors at the roots
        {"Canvas/Nope", nullptr},
        {"Nope", nullptr},
    };
    for (const auto& c : cases) {
        Node* f = W().FindNode(c.query);
        if (!c.found)
            EXPECT_EQ(f, nullptr) << c.query;
        else
            EXPECT_TRUE(f && f->GetPath() == c.found) << c.query;
    }
    // Switches Panel off. Button's own flag stays on, but it is inactive through its parent, so
    // world lookups no longer see it by name or by path.
    button->GetParent()->SetActive(false);
    EXPECT_EQ(W().FindNode("Button"), nullptr);
    EXPECT_EQ(W().FindNode("Canvas/Panel/Button"), nullptr);
    // Relative lookups below a node include inactive ones.
    Node* canvas = W().FindNode("Canvas");
    EXPECT_EQ(canvas->Find("Panel/Button"), button);
    // Empty path parts are skipped, ".." climbs to the parent, and an empty path gives the node
    // itself.
    EXPECT_EQ(canvas->Find("Panel//Button"), button);
    EXPECT_EQ(button->Find(".."), button->GetParent());
    EXPECT_EQ(canvas->Find(""), canvas);
    EXPECT_EQ(canvas->Find("Button"), nullptr) << "direct children only";
}

}  // namespace
