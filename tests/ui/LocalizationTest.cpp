// The language table, the language file, switching languages and localized
// labels, over a small package of three languages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Debug.h"
#include "engine/Node.h"
#include "engine/Platform.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "engine/ui/Graphic.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"
#include "ui/LanguageConfig.h"
#include "ui/LocalizationConfig.h"
#include "ui/LocalizationManager.h"
#include "ui/LocalizationText.h"
#include "ui/LocalizationTypes.h"

namespace {

namespace fs = std::filesystem;
using Custom::LanguageConfig;
using Custom::LocalizationConfig;
using Custom::LocalizationManager;
using Custom::LocalizationText;
using engine::LogCapture;
using engine::LogLevel;
using engine::SystemLanguage;
using Strings = std::vector<std::string>;

// Exercises the language table, the per-language text files, the manager and its labels against
// real files in a temporary directory. The fixture writes a fresh package before each test;
// SetLanguage then picks a record, loads its file, refreshes the registered labels and stores the
// choice. Recording labels append what they receive to a shared list, so tests can check both the
// content and the order of updates. The other observations are the stored CSV, the captured log
// and the manager's label list.
const char* kLanguages = R"(<root>
  <Language><id>0</id><name>English</name><file>Config/Localizations/English.xml</file>
    <LanguageEnumID>10</LanguageEnumID><Font>DejaVu Sans</Font></Language>
  <Language><id>1</id><name>简体中文</name><file>Config/Localizations/ChineseSimple.xml</file>
    <LanguageEnumID>40</LanguageEnumID><Font>WenQuanYi Micro Hei</Font></Language>
  <Language><id>2</id><name>日本語</name><file>Config/Localizations/Japanese.xml</file>
    <LanguageEnumID>22</LanguageEnumID></Language>
</root>)";

// What a label was given, as "node: text | font".
Strings applied;

// A localized label that records what it is given in place of a label widget.
class RecordingText : public LocalizationText {
protected:
    // Stands in for the step that would write to a widget. An absent value is recorded as
    // "(none)", which keeps "nothing to apply" distinct from an applied empty string.
    void ApplyToLabel(const Content& c) override {
        applied.push_back(GetNode()->GetName() + ": " + c.text.value_or("(none)") + " | " +
                          c.font.value_or("(none)"));
    }
};

// Gives each test its own package, label record and save location, so that the expected lists can
// be compared whole instead of searched.
class Localization : public ::testing::Test {
protected:
    // The platform is pointed at the temporary root before anything is looked up. Package files go
    // under pkg/ and saved data under data/, so a test can delete the stored choice without
    // touching the package.
    void SetUp() override {
        brio::test::UseTempPlatform(root, {.packageIsDataPath = false});
        Custom::FileUtil::ResetCachedDirs();
        root.Write("pkg/Config/LocalizationConfig.xml", kLanguages);
        // The three files differ in their ids on purpose: English has 0, 1, 2 and 9, Chinese 0 and
        // 9, Japanese only 0. Tests for missing texts rely on Japanese lacking 1 and 9, so adding
        // an id here can change their results.
        root.Write("pkg/Config/Localizations/English.xml",
                   "<r><t><id>0</id><text>OK</text></t><t><id>1</id><text>Cancel</text></t>"
                   "<t><id>2</id><text>Update</text></t><t><id>9</id><text>Loading</text></t></r>");
        root.Write("pkg/Config/Localizations/ChineseSimple.xml",
                   "<r><t><id>0</id><text>确定</text></t><t><id>9</id><text>加载中</text></t></r>");
        root.Write("pkg/Config/Localizations/Japanese.xml",
                   "<r><t><id>0</id><text>決定</text></t></r>");
        // The list is a namespace-level variable that outlives the fixture; without this, entries
        // of an earlier test would show up in the next one.
        applied.clear();
    }
    // Tests leave their nodes behind. Labels surviving into the next test would break the
    // comparisons of the complete registration list.
    void TearDown() override { engine::World::Reset(); }

