#pragma once
// Paths from outside (templates, packages, bundles) that must stay below the
// folder they are resolved against.
#include <filesystem>
#include <string>
#include <string_view>

namespace engine {

// A relative path that stays below its root: not empty, no root, no back-slashes,
// no ".." step.
inline bool IsRelativeInside(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos)
        return false;
    std::filesystem::path p{std::string(path)};
    if (p.has_root_path()) return false;
    for (auto& part : p)
        if (part == "..") return false;
    return true;
}

// Whether a ".." step stands between slashes (either kind) or at an end.
inline bool HasParentStep(std::string_view name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// The same for a name read from a game's tables, where either slash separates:
// not empty, no leading slash, no drive or scheme (no ':'), no NUL, no ".." step.
inline bool IsRelativeNameInside(std::string_view name) {
    return !name.empty() && name.front() != '/' && name.front() != '\\' &&
           name.find(':') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
           !HasParentStep(name);
}

}  // namespace engine
