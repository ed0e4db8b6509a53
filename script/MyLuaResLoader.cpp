#include "script/MyLuaResLoader.h"

#include <filesystem>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/Platform.h"
#include "engine/Text.h"
#include "engine/WebRequest.h"
#include "script/LuaScriptArchive.h"

namespace Custom {

namespace {

// Regular files only, up to file.MaxReadMB; anything else is logged and missing.
std::optional<std::string> ReadWholeFile(const std::string& path) {
    try {
        return engine::ReadRegularFile(path);
    } catch (const engine::FileReadError& e) {
        // Reported here and then treated as missing, so a search moves on to its next directory.
        engine::Debug::LogErrorFormat("MyLuaResLoader: {0}", e.what());
        return std::nullopt;
    }
}

}  // namespace

std::string MyLuaResLoader::LuaByteCodeFileSuffix() {
    if (engine::Platform::Instance().platform == engine::RuntimePlatform::IPhonePlayer && IsArch64)
        return X64LuaByteCodeFileSuffix;
    return X32LuaByteCodeFileSuffix;
}

std::string MyLuaResLoader::ResolveName(const std::string& fileName) {
    const std::string suffix = LuaByteCodeFileSuffix();
    std::string name = fileName;
    if (SystemConfig::Instance()->IsUseLuaBytecode) {
        // With the suffix ".bytes", "ui/main.lua" becomes "ui/main.bytes"; the next line brings a
        // bare "ui/main" to the same name and leaves a finished one alone.
        if (name.ends_with(".lua")) name = engine::ReplaceAll(name, ".lua", suffix);
        if (!name.ends_with(suffix)) name += suffix;
    } else {
        if (name.ends_with(suffix)) name = engine::ReplaceAll(name, suffix, ".lua");
        if (!name.ends_with(".lua")) name += ".lua";
    }
    return name;
}

std::optional<std::string> MyLuaResLoader::ReadFile(const std::string& fileName) {
    auto found = Find(fileName);
    if (!found) return std::nullopt;
    return std::move(found->bytes);
}

std::optional<MyLuaResLoader::Found> MyLuaResLoader::Find(const std::string& fileName) {
    if (!IsSafeName(fileName)) {
        engine::Debug::LogErrorFormat(
            "MyLuaResLoader.ReadFile: refused the script name \"{0}\" (it leaves the script "
            "folders)",
            fileName);
        return std::nullopt;
    }
    std::string name = ResolveName(fileName);
    if (SystemConfig::Instance()->IsLuaUseZip) return FindInZip(name);
    return FindInPackagedAssetsPath(name);
}

std::optional<brio::lua::LuaChunkSource> MyLuaResLoader::Fetch(const std::string& fileName) {
    if (!m_SourceDir.empty() && IsSafeName(fileName)) {
        std::string name = DisplayName(fileName);
        if (auto text = ReadWholeFile(m_SourceDir + "/" + name))
            return brio::lua::LuaChunkSource{std::move(*text), "@" + name, false, {}};
    }
    auto found = Find(fileName);
    if (!found) return std::nullopt;
    // Byte code only as the flags, the source and the update's signature allow.
    bool allowByteCode = SystemConfig::Instance()->IsUseLuaBytecode;
    const std::string name = ResolveName(fileName);
    if (allowByteCode && IsVerifiedContent) allowByteCode = IsVerifiedContent(name);
    return brio::lua::LuaChunkSource{std::move(found->bytes), "@" + DisplayName(fileName),
                                     allowByteCode, std::move(found->origin)};
}

std::vector<std::string> MyLuaResLoader::SourceFolders() const {
    std::vector<std::string> out;
    if (!m_SourceDir.empty()) out.push_back(m_SourceDir);
    const std::string root = engine::Platform::Instance().streamingAssetsPath;
    if (SystemConfig::Instance()->IsLuaUseZip || root.find("://") != std::string::npos) return out;
    for (const auto& dir : m_ListLuaSearchDir) out.push_back(root + "/" + dir);
    return out;
}

std::optional<std::string> MyLuaResLoader::GetLuaFileDataFromZip(const std::string& fileName) {
    auto found = FindInZip(fileName);
    if (!found) return std::nullopt;
    return std::move(found->bytes);
}

std::optional<std::string> MyLuaResLoader::GetLuaFileDataFromPackagedAssetsPath(
    const std::string& fileName) {
    auto found = FindInPackagedAssetsPath(fileName);
    if (!found) return std::nullopt;
    return std::move(found->bytes);
}

std::optional<MyLuaResLoader::Found> MyLuaResLoader::FindInZip(const std::string& fileName) {
    auto& archive = LuaScriptArchive::Instance();
    for (const auto& dir : m_ListLuaSearchDir)
        if (auto bytes = archive.Lookup(dir + fileName))
            return Found{std::move(*bytes), "code archive entry " + dir + fileName};
    return std::nullopt;
}

std::optional<MyLuaResLoader::Found> MyLuaResLoader::FindInPackagedAssetsPath(
    const std::string& fileName) {
    const std::string root = engine::Platform::Instance().streamingAssetsPath;
    for (const auto& dir : m_ListLuaSearchDir) {
        std::string path = root + "/" + dir + fileName;
        if (path.find("://") != std::string::npos) {
            auto request = engine::WebRequest::Get(path);
            request->Wait();
            if (request->Error().empty()) return Found{request->Bytes(), std::move(path)};
            continue;
        }
        if (auto bytes = ReadWholeFile(path)) return Found{std::move(*bytes), std::move(path)};
    }
    engine::Debug::LogErrorFormat("GetLuaFileDataFromPackagedAssetsPath:读取文件{0}文件失败",
                                  fileName);
    return std::nullopt;
}

void MyLuaResLoader::Reflect(engine::TypeBuilder<MyLuaResLoader>& t) {
    t.Name("MyLuaResLoader")
        .Constructor<>()
        .StaticField("X32LuaByteCodeFileSuffix", &X32LuaByteCodeFileSuffix)
        .StaticField("X64LuaByteCodeFileSuffix", &X64LuaByteCodeFileSuffix)
        .StaticField("IsArch64", &IsArch64)
        .StaticProperty("LuaByteCodeFileSuffix", [] { return LuaByteCodeFileSuffix(); })
        .Field("m_ListLuaSearchDir", &MyLuaResLoader::m_ListLuaSearchDir)
        .Method("ReadFile", &MyLuaResLoader::ReadFile)
        .Method("GetLuaFileDataFromZip", &MyLuaResLoader::GetLuaFileDataFromZip)
        .Method("GetLuaFileDataFromPackagedAssetsPath",
                &MyLuaResLoader::GetLuaFileDataFromPackagedAssetsPath);
}

}  // namespace Custom
