#include "storage/ZIPTool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>
#include <system_error>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Settings.h"
#include "storage/AtomicFile.h"
#include "storage/StorageErrors.h"

namespace fs = std::filesystem;

namespace Custom {
namespace {

constexpr size_t CopyBufferSize = 1 << 16;
constexpr double kDefaultMaxUnpackedMB = 2048;

// ---------------------------------------------------------------- libzip glue

struct ArchiveDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;

struct EntryClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using EntryPtr = std::unique_ptr<zip_file_t, EntryClose>;

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// Owns a zip_error_t for the calls that report through one.
class ZipError {
public:
    ZipError() { zip_error_init(&m_Error); }
    ~ZipError() { zip_error_fini(&m_Error); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    zip_error_t* Get() { return &m_Error; }
    std::string Text() { return zip_error_strerror(&m_Error); }

private:
    zip_error_t m_Error;
};

std::string CodeText(int code) {
    ZipError e;
    zip_error_set(e.Get(), code, errno);
    return e.Text();
}

[[noreturn]] void Fail(const std::string& what, zip_t* za) {
    throw ArchiveError(what + ": " + zip_strerror(za));
}

// Entry names and messages may hold anything; keep log lines printable.
std::string Printable(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            out += '?';
        else
            out += c;
    }
    return out;
}

// A seekable std::istream from its position at opening to its end, as a libzip source.
class StreamSource {
public:
    StreamSource(std::istream& in, std::streamoff start, std::streamoff size)
        : m_In(in), m_Start(start), m_Size(static_cast<zip_uint64_t>(size)) {}

    static zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        return static_cast<StreamSource*>(user)->Handle(data, len, cmd);
    }

    zip_error_t* Error() { return m_Error.Get(); }

private:
    zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                m_Pos = 0;
                return 0;
            case ZIP_SOURCE_READ: {
                const zip_uint64_t n = std::min(len, m_Size - m_Pos);
                if (n == 0) return 0;
                m_In.clear();
                m_In.seekg(m_Start + static_cast<std::streamoff>(m_Pos));
                m_In.read(static_cast<char*>(data), static_cast<std::streamsize>(n));
                const auto got = static_cast<zip_uint64_t>(m_In.gcount());
                if (got == 0 && m_In.bad()) {
                    zip_error_set(m_Error.Get(), ZIP_ER_READ, EIO);
                    return -1;
                }
                m_Pos += got;
                return static_cast<zip_int64_t>(got);
            }
            case ZIP_SOURCE_CLOSE:
            case ZIP_SOURCE_FREE:
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, m_Error.Get());
                if (!st) return -1;
                zip_stat_init(st);
                st->size = m_Size;
                st->valid |= ZIP_STAT_SIZE;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(m_Error.Get(), data, len);
            case ZIP_SOURCE_SEEK: {
                const zip_int64_t pos =
                    zip_source_seek_compute_offset(m_Pos, m_Size, data, len, m_Error.Get());
                if (pos < 0) return -1;
                m_Pos = static_cast<zip_uint64_t>(pos);
                return 0;
            }
            case ZIP_SOURCE_TELL:
                return static_cast<zip_int64_t>(m_Pos);
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                    ZIP_SOURCE_SUPPORTS, -1);
            default:
                zip_error_set(m_Error.Get(), ZIP_ER_OPNOTSUPP, 0);
                return -1;
        }
    }

    std::istream& m_In;
    std::streamoff m_Start;
    zip_uint64_t m_Size;
    zip_uint64_t m_Pos = 0;
    ZipError m_Error;
};

// ---------------------------------------------------------------- opening archives

ArchivePtr OpenFromSource(zip_source_t* src, const std::string& origin) {
    ZipError err;
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, err.Get());
    if (!za) {
        zip_source_free(src);
        throw ArchiveError("cannot open ZIP archive " + origin + ": " + err.Text());
    }
    return ArchivePtr(za);
}

ArchivePtr OpenFile(const fs::path& file) {
    // libzip reads a zero-length file as an empty archive; an empty download is damage.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec) throw IOError(ec.message(), file);
    if (size == 0) throw ArchiveError("not a ZIP archive (empty file): " + file.string());
    int code = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!za) throw ArchiveError("cannot open ZIP archive " + file.string() + ": " + CodeText(code));
    return ArchivePtr(za);
}

ArchivePtr OpenMemory(const std::string& data) {
    if (data.empty()) throw ArchiveError("not a ZIP archive (no data)");
    ZipError err;
    zip_source_t* src = zip_source_buffer_create(data.data(), data.size(), 0, err.Get());
    if (!src) throw ArchiveError("cannot open ZIP archive in memory: " + err.Text());
    return OpenFromSource(src, "in memory");
}