    // Returns a marker when the file is absent, so a test can assert that nothing was written with
    // the same comparison it uses for content.
    std::string Stored() const {
        const fs::path file = root.Path() / "data/Cache/LocalData.csv";
        return fs::exists(file) ? root.Read("data/Cache/LocalData.csv") : "(no file)";
    }
    // Builds a recording label whose id is in place before it first becomes active.
    static RecordingText* Label(const std::string& name, int32_t id,
                                engine::Node* parent = nullptr) {
        auto* node = engine::Node::Create(name, parent);
        // Activation is what makes a label register and apply its text. Adding the component to an
        // active node would do that before LocalizationID is assigned.
        node->SetActive(false);
        auto* label = node->AddComponent<RecordingText>();
        label->LocalizationID = id;
        node->SetActive(true);
        return label;
    }
    // Lists label names in registration order. A null entry becomes "(dead)", so a stale slot
    // fails the comparison with a readable name instead of being dereferenced.
    static Strings Registered() {
        Strings names;
        for (const auto& t : LocalizationManager::Instance()->m_localizationTextList)
            names.push_back(t ? t->GetNode()->GetName() : "(dead)");
        return names;
    }

    // As a fixture member it is destroyed after TearDown has run, so the files still exist while
    // the world is reset.
    brio::test::TempDir root;
};

TEST_F(Localization, LanguageTableLookups) {
    EXPECT_EQ(LocalizationConfig::GetCount(), 3);
    EXPECT_EQ(LocalizationConfig::GetFile(1), "Config/Localizations/ChineseSimple.xml");
    EXPECT_EQ(LocalizationConfig::GetName(2), "日本語");
    EXPECT_EQ(LocalizationConfig::GetFont(0), "DejaVu Sans");
    EXPECT_EQ(LocalizationConfig::GetFont(2), "");  // a record without a font
    // The argument is compared with LanguageEnumID, not with the record's id: 40 belongs to record
    // 1, while no record holds 6, which gives -1.
    EXPECT_EQ(LocalizationConfig::GetIDByLanguage(40), 1);
    EXPECT_EQ(LocalizationConfig::GetIDByLanguage(6), -1);

    LogCapture log;
    // A missing record yields "*" for file and name but an empty optional for the font, so it can
    // be told apart from a record that exists without a font.
    EXPECT_EQ(LocalizationConfig::GetFile(3), "*");
    EXPECT_EQ(LocalizationConfig::GetName(-1), "*");
    EXPECT_EQ(LocalizationConfig::GetFont(7), std::nullopt);
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (Strings{"LocalizationConfig.GetText:获取id3的文件失败",
                       "LocalizationConfig.GetName:获取id-1的名称失败",
                       "LocalizationConfig.GetFont:获取id7的字体失败"}));

    // Two records for one device language: the first in table order, not the lowest id.
    LocalizationConfig::LoadFromText(
        "<r><l><id>5</id><LanguageEnumID>10</LanguageEnumID></l>"
        "<l><id>3</id><LanguageEnumID>10</LanguageEnumID></l><l><id>4</id></l></r>",
        LocalizationConfig::fileName);
    EXPECT_EQ(LocalizationConfig::GetIDByLanguage(10), 5);
    EXPECT_EQ(LocalizationConfig::GetIDByLanguage(static_cast<int32_t>(SystemLanguage::Unknown)),
              4);  // no LanguageEnumID: serves only an unknown language

    // No table at all: no languages, and nothing found.
    fs::remove(root.Path() / "pkg/Config/LocalizationConfig.xml");
    // Lookups load the table on demand, as the first ones in this test show. The file therefore
    // has to be gone before the map is cleared, or the old table could come back.
    LocalizationConfig::SetDataMap(nullptr);
    EXPECT_EQ(LocalizationConfig::GetCount(), 0);
    EXPECT_EQ(LocalizationConfig::GetIDByLanguage(10), -1);
    auto* manager = LocalizationManager::Instance();
    // Falls back to 0 even with an empty table, although the lookup above gives -1. SetLanguage
    // therefore has to reject 0 itself when there are no languages.
    EXPECT_EQ(manager->GetLanguageIDByEnum(SystemLanguage::English), 0);
    LogCapture none;
    manager->SetLanguage(0);
    EXPECT_EQ(manager->m_currentLanguageID, -1);
    EXPECT_THAT(none.Messages(LogLevel::Warning),
                ::testing::ElementsAre(
                    "LocalizationManager.SetLanguage:the language table "
                    "\"Config/LocalizationConfig.xml\" has no languages; the language stays -1"));
}

