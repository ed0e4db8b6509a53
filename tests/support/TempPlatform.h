#pragma once
// Points engine::Platform at folders of a test's temporary directory.
#include <string>

#include "engine/Platform.h"
#include "support/TempDir.h"

namespace brio::test {

// Folder names under the root.
struct PlatformDirs {
    std::string package = "pkg";    // streamingAssetsPath
    std::string data = "data";      // persistentDataPath
    bool packageIsDataPath = true;  // dataPath: the package too, or left empty
    std::string cache;              // temporaryCachePath; left empty when empty
};

// Resets the platform, then sets its paths from `dirs`. Creates no folders.
engine::Platform& UseTempPlatform(const TempDir& root, const PlatformDirs& dirs = {});

}  // namespace brio::test
