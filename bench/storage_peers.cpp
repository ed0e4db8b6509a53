// Throughput of the digest, the cipher envelope and unpacking, on inputs that
// bench/peers/storage.sh also feeds to md5sum, openssl and unzip.
//
//   bench_storage_peers --prepare DIR   writes the inputs into DIR and exits
//   BRIO_BENCH_STORAGE_DIR=DIR bench_storage_peers [benchmark flags]
// Without the variable the inputs are made in a temporary folder (on /dev/shm
// when there is one) and removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/BenchFiles.h"
#include "storage/DESCrypto.h"
#include "storage/MD5Tool.h"
#include "storage/ZIPTool.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t Mi = 1024 * 1024;
constexpr size_t DigestBytes = 256 * Mi;
constexpr size_t CipherBytes = 64 * Mi;
constexpr int ArchiveFiles = 2000;
const std::string FileKey = "\x3C\xA9\x52\xE7\x0B\x6D\xF1\x84";

using bench::RandomBytes;
using bench::Rng;

// Text-like content (compresses about 4:1), as configuration and scripts do.
std::string TextBytes(size_t n, Rng& rng) {
    static const char* words[] = {
        "local ", "function ", "return ", "end\n", "self.", "id=", "<Item ", "/>\n",
        "window", "Config",    "value ",  "0, ",   "name",  "if ", "then\n", "\t"};
    std::string out;
    out.reserve(n + 16);
    while (out.size() < n) out += words[rng.Next() % 16];
    out.resize(n);
    return out;
}

using bench::WriteFile;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// md5.bin (256 MiB), des.sealed (64 MiB sealed with the file key), pack.zip
// (2,000 files, about 60 MiB, half text and half incompressible, 20 folders).
void Prepare(const fs::path& dir) {
    Rng rng{0x9E3779B97F4A7C15ull};
    fs::create_directories(dir);
    WriteFile(dir / "md5.bin", RandomBytes(DigestBytes, rng));
    WriteFile(dir / "des.sealed",
              Custom::DESCrypto::Encrypt(RandomBytes(CipherBytes, rng), FileKey));

    const fs::path src = dir / "pack-src";
    for (int i = 0; i < ArchiveFiles; ++i) {
        const size_t size = 4096 + rng.Next() % 55000;
        const fs::path path = src / ("folder" + std::to_string(i % 20)) /
                              ("asset" + std::to_string(i) + (i % 2 ? ".bin" : ".lua"));
        WriteFile(path, i % 2 ? RandomBytes(size, rng) : TextBytes(size, rng));
    }
    Custom::ZIPTool::CompressDirectory(src, dir / "pack.zip", 6, false, true);
    fs::remove_all(src);
}

fs::path g_Dir;

void BM_MD5Tool_GetByFilePath(benchmark::State& state) {
    const fs::path file = g_Dir / "md5.bin";
    for (auto _ : state) benchmark::DoNotOptimize(Custom::MD5Tool::GetByFilePath(file));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_MD5Tool_Get(benchmark::State& state) {
    const std::string data = ReadFile(g_Dir / "des.sealed");
    for (auto _ : state) benchmark::DoNotOptimize(Custom::MD5Tool::Get(data));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_DESCrypto_Decrypt(benchmark::State& state) {
    const std::string sealed = ReadFile(g_Dir / "des.sealed");
    for (auto _ : state) benchmark::DoNotOptimize(Custom::DESCrypto::Decrypt(sealed, FileKey));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sealed.size()));
}

void BM_DESCrypto_Encrypt(benchmark::State& state) {
    const std::string plain(CipherBytes, 'p');
    for (auto _ : state) benchmark::DoNotOptimize(Custom::DESCrypto::Encrypt(plain, FileKey));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain.size()));
}

// Unpacks over the previous run's files, as `unzip -o` does in the peer script.
void BM_ZIPTool_DecompressToDirectory(benchmark::State& state) {
    const fs::path archive = g_Dir / "pack.zip";
    const fs::path target = g_Dir / "unpacked";
    Custom::ZIPTool::DecompressToDirectory(target, archive);  // first run creates the tree
    uint64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(target))
        if (e.is_regular_file()) bytes += e.file_size();
    for (auto _ : state) Custom::ZIPTool::DecompressToDirectory(target, archive);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["files_per_s"] =
        benchmark::Counter(double(ArchiveFiles), benchmark::Counter::kIsIterationInvariantRate);
}

fs::path TempRoot() {
    const fs::path shm = "/dev/shm";
    std::error_code ec;
    std::string tmpl = ((fs::is_directory(shm, ec) ? shm : fs::temp_directory_path()) /
                        "brio-storage-bench.XXXXXX")
                           .string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot create a temporary folder");
    return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--prepare") {
        Prepare(argv[2]);
        return 0;
    }
    bool ownDir = false;
    if (const char* dir = std::getenv("BRIO_BENCH_STORAGE_DIR")) {
        g_Dir = dir;
    } else {
        g_Dir = TempRoot();
        ownDir = true;
        Prepare(g_Dir);
    }

    for (auto* b :
         {benchmark::RegisterBenchmark("MD5Tool.GetByFilePath/256MiB", BM_MD5Tool_GetByFilePath),
          benchmark::RegisterBenchmark("MD5Tool.Get/64MiB", BM_MD5Tool_Get),
          benchmark::RegisterBenchmark("DESCrypto.Decrypt/64MiB", BM_DESCrypto_Decrypt),
          benchmark::RegisterBenchmark("DESCrypto.Encrypt/64MiB", BM_DESCrypto_Encrypt),
          benchmark::RegisterBenchmark("ZIPTool.DecompressToDirectory/2000files",
                                       BM_ZIPTool_DecompressToDirectory)})
        b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ownDir) fs::remove_all(g_Dir);
    return 0;
}