TEST_F(Localization, DeviceLanguagePicksItsRecordOrLanguageZero) {
    // The device-language numbering the records' LanguageEnumID holds.
    for (auto [language, number] : {std::pair{SystemLanguage::Afrikaans, 0},
                                    {SystemLanguage::Chinese, 6},
                                    {SystemLanguage::English, 10},
                                    {SystemLanguage::Japanese, 22},
                                    {SystemLanguage::ChineseSimplified, 40},
                                    {SystemLanguage::ChineseTraditional, 41},
                                    {SystemLanguage::Unknown, 42}})
        EXPECT_EQ(static_cast<int>(language), number) << engine::SystemLanguageName(language);

    auto* manager = LocalizationManager::Instance();
    // Chinese is 6, which no record holds, yet it resolves to record 1 through the simplified
    // entry, 40. Traditional, 41, gets no such treatment and ends at 0 like French; English
    // reaches 0 through its own record.
    for (auto [device, id] : {std::pair{SystemLanguage::Chinese, 1},
                              {SystemLanguage::ChineseSimplified, 1},
                              {SystemLanguage::English, 0},
                              {SystemLanguage::Japanese, 2},
                              {SystemLanguage::ChineseTraditional, 0},
                              {SystemLanguage::French, 0},
                              {SystemLanguage::Unknown, 0}})
        EXPECT_EQ(manager->GetLanguageIDByEnum(device), id) << engine::SystemLanguageName(device);
}

TEST_F(Localization, SetLanguageLoadsItsFileRefreshesLabelsAndStoresTheChoice) {
    auto* manager = LocalizationManager::Instance();
    EXPECT_EQ(manager->m_currentLanguageID, -1);
    EXPECT_EQ(manager->GetCount(), 3);
    // Until a language is set, texts come from the default language file.
    EXPECT_EQ(LanguageConfig::fileName, "Config/Localizations/ChineseSimple.xml");
    // Created before any SetLanguage call, so this label shows the default text first and must be
    // refreshed by the switch below.
    Label("tips", 9);
    EXPECT_EQ(applied, Strings{"tips: 加载中 | (none)"});

    manager->SetLanguage(0);
    EXPECT_EQ(manager->m_currentLanguageID, 0);
    EXPECT_EQ(LanguageConfig::fileName, "Config/Localizations/English.xml");
    EXPECT_EQ(LanguageConfig::GetText(9), "Loading");
    // The named words are fixed ids in the same file: confirm is 0, cancel 1 and update 2.
    EXPECT_EQ(LanguageConfig::WordConfirm(), "OK");
    EXPECT_EQ(LanguageConfig::WordCancel(), "Cancel");
    EXPECT_EQ(LanguageConfig::WordUpdate(), "Update");
    // Exactly one entry is added, so a switch applies each registered label once.
    EXPECT_EQ(applied, (Strings{"tips: 加载中 | (none)", "tips: Loading | (none)"}));
    EXPECT_EQ(Stored(), "key,value\nstring,string\nLocalization,0\n");

    manager->SetLanguage(2);
    EXPECT_EQ(LanguageConfig::GetText(0), "決定");
    // The row for the key is replaced, not appended, so the file holds just the latest choice.
    EXPECT_EQ(Stored(), "key,value\nstring,string\nLocalization,2\n");
}

