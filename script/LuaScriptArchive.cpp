#include "script/LuaScriptArchive.h"

#include "engine/Debug.h"
#include "engine/Text.h"

namespace Custom {

LuaScriptArchive& LuaScriptArchive::Instance() {
    static LuaScriptArchive archive;
    return archive;
}

void LuaScriptArchive::Add(std::string_view entryPath, std::string bytes) {
    m_Entries[engine::ToLowerAscii(entryPath)] = std::move(bytes);
}

void LuaScriptArchive::Clear() {
    m_Entries.clear();
    m_Loaded = false;
}

std::optional<std::string> LuaScriptArchive::Get(std::string_view path) const {
    std::string key = engine::ToLowerAscii(path);
    auto it = m_Entries.find(key);
    if (it != m_Entries.end()) return it->second;
    if (!m_Loaded)
        engine::Debug::LogErrorFormat(
            "ResourcesManager.GetLuaScriptDataFromZip:读取Lua文件{0}失败，Lua代码库未初始化", key);
    return std::nullopt;
}

std::optional<std::string> LuaScriptArchive::Lookup(const std::string& path) const {
    if (lookup) return lookup(path);
    return Get(path);
}

}  // namespace Custom
