#pragma once
// The build side of asset bundles: a source tree described by its map file
// ("BundleMap.json": which folders and files become which bundle) becomes
// bundle files and the dependency manifest. A bundle's dependencies are the
// bundles its templates name in asset fields ({"bundle": ..., "asset": ...})
// plus those the map lists. The output is reproducible: the same sources give
// the same bytes. The formats are documented in docs/package-format.md.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/AssetBundle.h"

namespace Custom {

// One bundle of the map: its name (normalised: lower case, ".bundle"), its
// source files (relative to the source root, "/" separators) and the
// dependencies the map names.
struct BundleSpec {
    std::string name;
    std::vector<std::string> files;
    std::vector<std::string> dependencies;
    bool scenes = false;
};

class BundleMap {
public:
    static inline const std::string kFileName = "BundleMap.json";

    // Reads `srcRoot`/BundleMap.json and expands its folders. Throws
    // AssetBundleError naming the map and the fault.
    static BundleMap Load(const std::string& srcRoot);

    const BundleSpec* Find(const std::string& bundleName) const;

    std::vector<BundleSpec> bundles;    // sorted by name
    std::vector<std::string> unmapped;  // source files outside every bundle
};

// A bundle ready to write: its index and files, and its direct dependencies.
struct CollectedBundle {
    BundleIndex index;
    std::map<std::string, std::string> files;  // below "assets/"
    std::vector<std::string> dependencies;     // normalised names, sorted
};

struct BundleBuildResult {
    std::vector<std::string> written;  // files written, relative to the output folder
    std::vector<std::string> errors;
    std::vector<std::string> notes;
    bool ok() const { return errors.empty(); }
};

class BundleBuilder {
public:
    // "UI/Main" and "ui/main.bundle" both give "ui/main.bundle".
    static std::string NormalizeBundleName(std::string_view name);
    // What a source file becomes: its kind and asset name, or none (the map,
    // sprite lists, ".meta" files).
    struct FileKind {
        AssetKind kind;
        std::string name;
        bool scene = false;
    };
    static std::optional<FileKind> Classify(const std::string& relativePath);

    // The index and files of one bundle from its sources. Throws
    // AssetBundleError naming the file at fault.
    static CollectedBundle Collect(const std::string& srcRoot, const BundleSpec& spec,
                                   const BundleMap& map);
    // The bundle file's bytes.
    static std::string Pack(const CollectedBundle& bundle);
    // The bundles a template's JSON names in asset fields (normalised, each once).
    static std::vector<std::string> TemplateReferences(std::string_view templateJson,
                                                       const std::string& origin);

    // Builds every bundle of `srcRoot`'s map and the manifest into
    // `outDir`/`platformFolder`/; nothing is written when any bundle fails.
    static BundleBuildResult Build(const std::string& srcRoot, const std::string& outDir,
                                   const std::string& platformFolder);
};

}  // namespace Custom
