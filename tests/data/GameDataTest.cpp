/*
 * Tests game-data tables, where each XML row becomes one record object that is kept by its integer
 * id. The two record types list their fields in Reflect; parsing turns a row's texts into those
 * fields, and the resulting map sits in a cache shared by all users of that record type. The tests
 * follow that path from text to record, then the cache's life (first read, Reload, Load,
 * SetDataMap), and last the same data as seen through the type registry. The cache is static, so
 * what one test loads stays loaded for later code in the same process.
 */
#include "data/GameData.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/Debug.h"
#include "engine/Math.h"
#include "engine/Platform.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"

using engine::LogCapture;
using engine::LogLevel;

namespace Custom {

// Its text form is the integer: "2" in the table gives Gold.
enum class Rank : int32_t { None = 0, Gold = 2 };

// The type passes itself to GameData as the template argument, so it gets a table and a loader
// separate from those of UrlConfig. The initial values below matter: a field that is absent or
// does not convert keeps them.
struct HeroConfig : GameData<HeroConfig> {
    static inline std::string fileName = "Config/HeroConfig.xml";

    std::string name = "nobody";
    int32_t level = 1;
    float speed = 0;
    bool boss = false;
    int64_t exp = 0;
    Rank rank = Rank::None;
    engine::Vector3 spawn;
    std::vector<int32_t> skills;
    std::map<int32_t, std::string> drops;
    std::string secret = "kept";  // not described: never filled

    // Only what is listed here can be filled from a table. The title entry has a getter and no
    // setter, so a row that names it cannot store anything.
    static void Reflect(engine::TypeBuilder<HeroConfig>& t) {
        DescribeRecord(t, "HeroConfig", "Custom")
            .Field("name", &HeroConfig::name)
            .Field("level", &HeroConfig::level)
            .Field("speed", &HeroConfig::speed)
            .Field("boss", &HeroConfig::boss)
            .Field("exp", &HeroConfig::exp)
            .Field("rank", &HeroConfig::rank)
            .Field("spawn", &HeroConfig::spawn)
            .Field("skills", &HeroConfig::skills)
            .Field("drops", &HeroConfig::drops)
            .Property("title", [](const HeroConfig& h) { return h.name + "!"; });
    }
};

// A record type without a table of its own (filled from downloaded text).
struct UrlConfig : GameData<UrlConfig> {
    std::string url;
    static void Reflect(engine::TypeBuilder<UrlConfig>& t) {
        DescribeRecord(t, "UrlConfig").Field("url", &UrlConfig::url);
    }
};

}  // namespace Custom

using Custom::FileUtil;
using Custom::HeroConfig;
using Custom::UrlConfig;

namespace {

// The first row mixes suffixed tags (name_s) with plain ones (boss) and adds padding, odd case, an
// undescribed field and an unknown one. The second has a level that is no number, followed by a
// valid speed, to show that one bad field does not stop the rest.
const char* kHeroes = R"(<HeroConfig>
  <hero>
    <id_i>1</id_i><name_s> Ann </name_s><level_i>2.5</level_i><speed_f>1.5</speed_f><boss>TRUE</boss>
    <exp_l>9007199254740993</exp_l><rank>2</rank><spawn>1,2,3</spawn><skills>4, 5 ,6</skills>
    <drops_m>1:sword,2:shield</drops_m><secret>leaked</secret><unknown>ignored</unknown>
  </hero>
  <hero><id>2</id><level>x</level><speed>2</speed></hero>
</HeroConfig>)";

// Gives each test an empty folder in which pkg plays the package and persist/Cache the cache. The
// directories remembered by FileUtil are reset after the switch, since they could still point to
// the folder of an earlier test.
class GameDataFiles : public ::testing::Test {
protected:
    void SetUp() override {
        brio::test::UseTempPlatform(root, {.data = "persist", .packageIsDataPath = false});
        FileUtil::ResetCachedDirs();
    }
    brio::test::TempDir root;
};

}  // namespace