TEST_F(Localization, SetLanguageIgnoresTheCurrentIdAndIdsOutsideTheTable) {
    auto* manager = LocalizationManager::Instance();
    manager->SetLanguage(1);
    Label("tips", 9);
    // Deleting the stored choice turns any write by the ignored calls into a visible file. The
    // active label does the same for refreshes, through the cleared list.
    fs::remove(root.Path() / "data/Cache/LocalData.csv");
    applied.clear();

    LogCapture log;
    // Language 1 is current and is skipped silently, hence three warnings for four calls. The
    // value -1 marks "no language yet" but cannot be requested.
    for (int32_t id : {1, 3, -2, -1}) manager->SetLanguage(id);
    EXPECT_EQ(manager->m_currentLanguageID, 1);
    EXPECT_EQ(LanguageConfig::GetText(9), "加载中");
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(Stored(), "(no file)");
    EXPECT_EQ(
        log.Messages(LogLevel::Warning),
        (Strings{
            "LocalizationManager.SetLanguage:language 3 is not in the language table (languages 0 "
            "to 2); the language stays 1",
            "LocalizationManager.SetLanguage:language -2 is not in the language table (languages 0 "
            "to 2); the language stays 1",
            "LocalizationManager.SetLanguage:language -1 is not in the language table (languages 0 "
            "to 2); the language stays 1"}));
}

TEST_F(Localization, ALanguageFileThatCannotBeReadKeepsTheLanguageAndItsTexts) {
    // The inner t element is never closed, so this file exists and is readable but does not parse.
    root.Write("pkg/Config/Localizations/Broken.xml", "<r><t><id>0</id><text>x</t></r>");
    // Lies beside pkg/, where "../outside.xml" leads from the package. It is well formed, so the
    // path check alone can turn it down, and its text would be recognizable if it were loaded.
    root.Write("outside.xml", "<r><t><id>0</id><text>leaked</text></t></r>");
    // One way for language 1 to fail, with the error messages expected from a single switch to it.
    struct Case {
        const char* name;
        const char* file;  // of language 1; null: language 1 has no record
        Strings errors;    // expected, in order (substrings)
    };
    // An empty expected string matches any message, which leaves the parser's wording open while
    // still counting its error. The two cases outside the package expect no read error in between,
    // since the path is refused before the file is opened. Without a record, the "*" placeholder
    // is itself tried as a file name.
    const Case cases[] = {
        {"missing file",
         "Config/Localizations/French.xml",
         {"读取文件", "Config/Localizations/French.xml: no text to parse",
          "the language file \"Config/Localizations/French.xml\" of language 1 cannot be read; "
          "the language stays 0"}},
        {"broken XML",
         "Config/Localizations/Broken.xml",
         {"",
          "the language file \"Config/Localizations/Broken.xml\" of language 1 cannot be read"}},
        {"no record",
         nullptr,
         {"LocalizationConfig.GetText:获取id1的文件失败", "读取文件", "no text to parse",
          "the language file \"*\" of language 1 cannot be read; the language stays 0"}},
        {"outside the package",
         "../outside.xml",
         {"the language file \"../outside.xml\" of language 1 lies outside the package",
          "the language file \"../outside.xml\" of language 1 cannot be read"}},
        {"absolute path",
         "/etc/hostname",
         {"the language file \"/etc/hostname\" of language 1 lies outside the package",
          "cannot be read"}},
    };
    auto* manager = LocalizationManager::Instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string table = "<r><l><id>0</id><file>Config/Localizations/English.xml</file></l>";
        // The case without a record uses ids 0 and 2. The table then still counts two languages,
        // so 1 passes the range check and fails only at the record lookup.
        table += c.file ? std::string("<l><id>1</id><file>") + c.file + "</file></l>"
                        : std::string("<l><id>2</id></l>");
        table += "</r>";
        LocalizationConfig::LoadFromText(table, LocalizationConfig::fileName);
        // Loads English in the first round; in later rounds 0 is already current and the call
        // changes nothing. The assertion guards that starting point.
        manager->SetLanguage(0);
        ASSERT_EQ(manager->m_currentLanguageID, 0);

        LogCapture log;
        manager->SetLanguage(1);
        EXPECT_EQ(manager->m_currentLanguageID, 0);
        // File name, texts and stored choice must all be unchanged, so the new file has to prove
        // readable before any of them is replaced.
        EXPECT_EQ(LanguageConfig::fileName, "Config/Localizations/English.xml");
        EXPECT_EQ(LanguageConfig::GetText(0), "OK");
        EXPECT_EQ(Stored(), "key,value\nstring,string\nLocalization,0\n");
        const Strings errors = log.Messages(LogLevel::Error);
        // Stops the test on a mismatch, because the loop below indexes the expected list by the
        // position of the actual errors.
        ASSERT_EQ(errors.size(), c.errors.size()) << log.Dump();
        for (size_t i = 0; i < errors.size(); ++i)
            EXPECT_THAT(errors[i], ::testing::HasSubstr(c.errors[i]));
    }
}

