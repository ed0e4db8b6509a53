// Cell conversion: text to 32-bit integer, float and boolean, through the type
// registry (what the record loader uses) and through the typed template.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "data/XMLUtils.h"
#include "engine/TypeRegistry.h"

namespace {

using Custom::XMLUtils;

const std::vector<std::string>& Texts(int kind) {
    static const std::vector<std::string> ints = {"0",      "17",         "-250", "4096",
                                                  "123456", "2147483647", "-9",   "88"};
    static const std::vector<std::string> floats = {"0.5",   "1.25",  "-3.75", "100",
                                                    "2.5e3", "0.001", "42.0",  "-7"};
    static const std::vector<std::string> bools = {"0",      "1", "true",  "False",
                                                   " TRUE ", "1", "false", "0"};
    return kind == 0 ? ints : kind == 1 ? floats : bools;
}

template <typename T>
void BM_Registry(benchmark::State& state, int kind) {
    const engine::TypeInfo* type = &engine::TypeRegistry::Get<T>();
    const auto& texts = Texts(kind);
    size_t i = 0;
    for (auto _ : state) {
        auto v = XMLUtils::GetValue(texts[i++ & 7], type);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename T>
void BM_Typed(benchmark::State& state, int kind) {
    const auto& texts = Texts(kind);
    size_t i = 0;
    for (auto _ : state) {
        T v = XMLUtils::GetValue<T>(texts[i++ & 7]);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_RegistryInt32(benchmark::State& s) {
    BM_Registry<int32_t>(s, 0);
}
void BM_RegistryFloat(benchmark::State& s) {
    BM_Registry<float>(s, 1);
}
void BM_RegistryBool(benchmark::State& s) {
    BM_Registry<bool>(s, 2);
}
void BM_TypedInt32(benchmark::State& s) {
    BM_Typed<int32_t>(s, 0);
}
void BM_TypedFloat(benchmark::State& s) {
    BM_Typed<float>(s, 1);
}
void BM_TypedBool(benchmark::State& s) {
    BM_Typed<bool>(s, 2);
}
BENCHMARK(BM_RegistryInt32);
BENCHMARK(BM_RegistryFloat);
BENCHMARK(BM_RegistryBool);
BENCHMARK(BM_TypedInt32);
BENCHMARK(BM_TypedFloat);
BENCHMARK(BM_TypedBool);

}  // namespace

BENCHMARK_MAIN();