// ---------------------------------------------------------------- entry names

struct EntryPath {
    fs::path relative;
    bool isDirectory = false;
};

bool IsDirectoryName(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

// Where an entry lands below the target, or nothing when it would land outside
// it (absolute names, drive letters, ".." steps climbing out) or on the target
// itself. Back-slashes count as separators.
std::optional<EntryPath> ResolveEntryName(std::string_view raw) {
    std::string name(raw);
    const bool isDirectory = IsDirectoryName(name);
    if (isDirectory && name.front() == '\\') name.erase(0, 1);
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/') return std::nullopt;

    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + pos, end - pos);
        if (parts.empty() && pos == 0 && part.size() >= 2 && part[1] == ':' &&
            ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z')))
            return std::nullopt;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            if (fs::path(part).has_root_name()) return std::nullopt;
            parts.push_back(part);
        }
        pos = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    EntryPath entry;
    entry.isDirectory = isDirectory;
    for (const auto part : parts) entry.relative /= fs::path(part);
    return entry;
}

// ---------------------------------------------------------------- unpacking

void CreateDirectories(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) throw IOError("cannot create directory (" + ec.message() + ")", dir);
}

// Reads one entry's data. Besides libzip's checksum test, the data must be as
// long as the entry says: a shorter or longer Deflate stream is damage, and a
// lying size must not let a small archive unpack without bound.
class EntryReader {
public:
    EntryReader(zip_t* za, zip_uint64_t index, std::string_view name) : m_Name(name) {
        zip_stat_t st;
        if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) m_Size = st.size;
        m_File.reset(zip_fopen_index(za, index, 0));
        if (!m_File) Fail("cannot read entry " + Printable(name), za);
    }

    // The declared size, when known, capped for use as a reservation.
    size_t SizeHint() const {
        return static_cast<size_t>(std::min<zip_uint64_t>(m_Size.value_or(0), 1 << 24));
    }

    // The next chunk; 0 at the end of the entry.
    size_t Read(char* buffer, size_t size) {
        const zip_int64_t n = zip_fread(m_File.get(), buffer, size);
        if (n < 0)
            throw ArchiveError("cannot read entry " + Printable(m_Name) + ": " +
                               zip_file_strerror(m_File.get()));
        m_Read += static_cast<zip_uint64_t>(n);
        if (m_Size && (m_Read > *m_Size || (n == 0 && m_Read != *m_Size)))
            throw ArchiveError("entry " + Printable(m_Name) + " does not match its size");
        return static_cast<size_t>(n);
    }

private:
    std::string m_Name;
    EntryPtr m_File;
    std::optional<zip_uint64_t> m_Size;
    zip_uint64_t m_Read = 0;
};

// The setting zip.MaxUnpackedMB in bytes.
uint64_t MaxUnpackedBytes() {
    double mb = engine::Settings::Instance().GetNumber("zip.MaxUnpackedMB", kDefaultMaxUnpackedMB);
    if (mb <= 0) mb = kDefaultMaxUnpackedMB;
    return static_cast<uint64_t>(mb * 1024 * 1024);
}

std::string Mb(uint64_t bytes) {
    return engine::Format("{0:F1} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// Bytes unpacked so far against the limit: data that lies about its sizes stops here.
class UnpackBudget {
public:
    explicit UnpackBudget(uint64_t limit) : m_Limit(limit) {}
    void Take(size_t n) {
        m_Used += n;
        if (m_Used > m_Limit)
            throw ArchiveError("ZIPTool: the archive unpacks to more than the limit of " +
                               Mb(m_Limit) + " (setting zip.MaxUnpackedMB)");
    }

private:
    uint64_t m_Limit;
    uint64_t m_Used = 0;
};

// The declared unpacked size of the file entries (those `take` accepts); over the
// limit, refused before anything is unpacked.
template <typename Take>
uint64_t DeclaredTotal(zip_t* za, uint64_t limit, Take take) {
    uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) continue;
        if (IsDirectoryName(st.name) || !take(st.name)) continue;
        total += st.size;
        if (total > limit)
            throw ArchiveError("ZIPTool: the archive declares more than the limit of " + Mb(limit) +
                               " unpacked (setting zip.MaxUnpackedMB)");
    }
    return total;
}

