// An update of 20 packages totalling about 50 MiB from a content server on
// loopback, in process: version record, download, digest, staged unpacking and
// recording of every package (the frame loop runs without pacing). What a player
// waits, from process start, is bench/peers/update.sh's measure (brio run against
// curl, md5sum and unzip from nginx).
//
//   bench_update_flow --prepare DIR    writes DIR/src and the content folder DIR/content
//   BRIO_BENCH_UPDATE_DIR=DIR BRIO_BENCH_UPDATE_URL=http://127.0.0.1:PORT/ bench_update_flow
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchFiles.h"
#include "engine/Debug.h"
#include "engine/Platform.h"
#include "engine/Settings.h"
#include "engine/World.h"
#include "storage/FileUtil.h"
#include "update/ContentPacker.h"
#include "update/VersionManager2.h"

namespace fs = std::filesystem;

namespace {

constexpr int Packages = 20;

using bench::RandomBytes;
using bench::Rng;

using bench::WriteFile;

// Each package: 8 incompressible files of 315 KiB (textures, sounds) and 4 text
// files of 64 KiB (scripts, tables); about 2.5 MiB zipped.
void Prepare(const fs::path& dir) {
    Rng rng{0x2545F4914F6CDD1Dull};
    static const char* words[] = {"local ", "function ", "return ", "end\n",  "self.",  "id=",
                                  "<Item ", "/>\n",      "window",  "Config", "value ", "0, "};
    for (int p = 0; p < Packages; ++p) {
        fs::path pkg = dir / "src/packages" / ("pack" + std::to_string(p));
        for (int f = 0; f < 8; ++f) {
            WriteFile(pkg / ("Art/blob" + std::to_string(f) + ".bin"),
                      RandomBytes(315 * 1024, rng));
        }
        for (int f = 0; f < 4; ++f) {
            std::string text;
            while (text.size() < 64 * 1024) text += words[rng.Next() % 12];
            WriteFile(pkg / ("Lua/file" + std::to_string(f) + ".lua"), text);
        }
    }
    WriteFile(dir / "src/content.json", "{}");
    Custom::ContentPacker::Options o;
    o.source = (dir / "src").string();
    o.output = (dir / "content").string();
    auto result = Custom::ContentPacker::Pack(o);
    uint64_t total = 0;
    for (const auto& p : result.packages) total += static_cast<uint64_t>(p.info->resSize);
    std::printf("%zu packages, %.1f MiB\n", result.packages.size(), double(total) / (1 << 20));
}

void BM_UpdateFromLoopback(benchmark::State& state) {
    const char* dirEnv = std::getenv("BRIO_BENCH_UPDATE_DIR");
    const char* urlEnv = std::getenv("BRIO_BENCH_UPDATE_URL");
    if (!dirEnv || !urlEnv) {
        state.SkipWithError(
            "set BRIO_BENCH_UPDATE_DIR and BRIO_BENCH_UPDATE_URL (bench/peers/update.sh)");
        return;
    }
    const fs::path dir = dirEnv;
    engine::Debug::SetConsoleEnabled(false);
    engine::Settings::Instance().Set("update.ProgressBar", "off");
    auto& platform = engine::Platform::Instance();
    platform.streamingAssetsPath = (dir / "pkg").string();
    WriteFile(dir / "pkg/Config/ServerConfig.xml",
              "<root><R><id>0</id><CfgMapURL>" + std::string(urlEnv) +
                  "CfgURLConfig.xml</CfgMapURL><Version>1.0</Version></R></root>");
    WriteFile(dir / "pkg/Config/VersionInfo.xml",
              "<root><ProgramVersion>1</ProgramVersion></root>");
    uint64_t bytes = 0;
    for (const auto& e : fs::directory_iterator(dir / "content/packages")) bytes += e.file_size();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir / "data");
        platform.persistentDataPath = (dir / "data").string();
        Custom::FileUtil::ResetCachedDirs();
        state.ResumeTiming();
        bool done = false;
        Custom::VersionManager2::Instance().UpdateGame([&](bool) { done = true; });
        while (!done && !platform.QuitRequested()) engine::World::Instance().RunFrame(1.0 / 60);
        if (!done) state.SkipWithError("the update did not finish");
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_UpdateFromLoopback)
    ->Name("VersionManager2.UpdateGame/" + std::to_string(Packages) + "packages")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        Prepare(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
