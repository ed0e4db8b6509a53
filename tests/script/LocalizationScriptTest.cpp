// The language at start through the installed boot stages, and localization
// from Lua over the demo package's language files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "data/LocalData.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/World.h"
#include "shell/GlobalManager.h"
#include "shell/ShellTypes.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "tests/script/DemoPackageTest.h"
#include "tests/script/ScriptRun.h"
#include "ui/LanguageConfig.h"
#include "ui/LocalizationManager.h"

namespace brio {
void InstallBootStages();
}

namespace brio::test {
namespace {

using Custom::LocalizationManager;
using engine::SystemLanguage;
using ::testing::HasSubstr;

// The demo's languages: 0 English, 1 Simplified Chinese.
constexpr int kEnglish = 0;
constexpr int kChinese = 1;

class LocalizationScriptTest : public DemoPackageTest {
protected:
    // Starts the app on a device set to `device`: the boot node with the real
    // stages, without the entry script or the sign-in.
    int Start(SystemLanguage device) {
        engine::World::Reset();
        engine::Platform::Instance().systemLanguage = device;
        InstallBootStages();
        auto& stages = Custom::GlobalManager::Stages();
        stages.addScriptHost = nullptr;
        stages.authenticate = nullptr;
        auto* boot = engine::Node::Create("Boot");
        boot->AddComponent<Custom::GlobalManager>();
        engine::World::Instance().RunFrames(1);
        EXPECT_TRUE(LocalizationManager::HasInstance());
        EXPECT_EQ(LocalizationManager::Instance()->GetNode(), boot);
        return LocalizationManager::Instance()->m_currentLanguageID;
    }
    std::string Stored() const { return root.Read("data/Cache/LocalData.csv"); }
};

TEST_F(LocalizationScriptTest, FirstStartTakesTheDeviceLanguage) {
    struct Case {
        SystemLanguage device;
        int language;
        const char* confirm;
    };
    for (const Case& c : {Case{SystemLanguage::Chinese, kChinese, "确定"},
                          Case{SystemLanguage::English, kEnglish, "OK"},
                          Case{SystemLanguage::ChineseSimplified, kChinese, "确定"},
                          Case{SystemLanguage::Japanese, 0, "OK"}}) {
        SCOPED_TRACE(engine::SystemLanguageName(c.device));
        // An empty stored value counts as none (the first case has no key at all).
        if (LocalData::Instance().IsContainKey("Localization"))
            LocalData::Instance().SetValue("Localization", "", false);
        EXPECT_EQ(Start(c.device), c.language);
        EXPECT_EQ(Custom::LanguageConfig::WordConfirm(), c.confirm);
        EXPECT_THAT(Stored(), HasSubstr("Localization," + std::to_string(c.language) + "\n"));
    }
}

TEST_F(LocalizationScriptTest, TheStoredLanguageWinsAtTheNextStart) {
    EXPECT_EQ(Start(SystemLanguage::English), kEnglish);
    LocalizationManager::Instance()->SetLanguage(kChinese);
    EXPECT_EQ(Stored(), "key,value\nstring,string\nLocalization,1\n");
    EXPECT_EQ(Start(SystemLanguage::English), kChinese);

    // A stored value that names no language gives way to the device language.
    struct Case {
        const char* stored;
        const char* warning;
    };
    for (const Case& c :
         {Case{"7",
               "GlobalManager: language 7 is not in the language table; using the device "
               "language (English, language 0)"},
          Case{"-1", "GlobalManager: language -1 is not in the language table"},
          Case{"zh", "GlobalManager: stored language \"zh\" is not a number"}}) {
        SCOPED_TRACE(c.stored);
        LocalData::Instance().SetValue("Localization", c.stored, false);
        engine::LogCapture log;
        EXPECT_EQ(Start(SystemLanguage::English), kEnglish);
        EXPECT_THAT(log.Messages(engine::LogLevel::Warning),
                    ::testing::Contains(HasSubstr(c.warning)))
            << log.Dump();
        EXPECT_EQ(Stored(), "key,value\nstring,string\nLocalization,0\n");
    }
}

TEST_F(LocalizationScriptTest, AGameListsAndSwitchesLanguages) {
    for (const char* mode : {"main", "coroutine"}) {
        SCOPED_TRACE(mode);
        engine::LogCapture log;
        auto r = RunScriptFile(ScriptFixture("localization.lua"), {mode},
                               SourceDir() + "/demo/BrioDemo");
        EXPECT_EQ(r.status, 0) << r.out << r.err << log.Dump();
        engine::World::Reset();
        EXPECT_THAT(r.out, HasSubstr(" checks passed, 0 failed")) << r.out << r.err << log.Dump();
        EXPECT_THAT(r.out,
                    HasSubstr("language 1: 简体中文 (Config/Localizations/ChineseSimple.xml"));
        EXPECT_TRUE(
            log.Contains("LocalizationManager.SetLanguage:the language file "
                         "\"Config/Localizations/Klingon.xml\" of language 2 cannot be read",
                         engine::LogLevel::Error));
    }
}

}  // namespace
}  // namespace brio::test
