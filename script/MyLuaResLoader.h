#pragma once
// The host's script loader: where each script file comes from (the code
// archive, or loose files of the package) and under which name (source ".lua"
// or compiled byte code, whose suffix depends on the platform).
//
// Byte code is loaded only while the system flag IsUseLuaBytecode is on, only
// from the package and the code archive, and only when IsVerifiedContent (set
// by the update flow while the version record is signed) accepts the file.
// Otherwise a binary chunk is refused with a message naming the file: Lua does
// not verify byte code, so it is only as trusted as where it came from. A
// byte-code file loads only when its header's length and digest hold
// (LuaByteCode::Open), so damage never reaches Lua.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script/LuaConst.h"
#include "script/LuaFileLoader.h"

namespace Custom {

class MyLuaResLoader : public brio::lua::LuaFileLoader {
public:
    static inline const std::string X32LuaByteCodeFileSuffix = ".bytes";
    static inline const std::string X64LuaByteCodeFileSuffix = ".64.bytes";
    // True when the process is 64-bit.
    static inline const bool IsArch64 = sizeof(void*) != 4;

    // "Lua/", then the runtime's own directory under it.
    std::vector<std::string> m_ListLuaSearchDir{"Lua/", "Lua/" + LuaConst::runtimeName + "/"};

    // ".64.bytes" on 64-bit iOS, else ".bytes".
    static std::string LuaByteCodeFileSuffix();
    // The name after the suffix rules of the system flags.
    static std::string ResolveName(const std::string& fileName);

    std::optional<std::string> ReadFile(const std::string& fileName) override;
    // Sources beside a script run by `brio script` come first, as text only.
    std::optional<brio::lua::LuaChunkSource> Fetch(const std::string& fileName) override;
    std::string m_SourceDir;
    // The script's folder under `brio script`, then the package's search
    // directories (none while the scripts come from the code archive).
    std::vector<std::string> SourceFolders() const override;
    // Whether a byte-code file (by its resolved name) is verified content; unset:
    // every file of the package and the code archive is.
    static inline std::function<bool(const std::string& name)> IsVerifiedContent;
    std::optional<std::string> GetLuaFileDataFromZip(const std::string& fileName);
    std::optional<std::string> GetLuaFileDataFromPackagedAssetsPath(const std::string& fileName);

    static void Reflect(engine::TypeBuilder<MyLuaResLoader>& t);

private:
    // A file's bytes and where they came from (a path, or an entry of the code archive).
    struct Found {
        std::string bytes;
        std::string origin;
    };
    std::optional<Found> Find(const std::string& fileName);
    std::optional<Found> FindInZip(const std::string& fileName);
    std::optional<Found> FindInPackagedAssetsPath(const std::string& fileName);
};

}  // namespace Custom