TEST_F(Localization, AMissingTextIdWarnsAndTheLabelKeepsItsText) {
    LocalizationManager::Instance()->SetLanguage(2);
    LogCapture log;
    EXPECT_EQ(LanguageConfig::GetText(11), std::nullopt);
    // English does have id 1, but a text missing from the current language is not borrowed from
    // another.
    EXPECT_EQ(LanguageConfig::WordCancel(), std::nullopt);
    Label("caption", 14);
    // The label is still applied, once, with both values absent; leaving the old text in place is
    // up to the code that receives them.
    EXPECT_EQ(applied, Strings{"caption: (none) | (none)"});
    EXPECT_EQ(log.Messages(LogLevel::Warning),
              (Strings{"LanguageConfig.GetText:获取id11的文字失败",
                       "LanguageConfig.GetText:获取id1的文字失败",
                       "LanguageConfig.GetText:获取id14的文字失败"}));
}

TEST_F(Localization, LabelFontFollowsTheLanguage) {
    struct Case {
        // Indexed by language id. An index past the end or an empty entry falls back to
        // defaultFont, and an empty default yields no font.
        Strings fontMap;
        std::string defaultFont;
        std::vector<std::optional<std::string>> byLanguage;  // languages 0, 1, 2
    };
    const Case cases[] = {
        {{"Sans", "Hei"}, "Default", {"Sans", "Hei", "Default"}},   // language 2 beyond the map
        {{"Sans", ""}, "Default", {"Sans", "Default", "Default"}},  // an empty entry
        {{"Sans", "Hei"}, "", {"Sans", "Hei", std::nullopt}},       // nothing to give
        {{}, "", {std::nullopt, std::nullopt, std::nullopt}},
    };
    auto* manager = LocalizationManager::Instance();
    // Text id 0 exists in all three files, so switching languages here varies the font alone.
    auto* label = Label("title", 0);
    for (const Case& c : cases) {
        label->m_FontMap = c.fontMap;
        label->m_DefaultFont = c.defaultFont;
        for (int32_t language = 0; language < 3; ++language) {
            manager->SetLanguage(language);
            // Resolve reads the fields and the current language when called, so changing the font
            // map between cases needs no new registration. With {"Sans", ""}, language 1 hits the
            // empty entry and gets "Default".
            EXPECT_EQ(label->Resolve().font, c.byLanguage[language])
                << "language " << language << ", default '" << c.defaultFont << "'";
        }
    }
}

TEST_F(Localization, LabelsRegisterWhileTheirNodesAreActive) {
    auto* manager = LocalizationManager::Instance();
    manager->SetLanguage(0);
    auto* panel = engine::Node::Create("panel");
    auto* ok = Label("ok", 0, panel);
    auto* tips = Label("tips", 9, panel);
    EXPECT_EQ(Registered(), (Strings{"ok", "tips"}));

    // Hidden during a switch: not applied, and caught up when shown again.
    tips->GetNode()->SetActive(false);
    // Deactivating the node removes the label at once, so the switch that follows cannot reach it.
    EXPECT_EQ(Registered(), Strings{"ok"});
    applied.clear();
    manager->SetLanguage(1);
    EXPECT_EQ(applied, Strings{"ok: 确定 | (none)"});
    // Only the label being shown is applied on activation; "ok" does not get a second entry.
    tips->GetNode()->SetActive(true);
    EXPECT_EQ(applied, (Strings{"ok: 确定 | (none)", "tips: 加载中 | (none)"}));
    EXPECT_EQ(Registered(), (Strings{"ok", "tips"}));

    // Registering twice keeps one entry; a destroyed label leaves the list.
    manager->AddText(ok);
    // Null is ignored; if it were stored, the list would show a "(dead)" entry.
    manager->AddText(nullptr);
    EXPECT_EQ(Registered(), (Strings{"ok", "tips"}));
    // Takes effect before the next line runs, and ok must not be used after it.
    engine::DestroyImmediate(ok->GetNode());
    EXPECT_EQ(Registered(), Strings{"tips"});
    // The node stays active, so this shows that an explicit removal is enough to keep UpdateAll
    // from reaching a label.
    manager->RemoveText(tips);
    applied.clear();
    manager->UpdateAll();
    EXPECT_TRUE(applied.empty());
}