// Free bytes for an unprivileged writer on the file system that holds `dir` (or
// its nearest existing parent); nothing when unknown.
std::optional<uint64_t> FreeBytes(fs::path dir) {
    struct statvfs vfs {};
    while (::statvfs(dir.c_str(), &vfs) != 0) {
        if (!dir.has_parent_path() || dir.parent_path() == dir) return std::nullopt;
        dir = dir.parent_path();
    }
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

void Extract(zip_t* za, const fs::path& targetPath) {
    const fs::path target = fs::absolute(targetPath).lexically_normal();
    const uint64_t limit = MaxUnpackedBytes();
    const uint64_t declared = DeclaredTotal(
        za, limit, [](const char* name) { return ResolveEntryName(name).has_value(); });
    if (declared > 0) {
        const auto free = FreeBytes(target);
        if (free && declared > *free)
            throw IOError("ZIPTool: the archive needs " + Mb(declared) + " and the disk has " +
                              Mb(*free) + " free",
                          target);
    }
    UnpackBudget budget(limit);
    const zip_int64_t count = zip_get_num_entries(za, 0);
    std::unique_ptr<char[]> buffer;
    fs::path lastParent;
    std::vector<fs::path> written;  // directories whose entries are flushed at the end
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(za, index, 0);
        if (!rawName) Fail("cannot read entry name", za);
        const std::string_view name(rawName);
        const auto entry = ResolveEntryName(name);
        if (!entry) {
            engine::Debug::LogWarning("ZIPTool: skipped entry outside the target directory: " +
                                      Printable(name));
            continue;
        }
        const fs::path path = target / entry->relative;
        if (entry->isDirectory) {
            CreateDirectories(path);
            continue;
        }
        const fs::path parent = path.parent_path();
        if (parent != lastParent) {
            CreateDirectories(parent);
            lastParent = parent;
            if (std::find(written.begin(), written.end(), parent) == written.end())
                written.push_back(parent);
        }
        if (!buffer) buffer = std::make_unique<char[]>(CopyBufferSize);
        EntryReader reader(za, index, name);
        AtomicFile out(path);
        while (const size_t n = reader.Read(buffer.get(), CopyBufferSize)) {
            budget.Take(n);
            out.Write(buffer.get(), n);
        }
        out.Commit(false);
    }
    for (const auto& dir : written) AtomicFile::SyncDirectory(dir);
}

// ---------------------------------------------------------------- packing

struct Item {
    fs::path source;
    std::string name;  // without the trailing '/' of a directory
    bool isDirectory = false;
};

// Absolute, normalised, without a trailing separator (except for a root).
fs::path CleanAbsolute(const fs::path& p) {
    fs::path a = fs::absolute(p).lexically_normal();
    if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
    return a;
}

// `full` without the leading `base`; throws when `full` is not below `base`.
std::string NameBelow(const fs::path& full, const fs::path& base) {
    const std::string f = full.generic_string();
    const std::string b = base.generic_string();
    const bool below = f.size() > b.size() && f.compare(0, b.size(), b) == 0 &&
                       (b.back() == '/' || f[b.size()] == '/');
    if (!below) throw ArchiveError("cannot archive " + f + ": not below " + b);
    std::string name = f.substr(b.size());
    while (!name.empty() && name.front() == '/') name.erase(0, 1);
    return name;
}

std::vector<Item> TreeItems(const fs::path& sourcePath, bool isIncludeFirstDir) {
    const fs::path source = CleanAbsolute(sourcePath);
    std::error_code ec;
    if (!fs::is_directory(source, ec)) throw IOError("not a directory", source);
    const fs::path base = isIncludeFirstDir ? source.parent_path() : source;

    std::vector<fs::path> dirs, files;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& entry = *it;
        std::error_code typeEc;
        if (fs::is_directory(entry.symlink_status(typeEc)))
            dirs.push_back(entry.path());
        else if (fs::is_regular_file(entry.status(typeEc)))
            files.push_back(entry.path());
    }
    if (ec) throw IOError("cannot list directory (" + ec.message() + ")", source);
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());

    std::vector<Item> items;
    items.reserve(dirs.size() + files.size());
    for (const auto& d : dirs) items.push_back({d, NameBelow(d, base), true});
    for (const auto& f : files) items.push_back({f, NameBelow(f, base), false});
    return items;
}

