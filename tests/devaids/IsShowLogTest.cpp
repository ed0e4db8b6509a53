/*
 * Checks a component that keeps its node across scene changes and removes its target node when the
 * show-log flag is off. The world is reset and the flag set before the component is created, and
 * frames are then run so that it can act. One test builds the nodes from a JSON template, the
 * other by hand without a target.
 */
#include "devaids/IsShowLog.h"

#include <gtest/gtest.h>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Resources.h"
#include "engine/World.h"
#include "support/TempDir.h"

namespace {

using engine::World;

// The flag as the package would set it (no package here: every flag starts off).
void SetShowLogFlag(bool on) {
    engine::LogCapture quiet;
    Custom::SystemConfig::Instance()->IsShowLog = on;
}

TEST(IsShowLogTest, ConsoleFromTemplateIsKeptOrRemovedByTheFlag) {
    // The template names the component by a string, so its type has to be registered before the
    // template is loaded.
    engine::TypeRegistry::EnsureRegistered<Custom::IsShowLog>();
    brio::test::TempDir dir;
    dir.Write("Resources/Debug/LogConsole.json", R"({"name": "LogRoot",
        "components": [{"type": "Custom.IsShowLog", "fields": {"m_Target": {"node": "Console"}}}],
        "children": [{"name": "Console", "active": false}]})");
    engine::Resources::SetRoot((dir.Path() / "Resources").string());

    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "flag on" : "flag off");
        World::Reset();
        SetShowLogFlag(on);
        auto tmpl = engine::Resources::LoadTemplate("Debug/LogConsole");
        ASSERT_NE(tmpl, nullptr);
        engine::Node* root = engine::Instantiate(*tmpl);
        auto* sw = root->GetComponent<Custom::IsShowLog>();
        ASSERT_NE(sw, nullptr);
        // A Ref turns false once its node is destroyed, which the flag-off branch relies on.
        engine::Ref<engine::Node> console = sw->m_Target;
        ASSERT_TRUE(console);
        EXPECT_EQ(console->GetParent(), root);  // the reference points into the copy

        World::Instance().RunFrames(1);
        EXPECT_TRUE(root->SurvivesSceneChange());
        if (on) {
            ASSERT_TRUE(console);
            // The template starts Console inactive, so this shows that the component switched it
            // on.
            EXPECT_TRUE(console->GetActiveInHierarchy());
        } else {
            EXPECT_FALSE(console);
        }
    }
}

TEST(IsShowLogTest, WithoutTargetItOnlySurvivesSceneChanges) {
    World::Reset();
    SetShowLogFlag(false);
    engine::Node* n = engine::Node::Create("Switch");
    n->AddComponent<Custom::IsShowLog>();
    World::Instance().RunFrames(1);
    EXPECT_TRUE(n->SurvivesSceneChange());
    // Its scene loaded again brings a copy, which removes itself.
    engine::Ref<engine::Node> copy(engine::Node::Create("Switch"));
    copy->AddComponent<Custom::IsShowLog>();
    World::Instance().RunFrames(2);
    // The newcomer goes and the earlier node stays.
    EXPECT_FALSE(copy);
    EXPECT_TRUE(n->SurvivesSceneChange());
}

}  // namespace
