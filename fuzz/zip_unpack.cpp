// Unpacks arbitrary bytes as a ZIP archive into a scratch directory and checks
// that nothing lands outside it and nothing but files and directories appears.
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "engine/Debug.h"
#include "storage/StorageErrors.h"
#include "storage/ZIPTool.h"

namespace fs = std::filesystem;

namespace {

// Scratch layout: root/a/b/t is the target, so ".." steps that escape land
// somewhere the walk below sees.
struct Scratch {
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "fuzz_zip_unpack.XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        root = tmpl;
        engine::Debug::SetConsoleEnabled(false);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
};

const fs::path& Root() {
    static const Scratch scratch;
    return scratch.root;
}

// Declared sizes above this are not unpacked, to keep each run quick.
constexpr uint64_t MaxDeclared = 64u << 20;

bool Reasonable(const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
    zip_error_fini(&err);
    if (!za) {
        if (src) zip_source_free(src);
        return true;  // unreadable: ZIPTool must say so
    }
    uint64_t total = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) == 0 &&
            (st.valid & ZIP_STAT_SIZE))
            total += st.size;
    }
    zip_discard(za);
    return total <= MaxDeclared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& root = Root();
    const fs::path target = root / "a" / "b" / "t";
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (!Reasonable(bytes)) return 0;

    try {
        if (size % 2 == 0) {
            Custom::ZIPTool::DecompressMemoryToDirectory(bytes, target);
        } else {
            std::istringstream in(bytes);
            Custom::ZIPTool::DecompressToDirectory(in, target);
        }
    } catch (const Custom::StorageError&) {
        // damaged archives and unwritable names are reported, which is fine
    }
    try {
        Custom::ZIPTool::UnpackMemory(bytes);
    } catch (const Custom::ArchiveError&) {
    }

    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        const bool insideTarget = p.native().starts_with(target.native() + "/");
        const bool onTheWay = p == root / "a" || p == root / "a" / "b" || p == target;
        if (!insideTarget && !onTheWay) std::abort();  // written outside the target
        if (it->is_symlink() || !(it->is_directory() || it->is_regular_file())) std::abort();
    }
    std::error_code ec;
    fs::remove_all(root / "a", ec);
    return 0;
}
