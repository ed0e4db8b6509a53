// The item list, tabs and frame animation from Lua, driven as a game's window
// drives them (the fixture builds the UI by code and scrolls it through Host input).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "script/ScriptTypes.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "tests/script/ScriptRun.h"

namespace brio::test {
namespace {

using ::testing::HasSubstr;

// Each mode in a process of its own.
void RunItemListFixture(const char* mode) {
    TempDir root;
    root.Write("pkg/Config/SystemConfig.xml", "<r><row><id>0</id></row></r>");
    brio::test::UseTempPlatform(root, {.cache = "tmp"});
    Custom::FileUtil::ResetCachedDirs();
    // The types the host registers before the bindings (brio script does the same).
    brio::RegisterScriptTypes();

    engine::LogCapture log;
    auto r = RunScriptFile(ScriptFixture("itemlist.lua"), {mode}, root.Str() + "/pkg");
    EXPECT_EQ(r.status, 0) << r.out << r.err << log.Dump();
    EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out << r.err << log.Dump();
    EXPECT_TRUE(log.Contains("Index out of tab group", engine::LogLevel::Error));
    EXPECT_TRUE(
        log.Contains("ItemList.CheckPool: Empty has no item template", engine::LogLevel::Error));
    engine::World::Reset();
}

TEST(ItemListScriptTest, AWindowScrollsTenThousandEntriesSwitchesTabsAndAnimatesInACoroutine) {
    RunItemListFixture("coroutine");
}

TEST(ItemListScriptTest, AWindowScrollsTenThousandEntriesSwitchesTabsAndAnimatesOnTheMainThread) {
    RunItemListFixture("main");
}

}  // namespace
}  // namespace brio::test
