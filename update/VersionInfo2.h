#pragma once
// The version record: which program version a build or a server offers, where the
// full app package is, and which downloadable resource packages (ZIP archives, each
// with its MD5 digest) make up the current content. Three copies meet in the update
// flow: the package's, the cache's (short form) and the server's (full form).
//
// XML form: one root (any name) whose children "ProgramVersion", "ApkUrl", "ApkMd5",
// "IOSAppUrl", "IOSAppStoreUrl", "IsAppleAppStore", "IsOpenAutoUpdateInAppStore" and
// "ResInfo" are matched without regard to letter case; "ResInfo" holds one element
// (any name) per package with "ResName", "ResMD5", "ResSize", "ResURL", "ResRequire"
// and, written by our pack tool only, "ResUnpackedSize". Unknown elements are
// ignored, missing ones keep their defaults.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/OrderedMap.h"

namespace Custom {

// One resource package of a version record.
class ResInfo {
public:
    std::optional<std::string> resName;  // file name; the key in the record
    std::optional<std::string> resMD5;   // digest of the package file
    int32_t resSize = 0;                 // bytes of the package file (progress, space)
    std::optional<std::string> resURL;   // where it is downloaded from
    bool isResRequire = true;            // downloaded even when the local record lacks it
    // Bytes of the unpacked files (0: unknown); lets the space check count them.
    int64_t resUnpackedSize = 0;
};

using ResInfoPtr = std::shared_ptr<ResInfo>;
using ResInfoMap = OrderedMap<std::string, ResInfoPtr>;

class VersionInfo2 {
public:
    float ProgramVersion = 0;
    std::optional<std::string> ApkUrl;
    std::optional<std::string> ApkMd5;
    std::optional<std::string> IOSAppUrl;
    std::optional<std::string> IOSAppStoreUrl;
    bool IsAppleAppStore = false;
    bool IsOpenAutoUpdateInAppStore = false;
    // Packages by resName, in the order they were added.
    ResInfoMap dictRes;

    // Never absent: unreadable text gives an empty or partly filled record, with
    // the reason logged.
    static std::shared_ptr<VersionInfo2> ParseData(std::string_view xmlContent);
    // Short form for the cache: "ProgramVersion" and each package's name and digest.
    static std::string Serialize(const VersionInfo2& versionInfo);
    // Full form for the server and the package: the package record's fields and
    // the given packages, each with "ResRequire" false.
    static std::string SerializeInEditor(const std::vector<ResInfoPtr>& listResInfo);
    // Full form of a whole record, every field as it stands (the pack tool's).
    static std::string SerializeFull(const VersionInfo2& versionInfo);
    // "0" false, "1" true, else "true"/"false" in any letter case, blanks around
    // allowed; anything else throws FormatError.
    static bool StrBoolParse(std::string_view str);
    // "1", "1.25": at most 7 significant digits, no trailing zeros.
    static std::string FormatVersion(float version);

    // Adds `info` under its resName. Throws ArgumentError for a missing or
    // repeated name (the map is left unchanged).
    void AddRes(ResInfoPtr info);
};

using VersionInfo2Ptr = std::shared_ptr<VersionInfo2>;

}  // namespace Custom
