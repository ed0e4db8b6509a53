#pragma once
// The replaceable source of every script file: running a file, `require`,
// `dofile` and `loadfile` all ask the state's loader. The default loader reads
// files below its search directories; the host installs its own.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brio::lua {

// A script file as the state loads it.
struct LuaChunkSource {
    std::string bytes;
    std::string chunkName;      // "@Framework/Main.lua": messages show "Framework/Main.lua:3:"
    bool allowByteCode = true;  // false: only text is accepted
    // The file the bytes came from, for messages ("/pkg/Lua/Framework/Main.bytes");
    // empty: the chunk name.
    std::string origin;
};

class LuaFileLoader {
public:
    virtual ~LuaFileLoader() = default;

    // The bytes of the file `fileName` as a script named it ("Framework/Main.lua",
    // or a module path "a/b" without extension); none when it is not found.
    virtual std::optional<std::string> ReadFile(const std::string& fileName);

    // What the state loads: ReadFile's bytes with the chunk name for messages.
    // Byte code is accepted only from loaders that read the package or the cache.
    virtual std::optional<LuaChunkSource> Fetch(const std::string& fileName);

    // The folders on disk whose files ReadFile serves, most preferred first
    // (a changed file there may be a script that ran); none when scripts come
    // from elsewhere.
    virtual std::vector<std::string> SourceFolders() const { return searchPaths; }

    // The name messages show for `fileName` (".lua" added to a bare module path).
    static std::string DisplayName(std::string_view fileName);
    // False for names that could leave the script folders: absolute paths,
    // drive letters and ".." segments.
    static bool IsSafeName(std::string_view fileName);

    // Directories the default ReadFile searches, in order.
    std::vector<std::string> searchPaths;
};

}  // namespace brio::lua
