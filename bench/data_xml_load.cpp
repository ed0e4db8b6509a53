// Loading a record table: 100,000 rows of 8 fields (plus the id) from XML text
// into records. Items per second are fields.
#include <benchmark/benchmark.h>

#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "data/GameData.h"
#include "data/XMLParser.h"
#include "engine/Debug.h"
#include "engine/Math.h"

namespace {

struct BenchConfig : Custom::GameData<BenchConfig> {
    std::string name;
    int32_t level = 0;
    float speed = 0;
    bool boss = false;
    int64_t exp = 0;
    double ratio = 0;
    std::vector<int32_t> skills;
    engine::Vector3 spawn;

    static void Reflect(engine::TypeBuilder<BenchConfig>& t) {
        DescribeRecord(t, "BenchConfig")
            .Field("name", &BenchConfig::name)
            .Field("level", &BenchConfig::level)
            .Field("speed", &BenchConfig::speed)
            .Field("boss", &BenchConfig::boss)
            .Field("exp", &BenchConfig::exp)
            .Field("ratio", &BenchConfig::ratio)
            .Field("skills", &BenchConfig::skills)
            .Field("spawn", &BenchConfig::spawn);
    }
};

constexpr int kRows = 100'000;
constexpr int kFields = 8;

const std::string& Table() {
    static const std::string text = [] {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<BenchConfig>\n";
        for (int i = 0; i < kRows; ++i) {
            s += "  <item><id_i>" + std::to_string(i) + "</id_i><name_s>hero_" + std::to_string(i) +
                 "</name_s><level_i>" + std::to_string(i % 100) + "</level_i><speed_f>" +
                 std::to_string(i % 7) + ".25</speed_f><boss>" + (i % 2 ? "true" : "0") +
                 "</boss><exp_l>" + std::to_string(i * 1000LL) + "</exp_l><ratio>0." +
                 std::to_string(i % 1000) + "</ratio><skills>1,2," + std::to_string(i % 50) +
                 "</skills><spawn>1.5," + std::to_string(i % 30) + ",0</spawn></item>\n";
        }
        return s + "</BenchConfig>\n";
    }();
    return text;
}

void BM_LoadTableIntoRecords(benchmark::State& state) {
    engine::Debug::SetConsoleEnabled(false);
    const std::string& text = Table();
    for (auto _ : state) {
        auto map = BenchConfig::ParseDataFromText(text, "Config/BenchConfig.xml");
        if (!map || map->size() != kRows) state.SkipWithError("table did not load");
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * kRows * kFields);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadTableIntoRecords)->Unit(benchmark::kMillisecond);

// The two stages apart: XML to the parsed form, and the parsed form to records.
void BM_ParseTableOnly(benchmark::State& state) {
    engine::Debug::SetConsoleEnabled(false);
    const std::string& text = Table();
    for (auto _ : state) {
        std::optional<Custom::XmlTable> table;
        Custom::XMLParser::LoadText(text, "Config/BenchConfig.xml", table);
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * kRows * kFields);
}
BENCHMARK(BM_ParseTableOnly)->Unit(benchmark::kMillisecond);

void BM_FillRecordsOnly(benchmark::State& state) {
    engine::Debug::SetConsoleEnabled(false);
    std::optional<Custom::XmlTable> table;
    Custom::XMLParser::LoadText(Table(), "Config/BenchConfig.xml", table);
    for (auto _ : state) {
        auto map = Custom::GameDataLoader::LoadXMLDataImp<BenchConfig>(*table);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * kRows * kFields);
}
BENCHMARK(BM_FillRecordsOnly)->Unit(benchmark::kMillisecond);

// Reference: pugixml's own parse of the same text, the floor under the loader.
void BM_PugixmlDocumentOnly(benchmark::State& state) {
    const std::string& text = Table();
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetItemsProcessed(state.iterations() * kRows * kFields);
}
BENCHMARK(BM_PugixmlDocumentOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
