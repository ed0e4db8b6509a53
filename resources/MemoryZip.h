#pragma once
// ZIP archives held in memory, as the bundle files and the code archive use
// them: reading every entry of an archive at once (with limits on the entry
// count and sizes, so a small hostile archive cannot claim unbounded memory),
// and writing one reproducibly (entries in the order given, Deflate at a fixed
// level, every time stamp 1980-01-01 00:00, no extra fields), so the same
// input always gives the same bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Custom {

struct ZipEntry {
    std::string name;  // as stored ("Lua/Framework/Main.lua", "assets/")
    bool isDirectory = false;
    std::string data;
};

struct ZipLimits {
    size_t maxEntries = 65535;
    uint64_t maxEntryBytes = 256ull << 20;  // one entry, unpacked
    uint64_t maxTotalBytes = 1ull << 30;    // every entry together, unpacked
};

class MemoryZip {
public:
    // Every entry of the archive in `bytes`, in archive order. Throws
    // ArchiveError (storage/StorageErrors.h) for a damaged, truncated or
    // oversized archive, naming the entry where one is at fault.
    static std::vector<ZipEntry> Read(std::string_view bytes, const ZipLimits& limits = {});

    // An archive of `entries` in the given order. `deflate` false stores
    // every entry; entries whose names are in `stored` are stored anyway.
    static std::string Write(const std::vector<ZipEntry>& entries, bool deflate = true,
                             const std::vector<std::string>& stored = {});
};

}  // namespace Custom
