#pragma once
// Builds a content folder, the files a static web server hands to the update
// flow, from a source tree (`brio pack version SRC OUT`):
//
//   SRC/content.json        optional settings of the record (see below)
//   SRC/packages/NAME/...   each folder becomes the resource package NAME.zip;
//                           its files unpack into the cache's root
//   SRC/pages/...           optional pages (notice, help, server list), copied
//
//   OUT/CfgURLConfig.xml    the configuration-URL map (ServerConfig.CfgMapURL
//                           points here): version -> ServerURLConfig.xml
//   OUT/ServerURLConfig.xml service URLs: the three version names -> VersionInfo.xml,
//                           plus content.json's "Urls"
//   OUT/VersionInfo.xml     the full version record (signed with a key file)
//   OUT/packages/NAME.zip   the packages; archives of packages no longer in SRC
//                           are removed
//   OUT/pages/...
//
// content.json: {"ProgramVersion": "1.0", "Version": "1.0", "BaseURL": "",
// "ApkUrl", "ApkMd5", "IOSAppUrl", "IOSAppStoreUrl", "IsAppleAppStore",
// "IsOpenAutoUpdateInAppStore", "Optional": [NAME, ...], "Urls": {name: url}}.
// URLs are written relative to the file they are in unless BaseURL (or the
// base-URL option) is given. Archives are deterministic (sorted entries, zero
// times), so an unchanged folder keeps its digest and is not downloaded again.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/VersionInfo2.h"

namespace Custom {

class ContentPacker {
public:
    struct Options {
        std::string source;
        std::string output;
        std::optional<std::string> baseURL;  // overrides content.json's
        std::optional<std::string> signKeyFile;
        int zipLevel = 6;
    };
    struct Package {
        ResInfoPtr info;
        bool changed = false;  // new, or another digest than the previous record's
    };
    struct Result {
        VersionInfo2Ptr record;
        std::vector<Package> packages;
        std::vector<std::string> removed;  // archives of packages gone from SRC
        // Loose Lua files in the packages ("NAME/Lua/x.lua"): they never run, the loader
        // reads loose scripts from the app package only (script updates travel in code.bytes).
        std::vector<std::string> looseScripts;
        bool signedRecord = false;
    };

    // Throws std::runtime_error naming the file and the reason.
    static Result Pack(const Options& options);
};

}  // namespace Custom