// A file's data as a Deflate stream of stored blocks, for level 0: libzip takes
// Deflate level 0 for its default level, so the entry gets this stream ready-made.
// Its stat names Deflate, with the file's size; once the stream has ended, the
// size and CRC of the data read, which libzip writes into the headers.
class StoredBlocksSource {
public:
    static zip_source_t* Create(zip_t* za, const fs::path& file) {
        std::unique_ptr<StoredBlocksSource> self(new StoredBlocksSource());
        self->m_File = zip_source_file(za, file.c_str(), 0, -1);
        if (!self->m_File) Fail("cannot add " + file.string(), za);
        zip_stat_t st;
        if (zip_source_stat(self->m_File, &st) == 0) {
            if (st.valid & ZIP_STAT_MTIME) self->m_Mtime = st.mtime;
            if (st.valid & ZIP_STAT_SIZE) self->m_Size = st.size;
        }
        zip_source_t* src = zip_source_function(za, Callback, self.get());
        if (!src) Fail("cannot add " + file.string(), za);
        (void)self.release();  // freed by ZIP_SOURCE_FREE
        return src;
    }

    ~StoredBlocksSource() {
        EndStream();
        zip_source_free(m_File);
    }
    StoredBlocksSource(const StoredBlocksSource&) = delete;
    StoredBlocksSource& operator=(const StoredBlocksSource&) = delete;

private:
    StoredBlocksSource() = default;

    static zip_int64_t Callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        auto* self = static_cast<StoredBlocksSource*>(user);
        if (cmd == ZIP_SOURCE_FREE) {
            delete self;
            return 0;
        }
        return self->Handle(data, len, cmd);
    }

    zip_int64_t FailWith(int code, int system = 0) {
        zip_error_set(m_Error.Get(), code, system);
        return -1;
    }

    zip_int64_t FailFromFile() {
        zip_error_t* e = zip_source_error(m_File);
        return FailWith(zip_error_code_zip(e), zip_error_code_system(e));
    }

    void EndStream() {
        if (m_Chunk) deflateEnd(&m_Stream);
        m_Chunk.reset();
    }

    zip_int64_t Open() {
        EndStream();
        if (zip_source_open(m_File) < 0) return FailFromFile();
        m_Stream = z_stream{};
        if (deflateInit2(&m_Stream, 0, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            zip_source_close(m_File);
            return FailWith(ZIP_ER_ZLIB);
        }
        m_Chunk = std::make_unique<unsigned char[]>(CopyBufferSize);
        m_Read = 0;
        m_ReadCrc = crc32(0, nullptr, 0);
        m_InputDone = m_Finished = false;
        return 0;
    }

    zip_int64_t Read(void* data, zip_uint64_t len) {
        m_Stream.next_out = static_cast<Bytef*>(data);
        m_Stream.avail_out = static_cast<uInt>(std::min<zip_uint64_t>(len, 1u << 30));
        const uInt room = m_Stream.avail_out;
        while (!m_Finished && m_Stream.avail_out > 0) {
            if (m_Stream.avail_in == 0 && !m_InputDone) {
                const zip_int64_t n = zip_source_read(m_File, m_Chunk.get(), CopyBufferSize);
                if (n < 0) return FailFromFile();
                m_Read += static_cast<zip_uint64_t>(n);
                m_ReadCrc = crc32(m_ReadCrc, m_Chunk.get(), static_cast<uInt>(n));
                m_InputDone = n == 0;
                m_Stream.next_in = m_Chunk.get();
                m_Stream.avail_in = static_cast<uInt>(n);
            }
            const uInt inBefore = m_Stream.avail_in, outBefore = m_Stream.avail_out;
            const int rc = deflate(&m_Stream, m_InputDone ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_Finished = true;
            } else if ((rc != Z_OK && rc != Z_BUF_ERROR) ||
                       (m_Stream.avail_in == inBefore && m_Stream.avail_out == outBefore &&
                        (m_InputDone || inBefore > 0))) {
                return FailWith(ZIP_ER_ZLIB);  // an error, or no progress
            }
        }
        return static_cast<zip_int64_t>(room - m_Stream.avail_out);
    }

    zip_int64_t Handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
        switch (cmd) {
            case ZIP_SOURCE_OPEN:
                return Open();
            case ZIP_SOURCE_READ:
                return Read(data, len);
            case ZIP_SOURCE_CLOSE:
                EndStream();
                zip_source_close(m_File);
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, m_Error.Get());
                if (!st) return -1;
                zip_stat_init(st);
                st->comp_method = ZIP_CM_DEFLATE;
                st->valid |= ZIP_STAT_COMP_METHOD;
                st->size = m_Finished ? m_Read : m_Size;
                st->valid |= ZIP_STAT_SIZE;
                if (m_Finished) {
                    st->crc = static_cast<zip_uint32_t>(m_ReadCrc);
                    st->valid |= ZIP_STAT_CRC;
                }
                if (m_Mtime) {
                    st->mtime = *m_Mtime;
                    st->valid |= ZIP_STAT_MTIME;
                }
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
                auto* attributes =
                    ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, len, m_Error.Get());
                if (!attributes) return -1;
                if (zip_source_get_file_attributes(m_File, attributes) < 0) return FailFromFile();
                // Deflate option bits 1 and 2: the fastest setting.
                attributes->general_purpose_bit_flags = 0x0006;
                attributes->general_purpose_bit_mask = 0x0006;
                attributes->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
                return 0;
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(m_Error.Get(), data, len);
            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap(
                    ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                    ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                    ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
            default:
                return FailWith(ZIP_ER_OPNOTSUPP);
        }
    }

    zip_source_t* m_File = nullptr;
    zip_uint64_t m_Size = 0;  // the file's when added; the data read decides
    std::optional<time_t> m_Mtime;
    ZipError m_Error;
    // While open: the Deflate stream and the copy buffer it reads from.
    z_stream m_Stream{};
    std::unique_ptr<unsigned char[]> m_Chunk;
    zip_uint64_t m_Read = 0;
    uLong m_ReadCrc = 0;
    bool m_InputDone = false;
    bool m_Finished = false;
};

