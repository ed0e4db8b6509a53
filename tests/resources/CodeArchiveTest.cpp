// The code archive and the file list: reading, the letter-case and duplicate
// rules, sealed archives and wrong keys, the digest, and the build side.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ResourcesFixture.h"
#include "resources/MemoryZip.h"
#include "storage/DESCrypto.h"
#include "storage/MD5Tool.h"
#include "support/TempPlatform.h"

namespace brio::test {
namespace {

using Custom::MemoryZip;
using Custom::ResourcesManager;
using Custom::ZipEntry;
using engine::LogCapture;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class CodeArchiveTest : public PackageTest {
protected:
    bool LoadArchive() {
        std::optional<bool> result;
        Manager()->LoadLuaZipFile("code.bytes", [&](bool ok) { result = ok; });
        RunUntil([&] { return result.has_value(); });
        return result.value_or(false);
    }
};

TEST_F(CodeArchiveTest, EntriesAreKeptUnderLowerCasedPathsWithTheDuplicateRuleAsWritten) {
    Flags(false, true);
    LogCapture log;
    Manager()->ParseZip(MemoryZip::Write({
        {"Lua/", true, ""},
        {"Lua/Framework/Main.lua", false, "main"},
        {"lua/framework/MAIN.LUA", false, "second"},  // same path, letter case aside
        {"Main.lua", false, "top"},
        {"main.lua", false, "top again"},  // the bare name is already a key
        {"Lua/Framework/Main.lua.meta", false, "meta"},
        {"Lua/Util.lua", false, "util"},
        {"util.lua", false, "kept"},  // a bare name never matches the full-path keys
    }));
    EXPECT_TRUE(log.Contains("ResourcesManager.InitZip:Zip中文件名main.lua重复", LogLevel::Error));
    EXPECT_TRUE(log.Contains("the entry lua/framework/MAIN.LUA appears twice"));
    EXPECT_EQ(Manager()->GetLuaScriptDataFromZip("Lua/Framework/Main.lua"), "main");
    EXPECT_EQ(Manager()->GetLuaScriptDataFromZip("lua/FRAMEWORK/main.lua"), "main");
    EXPECT_EQ(Manager()->GetLuaScriptDataFromZip("main.lua"), "top");
    EXPECT_EQ(Manager()->GetLuaScriptDataFromZip("util.lua"), "kept");
    EXPECT_FALSE(Manager()->GetLuaScriptDataFromZip("Lua/Framework/Main.lua.meta"));
    EXPECT_EQ(Manager()->m_DictLuaScriptData.size(), 4u);

    // Before the archive is marked loaded a miss is an error; after, silent.
    log.Clear();
    EXPECT_FALSE(Manager()->GetLuaScriptDataFromZip("Lua/None.lua"));
    EXPECT_TRUE(log.Contains(
        "ResourcesManager.GetLuaScriptDataFromZip:读取Lua文件lua/none.lua失败，Lua代码库未初始化"));
    Manager()->m_IsInitLuaZipData = true;
    log.Clear();
    EXPECT_FALSE(Manager()->GetLuaScriptDataFromZip("Lua/None.lua"));
    EXPECT_EQ(log.Count(""), 0u);
}

TEST_F(CodeArchiveTest, ArchivesLoadFromTheCacheFirstSealedOrNotAndBadOnesSayWhy) {
    const std::string zip =
        MemoryZip::Write({{"Lua/Framework/Main.lua", false, "function Main() end"}});
    struct Case {
        const char* what;
        bool encrypt;
        std::string package, cache;
        bool ok;
        const char* message;
    } cases[] = {
        {"plain", false, zip, "", true, ""},
        {"sealed", true, Custom::DESCrypto::Encrypt(zip, Custom::FileUtil::EncryptKey()), "", true,
         ""},
        {"the cache wins", false, "garbage", zip, true, ""},
        {"missing", false, "", "", false, "ResourcesManager.InitLuaZipFile:加载Lua代码文件失败"},
        {"wrong key", true, Custom::DESCrypto::Encrypt(zip, Custom::DESCrypto::GenerateKey()), "",
         false, "FileUtil.EncryptKey"},
        {"not sealed", true, zip, "", false, "加载Lua代码文件失败"},
        {"damaged", false, zip.substr(0, zip.size() - 10), "", false,
         "with IsEncryptLuaCode off, the archive must be a plain ZIP archive"},
        {"sealed, the flag off", false,
         Custom::DESCrypto::Encrypt(zip, Custom::FileUtil::EncryptKey()), "", false,
         "the archive is sealed with the key of FileUtil.EncryptKey, but IsEncryptLuaCode is off"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        engine::World::Reset();
        UseTempPlatform(dir, {.packageIsDataPath = false});
        Custom::FileUtil::ResetCachedDirs();
        Custom::SystemConfig::Instance()->IsEncryptLuaCode = c.encrypt;
        if (!c.package.empty()) dir.Write("pkg/code.bytes", c.package);
        if (!c.cache.empty()) dir.Write("data/Cache/code.bytes", c.cache);
        LogCapture log;
        EXPECT_EQ(LoadArchive(), c.ok) << log.Dump();
        EXPECT_EQ(Manager()->m_IsInitLuaZipData, c.ok);
        if (c.ok) {
            EXPECT_TRUE(Manager()->GetLuaScriptDataFromZip("Lua/Framework/Main.lua"));
        } else {
            EXPECT_TRUE(log.Contains(c.message, LogLevel::Error)) << log.Dump();
        }
    }
}

TEST_F(CodeArchiveTest, TheDigestIsThatOfTheFileAsStored) {
    Flags(false, true, true);
    const std::string sealed = Custom::DESCrypto::Encrypt(
        MemoryZip::Write({{"Lua/a.lua", false, "a"}}), Custom::FileUtil::EncryptKey());
    root.Write("pkg/code.bytes", sealed);
    std::optional<std::string> digest;
    Manager()->GetMainLuaZipFileMD5([&](std::string d) { digest = d; });
    ASSERT_TRUE(RunUntil([&] { return digest.has_value(); }));
    EXPECT_EQ(*digest, Custom::MD5Tool::GetByFilePath(root.Str() + "/pkg/code.bytes"));
    LogCapture log;
    digest.reset();
    Manager()->GetLuaZipFileMD5("other.bytes", [&](std::string d) { digest = d; });
    ASSERT_TRUE(RunUntil([&] { return digest.has_value(); }));
    EXPECT_EQ(*digest, "");
    EXPECT_TRUE(log.Contains("ResourcesManager.GetLuaZipFileMD5:加载Lua代码文件失败"));

    // Sealing and opening follow the flag; the file form seals in place.
    EXPECT_EQ(ResourcesManager::DecryptLuaCode(ResourcesManager::EncryptLuaCode("x")), "x");
    EXPECT_NE(ResourcesManager::EncryptLuaCode("x"), "x");
    root.Write("pkg/plain.bytes", "hello");
    ResourcesManager::EncryptLuaCodeFile(root.Str() + "/pkg/plain.bytes");
    EXPECT_EQ(ResourcesManager::DecryptLuaCode(root.Read("pkg/plain.bytes")), "hello");
}

TEST_F(CodeArchiveTest, PackingTheScriptFolderIsReproducible) {
    root.Write("pkg/Lua/Framework/Main.lua", "function Main() end");
    root.Write("pkg/Lua/Game/Shop.lua", "return {}");
    root.Write("pkg/Lua/Game/Shop.lua.meta", "x");
    root.Write("pkg/Lua/.git/config", "x");
    const std::string a = ResourcesManager::PackLuaZip(ResourcesManager::LuaDirForBuild());
    const std::string b = ResourcesManager::PackLuaZip(root.Str() + "/pkg/Lua/");
    EXPECT_EQ(a, b);
    std::vector<std::string> names;
    for (auto& e : MemoryZip::Read(a)) names.push_back(e.name);
    EXPECT_THAT(names, ElementsAre("Lua/Framework/Main.lua", "Lua/Game/Shop.lua"));
}

TEST_F(CodeArchiveTest, TheFileListPairsElementsByPositionAndResolvesBundleNames) {
    Flags(true);
    LogCapture log;
    root.Write("pkg/Config/FileListInfo.xml", R"(<?xml version="1.0"?>
<root>
  <k>uimain.bundle</k><v>ui/uimain.bundle</v>
  <!-- comments do not count -->
  <k>uimain.bundle</k><v>other/uimain.bundle</v>
  <a>shop.bundle</a><b>game/shop.bundle</b>
  <k>odd.bundle</k>
</root>)");
    ResourcesManager::LoadFileList();
    EXPECT_TRUE(
        log.Contains("ResourcesManager.LoadFileList:资源名uimain.bundle重复", LogLevel::Error));
    EXPECT_TRUE(log.Contains("unpaired entry \"odd.bundle\""));
    EXPECT_EQ(ResourcesManager::GetFilePathByFileName("UIMain"), "ui/uimain.bundle");
    EXPECT_EQ(ResourcesManager::GetFilePathByFileName("uimain.BUNDLE"), "ui/uimain.bundle");
    EXPECT_EQ(ResourcesManager::GetFilePathByFileName("Shop"), "game/shop.bundle");
    EXPECT_EQ(ResourcesManager::GetFilePathByFileName("Other"), "Other");
    // Without bundles the name is looked up as given.
    Custom::SystemConfig::Instance()->IsUseAssetBundle = false;
    EXPECT_EQ(ResourcesManager::GetFilePathByFileName("UIMain"), "UIMain");
    EXPECT_EQ(ResourcesManager::GetFilePathByFileName("uimain.bundle"), "ui/uimain.bundle");
    EXPECT_FALSE(ResourcesManager::ParseFileList("<root><k>x", ResourcesManager::m_DictFileInfo));
}

TEST_F(CodeArchiveTest, SavingTheFileListListsTheBundleFolderOrTheSources) {
    Flags(true);
    root.Write("pkg/AssetBundles/Linux/Linux", "m");
    root.Write("pkg/AssetBundles/Linux/UI/PanelMain.bundle", "b");
    root.Write("pkg/AssetBundles/Linux/UI/PanelMain.bundle.meta", "x");
    root.Write("pkg/AssetBundles/Linux/A/PanelMain.bundle", "earlier, same name: replaced");
    root.Write("pkg/Resources/ForAssetBundles/UI/PanelShop.json", "{}");
    EXPECT_EQ(ResourcesManager::SaveFileList(), 2u);
    const std::string withBundles = root.Read("pkg/Config/FileListInfo.xml");
    EXPECT_THAT(withBundles, HasSubstr("<k>linux</k>"));
    EXPECT_THAT(withBundles, HasSubstr("<k>panelmain.bundle</k>\n  <v>ui/panelmain.bundle</v>"));
    EXPECT_THAT(withBundles, ::testing::Not(HasSubstr(".meta")));
    EXPECT_EQ(ResourcesManager::SaveFileList(), 2u);
    EXPECT_EQ(root.Read("pkg/Config/FileListInfo.xml"), withBundles) << "reproducible";

    Custom::SystemConfig::Instance()->IsUseAssetBundle = false;
    EXPECT_EQ(ResourcesManager::SaveFileList(), 1u);
    EXPECT_THAT(root.Read("pkg/Config/FileListInfo.xml"),
                HasSubstr("<k>PanelShop.json</k>\n  <v>UI/PanelShop.json</v>"));
    // Read back, every pair resolves.
    ResourcesManager::m_DictFileInfo.clear();
    ResourcesManager::LoadFileList();
    EXPECT_EQ(ResourcesManager::GetFilePathByFileName("PanelShop.json"), "UI/PanelShop.json");
}

}  // namespace
}  // namespace brio::test
