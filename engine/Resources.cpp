/*
 * Finds resources by appending extensions to a relative path below one root folder. Paths that
 * could leave the root are refused before the disk is touched. Parsed templates are shared through
 * a cache, while texts are read again on each call. Failures come back as null or an empty
 * optional, not as exceptions from reading or parsing.
 */
#include "engine/Resources.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/RelativePath.h"

namespace engine {

namespace {
struct Store {
    std::string root;
    // The transparent comparator lets find take a string_view without building a std::string.
    std::map<std::string, std::shared_ptr<Template>, std::less<>> templates;
};
Store& S() {
    static Store s;
    return s;
}

std::optional<std::string> ReadFile(const std::filesystem::path& p) {
    try {
        return ReadRegularFile(p.string());
    } catch (const FileReadError& e) {
        Debug::LogError(e.what());
        return std::nullopt;
    }
}

}  // namespace

void Resources::SetRoot(std::string root) {
    S().root = std::move(root);
    // Cache keys are relative to the root, so entries from the old root would answer for the wrong
    // files.
    S().templates.clear();
}

const std::string& Resources::Root() {
    return S().root;
}

std::shared_ptr<Template> Resources::LoadTemplate(std::string_view path) {
    auto& s = S();
    // Safe to ask before the path check, since only paths that passed it are ever stored. Failures
    // are not stored, so a later call tries the file again.
    if (auto it = s.templates.find(path); it != s.templates.end()) return it->second;
    if (!IsRelativeInside(path)) {
        Debug::LogErrorFormat("Resources.Load: invalid path \"{0}\"", path);
        return nullptr;
    }
    // The extension is appended, not replaced: "a.b" becomes "a.b.json".
    auto file = std::filesystem::path(s.root) / (std::string(path) + ".json");
    auto text = ReadFile(file);
    if (!text) {
        Debug::LogErrorFormat("Resources.Load: no template at \"{0}\" ({1})", path, file.string());
        return nullptr;
    }
    try {
        auto t = Template::Parse(*text, file.string());
        s.templates.emplace(std::string(path), t);
        return t;
    } catch (const std::exception& e) {
        Debug::LogErrorFormat("Resources.Load: {0}", e.what());
        return nullptr;
    }
}

std::optional<std::string> Resources::LoadText(std::string_view path) {
    if (!IsRelativeInside(path)) return std::nullopt;
    // The order decides which file wins when several share a name: ".txt" comes before ".json".
    for (const char* ext : {".txt", ".xml", ".bytes", ".json", ".lua"}) {
        auto file = std::filesystem::path(S().root) / (std::string(path) + ext);
        if (auto t = ReadFile(file)) return t;
    }
    return std::nullopt;
}

bool Resources::Exists(std::string_view path) {
    if (!IsRelativeInside(path)) return false;
    for (const char* ext : {".json", ".txt", ".xml", ".bytes", ".lua"})
        if (std::filesystem::exists(std::filesystem::path(S().root) / (std::string(path) + ext)))
            return true;
    return false;
}

void Resources::ClearCache() {
    S().templates.clear();
}

}  // namespace engine