void CheckLevel(int zipLevel) {
    if (zipLevel < 0 || zipLevel > 9)
        throw ArchiveError("ZIP level must be 0 to 9, got " + std::to_string(zipLevel));
}

void AddItems(zip_t* za, const std::vector<Item>& items, int zipLevel, bool isResetTime) {
    const time_t now = std::time(nullptr);
    for (const Item& item : items) {
        zip_int64_t index;
        if (item.isDirectory) {
            index = zip_dir_add(za, item.name.c_str(), ZIP_FL_ENC_GUESS);
            if (index < 0) Fail("cannot add directory " + item.name, za);
        } else {
            zip_source_t* src = zipLevel == 0 ? StoredBlocksSource::Create(za, item.source)
                                              : zip_source_file(za, item.source.c_str(), 0, -1);
            if (!src) Fail("cannot add " + item.source.string(), za);
            index = zip_file_add(za, item.name.c_str(), src, ZIP_FL_ENC_GUESS);
            if (index < 0) {
                zip_source_free(src);
                Fail("cannot add " + item.name, za);
            }
            // Every level is Deflate; level 0's stream comes deflated from its source.
            if (zipLevel > 0 &&
                zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                         static_cast<zip_uint32_t>(zipLevel)) < 0)
                Fail("cannot set compression of " + item.name, za);
        }
        // Reset times are written as zeros after the archive is finished.
        if (!isResetTime && zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), now, 0) < 0)
            Fail("cannot set time of " + item.name, za);
    }
}

// The end record of an archive without entries (libzip writes nothing then).
std::string EmptyArchive() {
    return std::string("PK\x05\x06", 4) + std::string(18, '\0');
}

// Random access to a finished archive, for patching fields in place.
class ArchiveBytes {
public:
    virtual ~ArchiveBytes() = default;
    virtual uint64_t Size() = 0;
    virtual std::string Read(uint64_t offset, size_t size) = 0;
    virtual void Write(uint64_t offset, const std::string& data) = 0;
};

class MemoryBytes : public ArchiveBytes {
public:
    explicit MemoryBytes(std::string& data) : m_Data(data) {}
    uint64_t Size() override { return m_Data.size(); }
    std::string Read(uint64_t offset, size_t size) override {
        if (offset > m_Data.size() || size > m_Data.size() - offset)
            throw ArchiveError("archive shorter than its directory says");
        return m_Data.substr(offset, size);
    }
    void Write(uint64_t offset, const std::string& data) override {
        m_Data.replace(offset, data.size(), data);
    }

private:
    std::string& m_Data;
};

