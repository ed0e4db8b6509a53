#pragma once
// One entry of a relative file listing (FileUtil::GetRelativeFileList).
#include <string>

namespace Custom {

struct FileUnit {
    std::string name;          // file name with extension, no directory
    std::string fullPath;      // absolute path, "/" separators
    std::string relativePath;  // sub-directory names and file name below the root, "/"-joined

    bool operator==(const FileUnit&) const = default;
};

}  // namespace Custom
