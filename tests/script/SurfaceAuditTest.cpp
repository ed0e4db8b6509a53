// The binding surface against the list of names scripts expect
// (script/surface/expected.txt): the registry after the host's set-up has
// every class and member, the audit names what it lacks, and Lua reaches
// every class by its name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "engine/Platform.h"
#include "engine/World.h"
#include "script/ScriptRunner.h"
#include "script/ScriptTypes.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "tests/script/ScriptRun.h"
#include "tests/script/SurfaceAudit.h"

namespace brio::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Classes whose branches are still being built: their gaps are printed, not
// failed. Empty this as those branches land.
const std::set<std::string> kPending = {};

std::string ListPath() {
    return SourceDir() + "/script/surface/expected.txt";
}

std::vector<SurfaceProblem> Audit(const std::string& listText) {
    return AuditSurface(ParseSurfaceList(listText, "list"), engine::TypeRegistry::Instance());
}

TEST(SurfaceAuditTest, TheRegistryHasEveryNameScriptsExpect) {
    RegisterScriptTypes();
    auto expected = LoadSurfaceList(ListPath());
    std::set<std::string> listed;
    for (auto& c : expected) listed.insert(c.name);
    for (auto& p : kPending) EXPECT_TRUE(listed.count(p)) << "pending class not in the list: " << p;

    std::string failures, pending;
    std::set<std::string> pendingWithGaps;
    for (auto& p : AuditSurface(expected, engine::TypeRegistry::Instance())) {
        if (kPending.count(p.cls)) {
            pending += "  " + p.text + "\n";
            pendingWithGaps.insert(p.cls);
        } else {
            failures += "  " + p.text + "\n";
        }
    }
    EXPECT_TRUE(failures.empty()) << "the binding lacks what scripts expect:\n" << failures;
    if (!pending.empty()) std::cout << "pending on other branches:\n" << pending;
    for (auto& p : kPending)
        if (!pendingWithGaps.count(p))
            std::cout << p << " is complete: it can leave the pending list\n";
}

TEST(SurfaceAuditTest, AListNamingAMissingMemberFailsOnThatMember) {
    RegisterScriptTypes();
    auto problems =
        AuditSurface(LoadSurfaceList(SourceDir() + "/tests/script/fixtures/surface_missing.txt"),
                     engine::TypeRegistry::Instance());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].cls, "Custom.MD5Tool");
    EXPECT_EQ(problems[0].text, "Custom.MD5Tool.GetSha256(input): no such method");
}

TEST(SurfaceAuditTest, EachWayAMemberCanBeWrongIsNamed) {
    RegisterScriptTypes();
    struct Case {
        const char* list;
        const char* problem;
    };
    const Case cases[] = {
        {"NoSuchClass\n", "NoSuchClass: no such class"},
        {"custom.fileutil\n", "custom.fileutil: no such class (found as 'Custom.FileUtil')"},
        {"MD5Tool\n  static method getUpperMD5(str)\n",
         "MD5Tool.getUpperMD5(str): no such method (found as 'GetUpperMD5')"},
        {"MD5Tool\n  static method GetUpperMD5(a, b)\n",
         "MD5Tool.GetUpperMD5(a, b): no overload takes 2 arguments (GetUpperMD5 takes 1)"},
        {"MD5Tool\n  method GetUpperMD5(str)\n",
         "MD5Tool.GetUpperMD5(str): is static, expected an instance member"},
        {"Custom.Util\n  static method GetUniqueID()\n",
         "Custom.Util.GetUniqueID(): is not public, scripts call it"},
        {"Custom.Util\n  static nonpublic method Find(name)\n",
         "Custom.Util.Find(name): is public, expected reflection only"},
        {"Custom.FileUtil\n  static property EncryptKey\n",
         "Custom.FileUtil.EncryptKey: is a field, expected a property"},
        {"Custom.FileUtil\n  field EncryptKey\n",
         "Custom.FileUtil.EncryptKey: is static, expected an instance member"},
        {"Custom.FileUtil\n  static field GetParentDir\n",
         "Custom.FileUtil.GetParentDir: is a method, expected a field"},
        {"SystemConfig\n  static writable property Instance\n",
         "SystemConfig.Instance: is read-only, scripts assign it"},
        {"YoMobPlatform\n  enum InLand = 5\n", "YoMobPlatform.InLand: is 2, expected 5"},
        {"MD5Tool\n  ctor New(seed)\n", "MD5Tool.New(seed): no constructor"},
        {"MemoryOutputStreamSingleton : BufferWriter\n",
         "MemoryOutputStreamSingleton: does not derive from BufferWriter"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts;
        for (auto& p : Audit(c.list)) texts.push_back(p.text);
        EXPECT_THAT(texts, ElementsAre(c.problem)) << c.list;
    }
    // A list that is not well formed stops with its line.
    for (const char* bad : {"X\n  gadget Foo\n", "  method Orphan()\n", "X\n  with NoBlock\n",
                            "X\n  method NoParens\n"})
        EXPECT_THROW(ParseSurfaceList(bad, "bad.txt"), SurfaceListError) << bad;
    try {
        ParseSurfaceList("X\n\n  gadget Foo\n", "bad.txt");
    } catch (const SurfaceListError& e) {
        EXPECT_THAT(e.what(), HasSubstr("bad.txt:3:"));
    }
}

class SurfaceReachTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& p = brio::test::UseTempPlatform(root);
        std::filesystem::create_directories(p.streamingAssetsPath);
        Custom::FileUtil::ResetCachedDirs();
        RegisterScriptTypes();
    }
    void TearDown() override { engine::World::Reset(); }
    TempDir root;
};

TEST_F(SurfaceReachTest, LuaReachesEveryListedClassByItsName) {
    std::vector<std::string> args;
    for (auto& c : LoadSurfaceList(ListPath())) {
        if (kPending.count(c.name)) continue;
        args.push_back("class:" + c.name);
        for (auto& m : c.members) {
            if (m.kind != SurfaceMember::Kind::Method || m.scope != SurfaceMember::Scope::Static)
                continue;
            args.push_back((m.isPublic ? "static:" : "hidden:") + c.name + "." + m.name);
        }
    }
    auto r = RunScriptFile(ScriptFixture("surface_reach.lua"), args, root.Str() + "/pkg");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out << r.err;
}

}  // namespace
}  // namespace brio::test
