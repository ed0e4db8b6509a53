// Resource loading costs.
//
// BM_LoadBundlesSync / BM_LoadBundlesAsync: 20, 200 or 2,000 of the package's
// 2,000 bundles of one template each (about 4 KB), every one depending on two of
// 10 shared bundles that depend on one base bundle, loaded synchronously from
// their files or asynchronously through file:// web requests, then unloaded.
// The counters give the time per bundle and, for the asynchronous load, the
// frames from the first request to the last callback; the figure to watch is
// how the time per bundle holds from 20 to 2,000.
//
// BM_LuaScriptLookup: GetLuaScriptDataFromZip on a code archive of 500 scripts
// (the bytes copied out, as the loader gets them) and the copy-free look-up.
//
// BM_NodePoolCycle: one New and one Recycle of a pooled template instance.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchPackage.h"
#include "data/SystemConfig.h"
#include "engine/Allocator.h"
#include "engine/Debug.h"
#include "engine/World.h"
#include "resources/BundleBuilder.h"
#include "resources/MemoryZip.h"
#include "resources/NodePool.h"
#include "resources/ResourcesManager.h"

namespace {

namespace fs = std::filesystem;
using Custom::ResourcesManager;

constexpr int kBundles = 2000;  // in the package; each run loads state.range(0)
constexpr int kShared = 10;

using bench::WriteFile;

std::string TemplateBundle(const std::string& name, const std::string& asset) {
    Custom::CollectedBundle b;
    b.index.name = name;
    Custom::BundleAssetInfo info;
    info.name = asset;
    info.kind = Custom::AssetKind::Template;
    info.file = asset + ".json";
    b.index.assets.push_back(info);
    std::string children;
    for (int i = 0; i < 40; ++i)
        children += std::string(i ? ", " : "") + "{\"name\": \"Child" + std::to_string(i) +
                    "\", \"rect\": {\"anchorMin\": [0, 0], \"anchorMax\": [1, 1]}}";
    b.files[info.file] = "{\"name\": \"" + asset + "\", \"children\": [" + children + "]}";
    return Custom::BundleBuilder::Pack(b);
}

// The package, once per process.
struct Package {
    bench::ScratchDir scratch{"resources"};
    const fs::path& root = scratch.path;
    Package() {
        engine::Debug::SetConsoleEnabled(false);
        const fs::path dir = root / "pkg/AssetBundles/Linux";
        std::map<std::string, std::vector<std::string>> deps;
        WriteFile(dir / "base.bundle", TemplateBundle("base.bundle", "Base"));
        deps["base.bundle"] = {};
        for (int i = 0; i < kShared; ++i) {
            std::string n = "shared/s" + std::to_string(i) + ".bundle";
            WriteFile(dir / n, TemplateBundle(n, "S"));
            deps[n] = {"base.bundle"};
        }
        for (int i = 0; i < kBundles; ++i) {
            std::string n = "ui/panel" + std::to_string(i) + ".bundle";
            WriteFile(dir / n, TemplateBundle(n, "Panel"));
            deps[n] = {"shared/s" + std::to_string(i % kShared) + ".bundle",
                       "shared/s" + std::to_string((i + 3) % kShared) + ".bundle"};
        }
        Custom::CollectedBundle m;
        m.index.name = "Linux";
        m.index.kind = "manifest";
        Custom::BundleAssetInfo info;
        info.name = "AssetBundleManifest";
        info.kind = Custom::AssetKind::AssetBundleManifest;
        info.file = "m.json";
        m.index.assets.push_back(info);
        m.files["m.json"] = Custom::AssetBundleManifest::Make(deps, {})->ToJson();
        WriteFile(dir / "Linux", Custom::BundleBuilder::Pack(m));
        WriteFile(root / "pkg/Resources/Coin.json", "{\"name\": \"Coin\"}");

        bench::OpenPackage(root);
        Custom::SystemConfig::Instance()->IsUseAssetBundle = true;
        bool done = false;
        ResourcesManager::Instance()->LoadBundleIndex([&](bool) { done = true; });
        while (!done) engine::World::Instance().RunFrame(1.0 / 60);
    }
};

// As the host does first thing in main.
[[maybe_unused]] const bool kTuned = (engine::TuneAllocator(), true);

Package& Pkg() {
    static Package package;
    return package;
}

void UnloadAll(int count) {
    auto* rm = ResourcesManager::Instance();
    for (int i = 0; i < count; ++i)
        rm->UnloadAssetBundle("ui/panel" + std::to_string(i) + ".bundle");
}

void BM_LoadBundlesSync(benchmark::State& state) {
    Pkg();
    auto* rm = ResourcesManager::Instance();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(
                rm->LoadAssetBundleSync("ui/panel" + std::to_string(i), "Panel"));
        state.PauseTiming();
        UnloadAll(count);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["us_per_bundle"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_LoadBundlesSync)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

void BM_LoadBundlesAsync(benchmark::State& state) {
    Pkg();
    auto* rm = ResourcesManager::Instance();
    const int count = static_cast<int>(state.range(0));
    int64_t frames = 0;
    for (auto _ : state) {
        int arrived = 0;
        for (int i = 0; i < count; ++i)
            rm->LoadAssetBundle("ui/panel" + std::to_string(i), "Panel",
                                [&](engine::Object*) { ++arrived; });
        while (arrived < count) {
            engine::World::Instance().RunFrame(1.0 / 60);
            ++frames;
        }
        state.PauseTiming();
        UnloadAll(count);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["us_per_bundle"] =
        benchmark::Counter(static_cast<double>(state.iterations() * count),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_LoadBundlesAsync)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

std::vector<std::string>& ScriptNames() {
    static std::vector<std::string> names;
    return names;
}

void LoadArchive() {
    auto* rm = ResourcesManager::Instance();
    if (rm->m_IsInitLuaZipData) return;
    std::vector<Custom::ZipEntry> entries;
    for (int i = 0; i < 500; ++i) {
        std::string name = "Lua/Game/Module" + std::to_string(i) + ".lua";
        entries.push_back({name, false, std::string(2000, 'x')});
        ScriptNames().push_back(name);
    }
    rm->ParseZip(Custom::MemoryZip::Write(entries));
    rm->m_IsInitLuaZipData = true;
}

void BM_LuaScriptLookup(benchmark::State& state) {
    Pkg();
    LoadArchive();
    auto* rm = ResourcesManager::Instance();
    const bool copy = state.range(0) != 0;
    size_t i = 0;
    for (auto _ : state) {
        const std::string& name = ScriptNames()[i++ % ScriptNames().size()];
        if (copy)
            benchmark::DoNotOptimize(rm->GetLuaScriptDataFromZip(name));
        else
            benchmark::DoNotOptimize(rm->FindLuaScriptData(name));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(copy ? "GetLuaScriptDataFromZip (2 KB copied)" : "FindLuaScriptData");
}
BENCHMARK(BM_LuaScriptLookup)->Arg(1)->Arg(0);

void BM_NodePoolCycle(benchmark::State& state) {
    Pkg();
    Custom::SystemConfig::Instance()->IsUseAssetBundle = false;
    auto& pool = Custom::NodePool::Instance();
    pool.Init("Coin", 4);
    for (auto _ : state) {
        engine::Node* coin = pool.New("Coin", 0);
        pool.Recycle("Coin", coin);
    }
    state.SetItemsProcessed(state.iterations());
    Custom::SystemConfig::Instance()->IsUseAssetBundle = true;
}
BENCHMARK(BM_NodePoolCycle);

}  // namespace

BENCHMARK_MAIN();