TEST(GameData, FillsPropertiesByNameAndConvertsEachField) {
    LogCapture log;
    auto map = HeroConfig::ParseDataFromText(kHeroes, "Config/HeroConfig.xml");
    ASSERT_TRUE(map);
    ASSERT_EQ(map->size(), 2u);
    const HeroConfig& ann = *map->at(1);
    EXPECT_EQ(ann.id, 1);
    EXPECT_EQ(ann.name, "Ann");
    // 2.5 lies halfway between two integers and goes to the even one, 2.
    EXPECT_EQ(ann.level, 2);
    EXPECT_EQ(ann.speed, 1.5f);
    EXPECT_TRUE(ann.boss);
    // Integers pass through a double, which has 53 bits of precision: 9007199254740993 is 2^53 + 1
    // and comes out as 2^53.
    EXPECT_EQ(ann.exp, 9007199254740992);
    EXPECT_EQ(ann.rank, Custom::Rank::Gold);
    EXPECT_EQ(ann.spawn, (engine::Vector3{1, 2, 3}));
    EXPECT_EQ(ann.skills, (std::vector<int32_t>{4, 5, 6}));
    EXPECT_EQ(ann.drops, (std::map<int32_t, std::string>{{1, "sword"}, {2, "shield"}}));
    EXPECT_EQ(ann.secret, "kept");

    // A field that does not convert: the reason, then the property and the text;
    // the record is still there with that property at its default.
    const HeroConfig& second = *map->at(2);
    EXPECT_EQ(second.id, 2);
    EXPECT_EQ(second.level, 1);
    EXPECT_EQ(second.speed, 2.0f);
    EXPECT_EQ(second.name, "nobody");
    EXPECT_EQ(log.Messages(LogLevel::Error),
              (std::vector<std::string>{"'x' is not a valid int32", "PropertyName:level Value:x"}));
}

// A failed field costs two log entries, the reason and then the property with its text. Only the
// second is compared here, and the row still counts as loaded.
TEST(GameData, ReadOnlyPropertiesAreReportedLikeBadFields) {
    LogCapture log;
    auto map = HeroConfig::ParseDataFromText("<t><r><id>1</id><title>t</title></r></t>", "T");
    ASSERT_TRUE(map);
    EXPECT_EQ(map->size(), 1u);
    const auto errors = log.Messages(LogLevel::Error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "PropertyName:title Value:t");
}

TEST(GameData, GetValueOfAMissingKeyLogsTheTypesFullName) {
    HeroConfig::LoadFromText(kHeroes, "Config/HeroConfig.xml");
    ASSERT_TRUE(HeroConfig::GetValue(1));
    EXPECT_EQ(HeroConfig::GetValue(1)->name, "Ann");
    // Capturing starts after the table is loaded, so the unreadable level in the second row does
    // not show up among the errors compared below.
    LogCapture log;
    EXPECT_EQ(HeroConfig::GetValue(9), nullptr);
    EXPECT_EQ(log.Messages(LogLevel::Error),
              std::vector<std::string>{"GameData.GetValue:Custom.HeroConfig获取Key为9的值失败"});
}

