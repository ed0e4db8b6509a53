#pragma once
// The code archive "code.bytes": a ZIP file of every Lua script, read once at
// start (from the cache when an update delivered it, else from the package),
// unsealed when IsEncryptLuaCode is set, and kept in memory entry by entry
// under its lower-cased path, so that the script loader serves scripts from
// memory. With the build-side operations that pack and seal it.
// Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/Routine.h"
#include "resources/PartRef.h"

namespace Custom {

class CodeArchive {
public:
    // `owner`: the engine object holding the archive, whose destruction ends
    // its loads as its own does (none: it stands alone).
    explicit CodeArchive(const engine::Object* owner = nullptr) : m_Life(this, owner) {}

    static inline const std::string LuaZipFileName = "code.bytes";
    std::unordered_map<std::string, std::string> m_DictLuaScriptData;
    bool m_IsInitLuaZipData = false;
    static std::string LuaZipFileFullPath();
    static std::string LuaDirForBuild();

    // The routine that reads the archive and unpacks it; `loadFinish(bool)`
    // hears whether it did. Started by its host (the manager).
    engine::Routine LoadLuaZipFile(const std::string& luaCodeZipFileName,
                                   std::function<void(bool)> loadFinish);
    // The routine that reads the archive's bytes, none when there are none.
    static engine::Routine LoadLuaZipFileImp(
        const std::string& luaCodeZipFileName,
        std::function<void(std::optional<std::string>)> loadFinish);
    // Adds the archive's entries; throws ArchiveError for a damaged archive.
    void ParseZip(const std::string& zipFileData);
    std::optional<std::string> GetLuaScriptDataFromZip(const std::string& fileName) const;
    // The entry's bytes without copying them, or null (look-ups of the loader).
    const std::string* FindLuaScriptData(const std::string& fileName) const;
    static std::string EncryptLuaCode(const std::string& data);
    static std::string DecryptLuaCode(const std::string& data);
    // Seals the file in place when IsEncryptLuaCode is set.
    static void EncryptLuaCodeFile(const std::string& filePath);
    // The routine that gives `getFinish` the digest of the archive file as stored.
    static engine::Routine GetLuaZipFileMD5(const std::string& luaCodeZipFileName,
                                            std::function<void(std::string)> getFinish);

    // The code archive of every file below `luaDir` (entries "Lua/<path>", ".meta"
    // and hidden files left out), reproducibly; sealing is the caller's.
    static std::string PackLuaZip(const std::string& luaDir);

private:
    static engine::Routine LoadLuaZipRoutine(std::string path,
                                             std::function<void(std::optional<std::string>)> done);

    PartLife<CodeArchive> m_Life;
};

}  // namespace Custom
