#pragma once
// ZIP archives: packing directory trees and file lists, unpacking from a file,
// memory or a stream into a directory or into one byte array. Stateless.
//
// Unpacking never writes outside the target directory: entries whose names are
// absolute ("/x", "C:\x"), or whose ".." steps climb out of the target
// (back-slashes count as separators), are skipped with a warning. Each file is
// written beside its final name and renamed into place, so an existing file is
// replaced whole and a symbolic link at that name is replaced, not followed.
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace Custom {

class ZIPTool {
public:
    // Level 0, first directory included, times kept.
    static void CompressDirectory(const std::filesystem::path& sourcePath,
                                  const std::filesystem::path& outputFilePath);
    // Writes an archive of the tree under `sourcePath` into the file
    // `outputFilePath` (replaced whole). Files are deflated at `zipLevel` 0 to 9
    // (at 0 the Deflate stream holds the data in stored blocks). With `isIncludeFirstDir` every
    // name starts with the source directory's own name. With `isResetTime` every entry's DOS date
    // and time are 0; otherwise they are the time of archiving. Throws ArchiveError or IOError.
    static void CompressDirectory(const std::filesystem::path& sourcePath,
                                  const std::filesystem::path& outputFilePath, int zipLevel,
                                  bool isIncludeFirstDir, bool isResetTime);
    // The same, written into `target` (flushed at the end).
    static void CompressDirectory(std::ostream& target, const std::filesystem::path& sourcePath,
                                  int zipLevel, bool isIncludeFirstDir, bool isResetTime);
    // Archives the listed files (and, for paths ending in '/' or '\', directory
    // entries) in list order; names are relative to `removePath` (to its parent
    // with `isIncludeFirstDir`). A listed path outside that base is an error.
    static void CompressFiles(const std::vector<std::string>& fileList,
                              const std::string& removePath,
                              const std::filesystem::path& zipFilePath, int zipLevel,
                              bool isIncludeFirstDir, bool isResetTime);

    // Unpacks the archive file into `targetPath`; a missing archive is logged and
    // nothing is unpacked. Throws ArchiveError for a damaged archive, IOError when
    // a file cannot be written.
    static void DecompressToDirectory(const std::filesystem::path& targetPath,
                                      const std::filesystem::path& zipFilePath);
    // Unpacks an archive held in memory. Throws as above.
    static void DecompressMemoryToDirectory(const std::string& zipMemory,
                                            const std::filesystem::path& targetPath);
    // Unpacks the archive that fills `source` from its current position to its
    // end (a stream that cannot seek is read into memory first). Throws as above.
    static void DecompressToDirectory(std::istream& source,
                                      const std::filesystem::path& targetPath);

    // Archives the files directly inside `directory` whose names pass
    // `fileFilter`, plus its empty sub-directories, into `filename`. The filter is
    // a list of regular expressions separated by ';', each searched in the file
    // name; a leading '-' excludes, a leading '+' (or none) includes; an empty
    // filter passes everything. Errors are logged; returns false then.
    static bool PackFiles(const std::filesystem::path& filename,
                          const std::filesystem::path& directory, const std::string& fileFilter);
    // The contents of every file entry, concatenated in archive order. Throws
    // ArchiveError for a damaged archive.
    static std::string UnpackMemory(const std::string& zipMemory);
    // Creates `dir` if missing and unpacks the archive file into it. Errors are
    // logged; returns false then.
    static bool UnpackFiles(const std::filesystem::path& file, const std::filesystem::path& dir);
};

}  // namespace Custom
