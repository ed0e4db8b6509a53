/*
 * Fills in the paths of the single engine::Platform instance that the whole process shares.
 */
#include "support/TempPlatform.h"

namespace brio::test {

engine::Platform& UseTempPlatform(const TempDir& root, const PlatformDirs& dirs) {
    auto under = [&](const std::string& name) { return (root.Path() / name).string(); };
    auto& p = engine::Platform::Instance();
    // Comes first, so that paths not set below do not linger from an earlier test.
    p.Reset();
    p.streamingAssetsPath = under(dirs.package);
    if (dirs.packageIsDataPath) p.dataPath = p.streamingAssetsPath;
    p.persistentDataPath = under(dirs.data);
    if (!dirs.cache.empty()) p.temporaryCachePath = under(dirs.cache);
    return p;
}

}  // namespace brio::test