class FileBytes : public ArchiveBytes {
public:
    explicit FileBytes(const fs::path& path) : m_Path(path) {
        m_Fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (m_Fd < 0) throw IOError(std::strerror(errno), path);
    }
    ~FileBytes() override {
        if (m_Fd >= 0) ::close(m_Fd);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    uint64_t Size() override {
        struct stat st {};
        if (::fstat(m_Fd, &st) != 0) throw IOError(std::strerror(errno), m_Path);
        return static_cast<uint64_t>(st.st_size);
    }
    std::string Read(uint64_t offset, size_t size) override {
        std::string out(size, '\0');
        if (::pread(m_Fd, out.data(), size, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(size))
            throw IOError("short read", m_Path);
        return out;
    }
    void Write(uint64_t offset, const std::string& data) override {
        if (::pwrite(m_Fd, data.data(), data.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(data.size()))
            throw IOError("short write", m_Path);
    }
    void Close() {
        const int fd = m_Fd;
        m_Fd = -1;
        if (::close(fd) != 0) throw IOError(std::strerror(errno), m_Path);
    }

private:
    fs::path m_Path;
    int m_Fd = -1;
};

uint64_t Le(const std::string& s, size_t at, size_t width) {
    if (at + width > s.size()) throw ArchiveError("truncated archive record");
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i)
        v |= uint64_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

// Sets the DOS date and time of every entry (central and local headers) to 0.
// libzip turns a DOS stamp into calendar time and back, so it cannot write 0/0.
void ZeroDosTimes(ArchiveBytes& bytes) {
    const uint64_t size = bytes.Size();
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(size, 22 + 0xFFFF + 20));
    const std::string tail = bytes.Read(size - tailSize, tailSize);
    const size_t eocd = tail.rfind(std::string("PK\x05\x06", 4));
    if (eocd == std::string::npos || eocd + 22 > tail.size())
        throw ArchiveError("archive end record missing");
    uint64_t count = Le(tail, eocd + 10, 2);
    uint64_t cdSize = Le(tail, eocd + 12, 4);
    uint64_t cdOffset = Le(tail, eocd + 16, 4);
    if (count == 0xFFFF || cdSize == 0xFFFFFFFF || cdOffset == 0xFFFFFFFF) {
        if (eocd < 20 || Le(tail, eocd - 20, 4) != 0x07064b50)
            throw ArchiveError("ZIP64 locator missing");
        const std::string rec = bytes.Read(Le(tail, eocd - 20 + 8, 8), 56);
        if (Le(rec, 0, 4) != 0x06064b50) throw ArchiveError("ZIP64 end record missing");
        count = Le(rec, 32, 8);
        cdSize = Le(rec, 40, 8);
        cdOffset = Le(rec, 48, 8);
    }
    std::string cd = bytes.Read(cdOffset, static_cast<size_t>(cdSize));
    const std::string zeros(4, '\0');
    size_t at = 0;
    for (uint64_t n = 0; n < count; ++n) {
        if (Le(cd, at, 4) != 0x02014b50) throw ArchiveError("bad central directory header");
        const size_t nameLen = Le(cd, at + 28, 2), extraLen = Le(cd, at + 30, 2),
                     commentLen = Le(cd, at + 32, 2);
        uint64_t local = Le(cd, at + 42, 4);
        if (local == 0xFFFFFFFF) {
            // ZIP64 extra: sizes first when theirs are saturated, then the offset.
            size_t e = at + 46 + nameLen;
            const size_t extraEnd = e + extraLen;
            while (e + 4 <= extraEnd) {
                const uint64_t id = Le(cd, e, 2), len = Le(cd, e + 2, 2);
                if (id == 1) {
                    size_t field = e + 4;
                    if (Le(cd, at + 24, 4) == 0xFFFFFFFF) field += 8;
                    if (Le(cd, at + 20, 4) == 0xFFFFFFFF) field += 8;
                    local = Le(cd, field, 8);
                    break;
                }
                e += 4 + len;
            }
        }
        cd.replace(at + 12, 4, zeros);
        if (Le(bytes.Read(local, 4), 0, 4) != 0x04034b50) throw ArchiveError("bad local header");
        bytes.Write(local + 10, zeros);
        at += 46 + nameLen + extraLen + commentLen;
    }
    bytes.Write(cdOffset, cd);
}

void WriteEmptyArchiveFile(const fs::path& out) {
    ReplaceFileAtomically(out, EmptyArchive());
}

// Adds the items and writes the central directory; on any failure the archive is
// discarded. `what` names the archive in the error.
void FillAndClose(zip_t* za, const std::vector<Item>& items, int zipLevel, bool isResetTime,
                  const std::string& what) {
    try {
        AddItems(za, items, zipLevel, isResetTime);
    } catch (...) {
        zip_discard(za);
        throw;
    }
    if (zip_close(za) < 0) {
        const std::string text = zip_strerror(za);
        zip_discard(za);
        throw ArchiveError("cannot write ZIP archive" + what + ": " + text);
    }
}

// A private folder beside an archive's target, of AtomicFile's temporary kind, for
// libzip's files (its own temporaries included); removed on every way out, and
// by the start-up sweep after a kill.
class WorkFolder {
public:
    explicit WorkFolder(const fs::path& target) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_Dir = engine::AtomicFile::TemporaryName(target);
            if (::mkdir(m_Dir.c_str(), 0700) == 0) return;
            if (errno != EEXIST) break;
        }
        const int err = errno;
        m_Dir.clear();
        throw IOError(std::string("Cannot create the file (") + std::strerror(err) + ")", target);
    }
    ~WorkFolder() {
        std::error_code ec;
        fs::remove_all(m_Dir, ec);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    const fs::path& Path() const { return m_Dir; }

private:
    fs::path m_Dir;
};

void WriteArchiveFile(const fs::path& out, const std::vector<Item>& items, int zipLevel,
                      bool isResetTime) {
    CheckLevel(zipLevel);
    if (items.empty()) return WriteEmptyArchiveFile(out);
    // libzip builds the archive in a folder of its own and it is then put in place
    // whole, as AtomicFile does; the target must be a file.
    AtomicFile::CheckReplaceable(out);
    WorkFolder work(out);
    const fs::path built = work.Path() / "archive.zip";
    int code = 0;
    zip_t* za = zip_open(built.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        throw ArchiveError("cannot create ZIP archive " + out.string() + ": " + CodeText(code));
    FillAndClose(za, items, zipLevel, isResetTime, " " + out.string());
    if (isResetTime) {
        FileBytes bytes(built);
        ZeroDosTimes(bytes);
        bytes.Close();
    }
    AtomicFile::CommitWritten(built, out);
}

std::string WriteArchiveMemory(const std::vector<Item>& items, int zipLevel, bool isResetTime) {
    CheckLevel(zipLevel);
    if (items.empty()) return EmptyArchive();
    ZipError err;
    zip_source_t* raw = zip_source_buffer_create(nullptr, 0, 0, err.Get());
    if (!raw) throw ArchiveError("cannot create ZIP buffer: " + err.Text());
    zip_t* za = zip_open_from_source(raw, ZIP_TRUNCATE, err.Get());
    if (!za) {
        zip_source_free(raw);
        throw ArchiveError("cannot create ZIP archive: " + err.Text());
    }
    zip_source_keep(raw);  // the buffer outlives the archive, which drops its own reference
    const SourcePtr buffer(raw);
    FillAndClose(za, items, zipLevel, isResetTime, "");
    zip_stat_t st;
    if (zip_source_stat(raw, &st) < 0 || zip_source_open(raw) < 0)
        throw ArchiveError("cannot read ZIP buffer: " +
                           std::string(zip_error_strerror(zip_source_error(raw))));
    std::string data(static_cast<size_t>(st.size), '\0');
    const zip_int64_t n = zip_source_read(raw, data.data(), data.size());
    zip_source_close(raw);
    if (n != static_cast<zip_int64_t>(data.size())) throw ArchiveError("cannot read ZIP buffer");
    if (isResetTime) {
        MemoryBytes bytes(data);
        ZeroDosTimes(bytes);
    }
    return data;
}

// The include / exclude lists of PackFiles' filter.
class NameFilter {
public:
    explicit NameFilter(const std::string& filter) {
        size_t pos = 0;
        while (pos <= filter.size()) {
            size_t end = filter.find(';', pos);
            if (end == std::string::npos) end = filter.size();
            std::string part = filter.substr(pos, end - pos);
            pos = end + 1;
            if (part.empty()) continue;
            bool exclude = false;
            if (part[0] == '+' || part[0] == '-') {
                exclude = part[0] == '-';
                part.erase(0, 1);
            }
            (exclude ? m_Exclude : m_Include).emplace_back(part, std::regex::ECMAScript);
        }
    }
    bool Pass(const std::string& name) const {
        const auto matches = [&](const std::regex& r) { return std::regex_search(name, r); };
        if (!m_Include.empty() && std::none_of(m_Include.begin(), m_Include.end(), matches))
            return false;
        return std::none_of(m_Exclude.begin(), m_Exclude.end(), matches);
    }

private:
    std::vector<std::regex> m_Include, m_Exclude;
};

}  // namespace

// ---------------------------------------------------------------- packing

void ZIPTool::CompressDirectory(const fs::path& sourcePath, const fs::path& outputFilePath) {
    CompressDirectory(sourcePath, outputFilePath, 0, true, false);
}

void ZIPTool::CompressDirectory(const fs::path& sourcePath, const fs::path& outputFilePath,
                                int zipLevel, bool isIncludeFirstDir, bool isResetTime) {
    WriteArchiveFile(outputFilePath, TreeItems(sourcePath, isIncludeFirstDir), zipLevel,
                     isResetTime);
}

void ZIPTool::CompressDirectory(std::ostream& target, const fs::path& sourcePath, int zipLevel,
                                bool isIncludeFirstDir, bool isResetTime) {
    const std::string data =
        WriteArchiveMemory(TreeItems(sourcePath, isIncludeFirstDir), zipLevel, isResetTime);
    target.write(data.data(), static_cast<std::streamsize>(data.size()));
    target.flush();
    if (!target) throw IOError("ZIPTool.CompressDirectory: cannot write the target stream");
}

void ZIPTool::CompressFiles(const std::vector<std::string>& fileList, const std::string& removePath,
                            const fs::path& zipFilePath, int zipLevel, bool isIncludeFirstDir,
                            bool isResetTime) {
    const fs::path remove = CleanAbsolute(removePath);
    const fs::path base = isIncludeFirstDir ? remove.parent_path() : remove;
    std::vector<Item> items;
    items.reserve(fileList.size());
    for (const std::string& listed : fileList) {
        const bool isDirectory = IsDirectoryName(listed);
        std::string trimmed = listed;
        while (IsDirectoryName(trimmed)) trimmed.pop_back();
        const fs::path source = CleanAbsolute(trimmed);
        items.push_back({source, NameBelow(source, base), isDirectory});
    }
    WriteArchiveFile(zipFilePath, items, zipLevel, isResetTime);
}

bool ZIPTool::PackFiles(const fs::path& filename, const fs::path& directory,
                        const std::string& fileFilter) {
    try {
        const NameFilter filter(fileFilter);
        const fs::path dir = CleanAbsolute(directory);
        std::vector<Item> items;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file()) {
                if (filter.Pass(name)) items.push_back({entry.path(), name, false});
            } else if (entry.is_directory() && fs::is_empty(entry.path())) {
                items.push_back({entry.path(), name, true});
            }
        }
        std::sort(items.begin(), items.end(),
                  [](const Item& a, const Item& b) { return a.name < b.name; });
        WriteArchiveFile(filename, items, 6, false);
        return true;
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        return false;
    }
}