TEST_F(Localization, TemplatesSetALabelsFieldsAndItJoinsWhenInstantiated) {
    // Comes before parsing, which needs the type name and its field names to be known.
    Custom::RegisterLocalizationTypes();
    LocalizationManager::Instance()->SetLanguage(1);
    auto tmpl = engine::Template::Parse(R"({"name": "Panel", "children": [
        {"name": "Tips", "components": [{"type": "Custom.LocalizationText", "fields": {
            "LocalizationID": 9, "m_FontMap": ["Sans", ""], "m_DefaultFont": "Hei"}}]}]})",
                                        "UI/Panel");
    ASSERT_TRUE(tmpl);
    engine::Node* panel = engine::Instantiate(*tmpl);
    auto* label = panel->Find("Tips")->GetComponent<LocalizationText>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->LocalizationID, 9);
    EXPECT_EQ(label->m_FontMap, (Strings{"Sans", ""}));
    EXPECT_EQ(Registered(), Strings{"Tips"});
    // Read through Resolve because the template has no widget to inspect. Language 1 selects the
    // empty second font entry, so the default "Hei" is used.
    EXPECT_EQ(label->Resolve().text, "加载中");
    EXPECT_EQ(label->Resolve().font, "Hei");

    // A field the label does not have is an error naming it; nothing is built.
    try {
        engine::Template::Parse(R"({"name": "P", "components": [{"type": "Custom.LocalizationText",
            "fields": {"LocalisationID": 9}}]})",
                                "UI/Bad");
        // Reached only if Parse returns normally; without it the test would pass when no exception
        // is thrown.
        ADD_FAILURE() << "an unknown field was accepted";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("LocalisationID"));
    }
}

TEST_F(Localization, ARealLabelTakesTheTextAndFontOfEachLanguage) {
    auto* manager = LocalizationManager::Instance();
    manager->SetLanguage(0);
    auto* node = engine::Node::Create("caption");
    // Keeps the label from applying until the widget and all fields are ready; activation below
    // then does it in one go.
    node->SetActive(false);
    auto* text = node->AddComponent<engine::ui::Text>();
    text->text = "placeholder";
    text->font = "Template Font";
    auto* label = node->AddComponent<LocalizationText>();
    label->LocalizationID = 9;
    // No default font is set, so the empty entry for language 0 resolves to no font at all, which
    // leaves the widget's font untouched.
    label->m_FontMap = {"", "WenQuanYi Micro Hei"};
    node->SetActive(true);
    EXPECT_EQ(text->text, "Loading");
    EXPECT_EQ(text->font, "Template Font") << "no font for language 0: the label keeps its own";

    manager->SetLanguage(1);
    EXPECT_EQ(text->text, "加载中");
    EXPECT_EQ(text->font, "WenQuanYi Micro Hei");

    // Language 2 lacks the id: the text stays, and with no font there the font too.
    manager->SetLanguage(2);
    EXPECT_EQ(text->text, "加载中");
    EXPECT_EQ(text->font, "WenQuanYi Micro Hei");

    // A localized node without a label is left alone.
    engine::Node::Create("bare")->AddComponent<LocalizationText>()->Apply();
}

}  // namespace
