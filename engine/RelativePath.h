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

}  // namespace engine
