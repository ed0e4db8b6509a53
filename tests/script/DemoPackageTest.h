#pragma once
// A fixture over the demo game's package, with data and cache folders of the
// test's own; the boot stages and the world are cleared after each test.
#include <gtest/gtest.h>

#include "engine/World.h"
#include "script/ScriptTypes.h"
#include "shell/GlobalManager.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"

namespace brio::test {

class DemoPackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& p = UseTempPlatform(root, {.cache = "tmp"});
        p.streamingAssetsPath = p.dataPath = SourceDir() + "/demo/BrioDemo";
        Custom::FileUtil::ResetCachedDirs();
        brio::RegisterScriptTypes();
    }
    void TearDown() override {
        Custom::GlobalManager::Stages() = {};
        engine::World::Reset();
    }
    TempDir root;
};

}  // namespace brio::test
