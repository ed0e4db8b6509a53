// Parses arbitrary bytes as a record table and fills records of every field kind
// from it. Bad input must end in a logged error, never a crash; what parses must
// keep its rows in order with unique ids.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/GameData.h"
#include "data/XMLParser.h"
#include "engine/Debug.h"
#include "engine/Math.h"

namespace {

enum class Kind : int16_t { A = 1 };

struct FuzzConfig : Custom::GameData<FuzzConfig> {
    std::string name;
    int32_t level = 0;
    uint8_t small = 0;
    int64_t big = 0;
    float speed = 0;
    double ratio = 0;
    bool flag = false;
    Kind kind = Kind::A;
    engine::Vector3 pos;
    engine::Color color;
    std::vector<int32_t> list;
    std::map<std::string, float> map;

    static void Reflect(engine::TypeBuilder<FuzzConfig>& t) {
        DescribeRecord(t, "FuzzConfig")
            .Field("name", &FuzzConfig::name)
            .Field("level", &FuzzConfig::level)
            .Field("small", &FuzzConfig::small)
            .Field("big", &FuzzConfig::big)
            .Field("speed", &FuzzConfig::speed)
            .Field("ratio", &FuzzConfig::ratio)
            .Field("flag", &FuzzConfig::flag)
            .Field("kind", &FuzzConfig::kind)
            .Field("pos", &FuzzConfig::pos)
            .Field("color", &FuzzConfig::color)
            .Field("list", &FuzzConfig::list)
            .Field("map", &FuzzConfig::map);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Debug::SetConsoleEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<Custom::XmlTable> table;
    const bool ok = Custom::XMLParser::LoadText(text, "Fuzz.xml", table);
    if (ok != table.has_value()) std::abort();
    if (!table) return 0;

    std::map<int32_t, int> seen;
    for (const auto& [id, row] : *table) {
        if (seen[id]++) std::abort();
        for (const auto& [name, value] : row)
            if (name == "id") std::abort();
    }
    const auto records = Custom::GameDataLoader::LoadXMLDataImp<FuzzConfig>(*table);
    if (!records || records->size() != table->size()) std::abort();
    // The direct path from text gives the same records, in the same order.
    const auto direct = Custom::GameDataLoader::LoadXMLData<FuzzConfig>(text, "Fuzz.xml");
    if (!direct || direct->size() != records->size()) std::abort();
    auto it = table->begin();
    auto same = direct->begin();
    for (const auto& [id, record] : *records) {
        if (id != it->first || !record || record->id != id) std::abort();
        if (same->first != id || same->second->id != id || same->second->name != record->name ||
            same->second->level != record->level || same->second->list != record->list)
            std::abort();
        ++it;
        ++same;
    }
    return 0;
}
