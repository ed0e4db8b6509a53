#pragma once
// The file list "Config/FileListInfo.xml": the bare file name of each resource
// mapped to its path below the resource folder, so that callers may name a
// bundle by its file name alone. Loaded once at start and kept; with the
// build-side operations that write it. Main thread only.
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Custom {

class FileList {
public:
    static inline std::string FileListConfigFileName = "Config/FileListInfo.xml";
    static inline std::map<std::string, std::string> m_DictFileInfo;

    static void LoadFileList();
    // Pairs the root's elements of a file list (0 and 1, 2 and 3, ...) into
    // `out`, logging duplicates and an unpaired last element; false (logged)
    // when the text is not XML.
    static bool ParseFileList(std::string_view xmlText, std::map<std::string, std::string>& out);
    static std::vector<std::string> GenerateFileList(const std::string& rootDir);
    static std::string GetFileListXMLString(const std::vector<std::string>& fileList,
                                            const std::string& removePath);
    // Writes the file list into the package; returns the number of files listed.
    // Throws IOError when it cannot be written (the reason is logged).
    static size_t SaveFileList();
    static std::string GetFilePathByFileName(const std::string& fileName);
};

}  // namespace Custom