// The first check needs a process in which HeroConfig's table has not been loaded yet; a table
// left by another test would be returned instead of null.
TEST_F(GameDataFiles, DataMapLoadsOnFirstReadAndRetriesAfterAFailure) {
    LogCapture log;
    EXPECT_EQ(HeroConfig::dataMap(), nullptr);  // no file yet: stays none
    EXPECT_EQ(HeroConfig::GetValue(1), nullptr);

    root.Write("pkg/Config/HeroConfig.xml", kHeroes);
    // The failed reads above were not remembered as a result, so this read tries the file again
    // and finds it.
    auto first = HeroConfig::dataMap();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 2u);
    EXPECT_EQ(HeroConfig::dataMap(), first);  // cached

    // Reload reads the table again (the cache wins over the package); Load and
    // SetDataMap replace the cache; parsing leaves it alone.
    root.Write("persist/Cache/Config/HeroConfig.xml", "<t><r><id>7</id><name>Cat</name></r></t>");
    EXPECT_EQ(HeroConfig::dataMap(), first);
    HeroConfig::Reload();
    EXPECT_EQ(HeroConfig::GetValue(7)->name, "Cat");
    root.Write("persist/Cache/Other.xml", "<t><r><id>8</id></r></t>");
    EXPECT_EQ(HeroConfig::ParseDataFromFile("Other.xml")->size(), 1u);
    EXPECT_EQ(HeroConfig::dataMap()->size(), 1u);
    // The table in use and the one just parsed both have one row, so size alone cannot tell them
    // apart; key 7 can.
    EXPECT_TRUE(HeroConfig::dataMap()->contains(7));
    HeroConfig::Load("Other.xml");
    EXPECT_TRUE(HeroConfig::dataMap()->contains(8));
    // A failed load empties the cache; the next read loads the type's own table.
    HeroConfig::Load("Config/Nothing.xml");
    EXPECT_TRUE(HeroConfig::dataMap()->contains(7));
    HeroConfig::SetDataMap(std::make_shared<HeroConfig::DataMap>());
    // An empty map still counts as a loaded table. If it were taken for "none", this read would
    // load the file again and bring back key 7.
    EXPECT_TRUE(HeroConfig::dataMap()->empty());
}

// Without a file name there is nothing to load, and the result is an empty map, not null as for a
// missing file. Records then come only from text handed to LoadFromText.
TEST_F(GameDataFiles, ATypeWithoutAFileNameHasAnEmptyTable) {
    auto map = UrlConfig::GetDataMap();
    ASSERT_TRUE(map);
    EXPECT_TRUE(map->empty());
    UrlConfig::LoadFromText("<t><r><id>3</id><url>http://x</url></r></t>", "downloaded");
    EXPECT_EQ(UrlConfig::GetValue(3)->url, "http://x");
}

TEST(GameData, RecordTypesAreDescribedToTheRegistry) {
    const engine::TypeInfo& t = engine::TypeRegistry::Get<HeroConfig>();
    EXPECT_EQ(t.fullName, "Custom.HeroConfig");
    EXPECT_EQ(t.kind, engine::TypeKind::Class);
    EXPECT_TRUE(t.IsA(&engine::TypeRegistry::Get<Custom::GameDataBase>()));
    ASSERT_TRUE(t.FindField("fileName"));
    EXPECT_EQ(t.FindField("fileName")->get(nullptr).AsString(), "Config/HeroConfig.xml");
    // Names are case-sensitive: "ID" is a static text, read with a null object, while "id" further
    // down is the record's own key and needs an object.
    EXPECT_EQ(t.FindField("ID")->get(nullptr).AsString(), "id");

    HeroConfig::LoadFromText(kHeroes, "Config/HeroConfig.xml");
    const engine::FieldInfo* dataMap = t.FindField("dataMap");
    ASSERT_TRUE(dataMap && dataMap->isStatic);
    const engine::Variant map = dataMap->get(nullptr);
    ASSERT_EQ(map.AsMap().size(), 2u);
    EXPECT_EQ(map.AsMap()[0].first.AsInt(), 1);
    // Scripts see the cached records themselves.
    auto ann = engine::reflect::FromVariant<std::shared_ptr<HeroConfig>>(map.AsMap()[0].second);
    EXPECT_EQ(ann, HeroConfig::GetValue(1));
    EXPECT_EQ(t.FindField("id")->get(ann.get()).AsInt(), 1);

    // The lookup takes the name and the number of parameters. The method is static, so it is
    // invoked on a null object, and the returned pointer must be the cached record itself, not an
    // equal copy.
    const engine::MethodInfo* getValue = t.FindMethod("GetValue", 1);
    ASSERT_TRUE(getValue);
    const engine::Variant args[] = {engine::Variant(2)};
    auto second =
        engine::reflect::FromVariant<std::shared_ptr<HeroConfig>>(getValue->invoke(nullptr, args));
    EXPECT_EQ(second, HeroConfig::GetValue(2));
}
