#include "resources/MemoryZip.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "engine/Format.h"
#include "storage/StorageErrors.h"

namespace Custom {

namespace {

// Names and messages of an archive may hold anything; keep them printable.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    return out;
}

struct ArchiveDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct EntryClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// ---- writing ----

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Raw Deflate at level 9; zlib gives the same bytes for the same input.
std::string Deflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ArchiveError("MemoryZip: cannot start Deflate");
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw ArchiveError("MemoryZip: Deflate failed");
    out.resize(produced);
    return out;
}

constexpr uint32_t kDosDate = (0u << 9) | (1u << 5) | 1u;  // 1980-01-01
constexpr uint32_t kDosTime = 0;
constexpr uint32_t kMax32 = 0xffffffffu;

}  // namespace

std::vector<ZipEntry> MemoryZip::Read(std::string_view bytes, const ZipLimits& limits) {
    if (bytes.empty()) throw ArchiveError("not a ZIP archive (no data)");
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (!src) {
        std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw ArchiveError("cannot open ZIP archive: " + text);
    }
    zip_t* raw = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!raw) {
        zip_source_free(src);
        std::string text = zip_error_strerror(&err);
        zip_error_fini(&err);
        throw ArchiveError("cannot open ZIP archive: " + text);
    }
    zip_error_fini(&err);
    std::unique_ptr<zip_t, ArchiveDiscard> za(raw);

    const zip_int64_t count = zip_get_num_entries(raw, 0);
    if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries)
        throw ArchiveError(engine::Format("ZIP archive has {0} entries, more than the limit of {1}",
                                          count, limits.maxEntries));
    std::vector<ZipEntry> entries;
    entries.reserve(static_cast<size_t>(count));
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(raw, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            throw ArchiveError(engine::Format("cannot read entry {0}: {1}", i, zip_strerror(raw)));
        ZipEntry e;
        e.name = st.name;
        e.isDirectory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
        if (st.size > limits.maxEntryBytes)
            throw ArchiveError(
                engine::Format("entry {0} unpacks to {1} bytes, more than the limit "
                               "of {2}",
                               Printable(e.name), st.size, limits.maxEntryBytes));
        total += st.size;
        if (total > limits.maxTotalBytes)
            throw ArchiveError(
                engine::Format("ZIP archive unpacks to more than {0} bytes", limits.maxTotalBytes));
        if (!e.isDirectory && st.size > 0) {
            std::unique_ptr<zip_file_t, EntryClose> f(zip_fopen_index(raw, index, 0));
            if (!f)
                throw ArchiveError("cannot read entry " + Printable(e.name) + ": " +
                                   zip_strerror(raw));
            e.data.resize(static_cast<size_t>(st.size));
            size_t got = 0;
            while (got < e.data.size()) {
                const zip_int64_t n = zip_fread(f.get(), e.data.data() + got, e.data.size() - got);
                if (n < 0)
                    throw ArchiveError("cannot read entry " + Printable(e.name) + ": " +
                                       zip_file_strerror(f.get()));
                if (n == 0) break;
                got += static_cast<size_t>(n);
            }
            // A stream longer or shorter than its stated size is damage.
            char extra;
            if (got != e.data.size() || zip_fread(f.get(), &extra, 1) != 0)
                throw ArchiveError("entry " + Printable(e.name) + " does not match its size");
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

std::string MemoryZip::Write(const std::vector<ZipEntry>& entries, bool deflate,
                             const std::vector<std::string>& stored) {
    if (entries.size() > 0xffff) throw ArchiveError("MemoryZip: more than 65535 entries");
    std::string out, central;
    for (const ZipEntry& e : entries) {
        if (e.name.empty() || e.name.size() > 0xffff)
            throw ArchiveError("MemoryZip: bad entry name '" + Printable(e.name) + "'");
        const std::string name = e.isDirectory && e.name.back() != '/' ? e.name + "/" : e.name;
        const std::string& data = e.isDirectory ? std::string() : e.data;
        if (data.size() >= kMax32 || out.size() >= kMax32)
            throw ArchiveError("MemoryZip: archive too large for a ZIP without ZIP64");
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        std::string packed;
        uint32_t method = 0;
        const bool keepStored = std::find(stored.begin(), stored.end(), e.name) != stored.end();
        if (deflate && !keepStored && !data.empty()) {
            packed = Deflate(data);
            method = 8;
            if (packed.size() >= data.size()) {
                packed.clear();
                method = 0;
            }
        }
        const std::string& body = method == 8 ? packed : data;
        const bool utf8 = std::any_of(name.begin(), name.end(),
                                      [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        const uint32_t flags = utf8 ? 0x0800 : 0;
        const uint32_t offset = static_cast<uint32_t>(out.size());

        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, flags);
        Put16(out, method);
        Put16(out, kDosTime);
        Put16(out, kDosDate);
        Put32(out, crc);
        Put32(out, static_cast<uint32_t>(body.size()));
        Put32(out, static_cast<uint32_t>(data.size()));
        Put16(out, static_cast<uint32_t>(name.size()));
        Put16(out, 0);
        out += name;
        out += body;

        Put32(central, 0x02014b50);
        Put16(central, 0x0314);  // made by: Unix, version 2.0
        Put16(central, 20);
        Put16(central, flags);
        Put16(central, method);
        Put16(central, kDosTime);
        Put16(central, kDosDate);
        Put32(central, crc);
        Put32(central, static_cast<uint32_t>(body.size()));
        Put32(central, static_cast<uint32_t>(data.size()));
        Put16(central, static_cast<uint32_t>(name.size()));
        Put16(central, 0);  // extra
        Put16(central, 0);  // comment
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        Put32(central, e.isDirectory ? (040755u << 16) | 0x10 : (0100644u << 16));
        Put32(central, offset);
        central += name;
    }
    if (out.size() + central.size() >= kMax32)
        throw ArchiveError("MemoryZip: archive too large for a ZIP without ZIP64");
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

}  // namespace Custom