// ---------------------------------------------------------------- unpacking

void ZIPTool::DecompressToDirectory(const fs::path& targetPath, const fs::path& zipFilePath) {
    std::error_code ec;
    if (!fs::is_regular_file(zipFilePath, ec)) {
        engine::Debug::LogError("ZIPTool.DecompressToDirectory :Zip文件不存在" +
                                zipFilePath.string());
        return;
    }
    const ArchivePtr za = OpenFile(zipFilePath);
    Extract(za.get(), targetPath);
}

void ZIPTool::DecompressMemoryToDirectory(const std::string& zipMemory,
                                          const fs::path& targetPath) {
    const ArchivePtr za = OpenMemory(zipMemory);
    Extract(za.get(), targetPath);
}

void ZIPTool::DecompressToDirectory(std::istream& source, const fs::path& targetPath) {
    const std::streamoff start = source.tellg();
    std::streamoff end = -1;
    if (start >= 0 && source.seekg(0, std::ios::end)) end = source.tellg();
    if (start < 0 || end < start) {
        // Not seekable: take the rest of the stream into memory.
        source.clear();
        std::string data(std::istreambuf_iterator<char>(source), {});
        return DecompressMemoryToDirectory(data, targetPath);
    }
    if (end == start) throw ArchiveError("not a ZIP archive (empty stream)");
    StreamSource stream(source, start, end - start);
    zip_source_t* src = zip_source_function_create(StreamSource::Callback, &stream, stream.Error());
    if (!src) throw ArchiveError("cannot read ZIP stream");
    const ArchivePtr za = OpenFromSource(src, "from stream");
    Extract(za.get(), targetPath);
}

std::string ZIPTool::UnpackMemory(const std::string& zipMemory) {
    const ArchivePtr za = OpenMemory(zipMemory);
    const uint64_t limit = MaxUnpackedBytes();
    DeclaredTotal(za.get(), limit, [](const char*) { return true; });
    UnpackBudget budget(limit);
    std::string out;
    const auto chunk = std::make_unique<char[]>(CopyBufferSize);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(za.get(), index, 0);
        if (!rawName) Fail("cannot read entry name", za.get());
        if (IsDirectoryName(rawName)) continue;
        EntryReader reader(za.get(), index, rawName);
        out.reserve(out.size() + reader.SizeHint());
        while (const size_t n = reader.Read(chunk.get(), CopyBufferSize)) {
            budget.Take(n);
            out.append(chunk.get(), n);
        }
    }
    return out;
}

bool ZIPTool::UnpackFiles(const fs::path& file, const fs::path& dir) {
    try {
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) throw IOError("no such archive file", file);
        CreateDirectories(dir);
        const ArchivePtr za = OpenFile(file);
        Extract(za.get(), dir);
        return true;
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        return false;
    }
}

}  // namespace Custom
