#pragma once
// Files for the benchmarks' scratch packages: a folder of the process's own,
// removed with everything in it, whole-file writes, and repeatable random bytes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

// <temp>/brio-bench-<name>-<pid>.
struct ScratchDir {
    explicit ScratchDir(const std::string& name)
        : path(std::filesystem::temp_directory_path() /
               ("brio-bench-" + name + "-" + std::to_string(::getpid()))) {}
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path path;
};

// Writes `data` to `path` (parents created); throws when it cannot.
inline void WriteFile(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// xorshift64: the same bytes on every run from one seed.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

// `n` incompressible bytes (textures, sounds).
inline std::string RandomBytes(size_t n, Rng& rng) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng.Next();
        for (size_t j = 0; j < 8 && i + j < n; ++j) out[i + j] = static_cast<char>(v >> (8 * j));
    }
    return out;
}

}  // namespace bench
