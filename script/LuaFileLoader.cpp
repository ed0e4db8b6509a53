#include "script/LuaFileLoader.h"

#include <filesystem>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/RelativePath.h"

namespace brio::lua {

std::string LuaFileLoader::DisplayName(std::string_view fileName) {
    std::string name(fileName);
    if (!name.ends_with(".lua") && !name.ends_with(".bytes")) name += ".lua";
    return name;
}

bool LuaFileLoader::IsSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;
    return name.find('\0') == std::string_view::npos && !engine::HasParentStep(name);
}

std::optional<std::string> LuaFileLoader::ReadFile(const std::string& fileName) {
    if (!IsSafeName(fileName)) return std::nullopt;
    std::string name = DisplayName(fileName);
    for (const auto& dir : searchPaths) {
        std::filesystem::path path = std::filesystem::path(dir) / name;
        try {
            if (auto bytes = engine::ReadRegularFile(path.string())) return bytes;
        } catch (const engine::FileReadError& e) {
            engine::Debug::LogErrorFormat("LuaFileLoader: {0}", e.what());
        }
    }
    return std::nullopt;
}

std::optional<LuaChunkSource> LuaFileLoader::Fetch(const std::string& fileName) {
    auto bytes = ReadFile(fileName);
    if (!bytes) return std::nullopt;
    return LuaChunkSource{std::move(*bytes), "@" + DisplayName(fileName), true, {}};
}

}  // namespace brio::lua
