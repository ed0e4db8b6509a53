#pragma once
// Asset bundles: ZIP files holding an index ("bundle.json") and their assets
// below "assets/" (templates, textures, sprites cut from them, text assets,
// audio clips, materials, shaders), or the scenes of a streamed-scene bundle.
// The dependency manifest is a bundle of its own whose one asset,
// "AssetBundleManifest", names every bundle's direct dependencies. The format
// is documented in docs/package-format.md.
//
// A bundle owns the assets loaded from it; everyone else holds a Ref, which
// reads empty once the bundle is unloaded (and a script using it is told which
// bundle took it). Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Asset.h"
#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/TypeRegistry.h"
#include "engine/audio/AudioDecoder.h"

namespace Custom {

class AssetBundleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class AssetKind : int32_t {
    Template = 0,
    Texture = 1,
    Sprite = 2,
    TextAsset = 3,
    AudioClip = 4,
    Material = 5,
    Shader = 6,
    AssetBundleManifest = 7,
};
const char* AssetKindName(AssetKind kind);
std::optional<AssetKind> ParseAssetKind(std::string_view name);

// One asset of a bundle's index.
struct BundleAssetInfo {
    std::string name;
    AssetKind kind = AssetKind::TextAsset;
    std::string file;  // below "assets/"; empty for sprites
    // Sprites: the texture asset they are cut from and their rectangle (pixels,
    // origin top-left), pivot, border and scale.
    std::string texture;
    engine::Rect rect;
    engine::Vector2 pivot{0.5f, 0.5f};
    engine::Vector4 border;
    float pixelsPerUnit = 100;
    // Shaders: the name materials ask for ("Custom/Glow").
    std::string shaderName;
};

struct BundleScene {
    std::string name;  // "Level1"
    std::string file;  // below "assets/" ("Level1.scene.json")
};

// The contents list of a bundle file ("bundle.json").
struct BundleIndex {
    static constexpr int kFormat = 1;
    std::string name;             // the bundle's name ("ui/panelmain.template.bundle")
    std::string kind = "assets";  // "assets", "scenes" or "manifest"
    std::vector<BundleAssetInfo> assets;
    std::vector<BundleScene> scenes;

    // Throws AssetBundleError naming `origin` and the fault.
    static BundleIndex Parse(std::string_view json, const std::string& origin);
    std::string ToJson() const;
};

// Limits on a bundle file; each can be raised with the setting of its name.
struct BundleLimits {
    uint64_t maxFileBytes = 512ull << 20;    // "AssetBundle.MaxFileBytes"
    uint64_t maxUnpackedBytes = 1ull << 30;  // "AssetBundle.MaxUnpackedBytes"
    size_t maxEntries = 20000;               // "AssetBundle.MaxEntries"
    static BundleLimits FromSettings();
};

// Which bundles each bundle needs: direct dependencies as stored, and every
// dependency (direct and indirect, depth-first in stored order, each once).
class AssetBundleManifest : public engine::Object {
public:
    // Reads the manifest's JSON. A dependency cycle is reported in `problems`
    // and broken at the edge that closes it, so every list is finite. Throws
    // AssetBundleError for malformed JSON.
    static std::shared_ptr<AssetBundleManifest> Parse(std::string_view json,
                                                      const std::string& origin,
                                                      std::vector<std::string>* problems = nullptr);
    // From direct dependencies and file digests (the build side).
    static std::shared_ptr<AssetBundleManifest> Make(
        const std::map<std::string, std::vector<std::string>>& direct,
        const std::map<std::string, std::string>& hashes,
        std::vector<std::string>* problems = nullptr);
    std::string ToJson() const;

    std::vector<std::string> GetAllAssetBundles() const;
    std::vector<std::string> GetDirectDependencies(const std::string& assetBundleName) const;
    std::vector<std::string> GetAllDependencies(const std::string& assetBundleName) const;
    // MD5 text of the bundle file as built; empty when unknown.
    std::string GetAssetBundleHash(const std::string& assetBundleName) const;

    static void Reflect(engine::TypeBuilder<AssetBundleManifest>& t);

private:
    void Resolve(std::vector<std::string>* problems);
    std::map<std::string, std::vector<std::string>> m_Direct;
    std::map<std::string, std::vector<std::string>> m_All;
    std::map<std::string, std::string> m_Hash;
};

class AssetBundle : public engine::Object {
public:
    // Name of the manifest's one asset inside the manifest bundle.
    static inline const std::string kManifestAssetName = "AssetBundleManifest";
    static inline const std::string kIndexEntry = "bundle.json";

    // A bundle from the bytes of its file. `name` names it in messages (the
    // index's name when empty). Throws AssetBundleError with the reason.
    static std::unique_ptr<AssetBundle> LoadFromMemory(
        std::string bytes, std::string name = {},
        const BundleLimits& limits = BundleLimits::FromSettings());
    // The same from a file; a missing file is an AssetBundleError too. `name`
    // names the bundle as LoadFromMemory's does (the path in messages when empty).
    static std::unique_ptr<AssetBundle> LoadFromFile(const std::string& path,
                                                     const std::string& name = {});
    // A bundle of unpacked files (paths below "assets/" to bytes), for sources
    // used without building. Throws as LoadFromMemory.
    static std::unique_ptr<AssetBundle> FromContent(BundleIndex index,
                                                    std::map<std::string, std::string> files);

    ~AssetBundle() override;

    const BundleIndex& Index() const { return m_Index; }
    bool isStreamedSceneAssetBundle() const { return m_Index.kind == "scenes"; }
    bool Contains(const std::string& name) const;
    std::vector<std::string> GetAllAssetNames() const;
    std::vector<std::string> GetAllScenePaths() const;
    // The scene file's text by scene name or file; none when it is not here.
    std::optional<std::string> GetSceneText(const std::string& nameOrFile) const;
    // The raw bytes of an asset's file; none when it has none.
    std::optional<std::string> GetAssetBytes(const std::string& name) const;

    // The asset of that name (letter case ignored; its file name also finds
    // it), of any kind or of `kind`. Loaded once and owned by the bundle; a
    // missing or undecodable asset is logged and gives null.
    engine::Object* LoadAsset(const std::string& name);
    engine::Object* LoadAsset(const std::string& name, AssetKind kind);
    std::vector<engine::Object*> LoadAllAssets();
    std::vector<engine::Object*> LoadAllAssets(AssetKind kind);

    // Releases the bundle's data. With `unloadAllLoadedObjects` every asset
    // loaded from it goes too (handles read empty, naming this bundle);
    // without, loaded assets stay alive until the process ends.
    void Unload(bool unloadAllLoadedObjects);
    bool IsUnloaded() const { return m_Unloaded; }
    size_t LoadedAssetCount() const { return m_Loaded.size(); }
    // The textures this bundle has loaded take the pixels of the same-named
    // textures of `fresh` (a new build of its file), so whatever shows them
    // shows the new pictures. The number of textures changed.
    int RefreshTextures(AssetBundle& fresh);

    // Turns a clip's file bytes into samples (the engine's decoder; tests put
    // their own). A file it refuses gives a silent clip, with an error naming it.
    static inline std::function<void(engine::AudioClip& clip, std::string_view bytes)>
        DecodeAudioClip = [](engine::AudioClip& clip, std::string_view bytes) {
            engine::DecodeAudioClip(clip, bytes);
        };

    static void Reflect(engine::TypeBuilder<AssetBundle>& t);

private:
    // LoadFromMemory with `origin` naming the bundle in messages.
    static std::unique_ptr<AssetBundle> Load(std::string bytes, std::string name,
                                             const std::string& origin, const BundleLimits& limits);
    AssetBundle() = default;
    void Check();
    const BundleAssetInfo* Find(const std::string& name, std::optional<AssetKind> kind) const;
    engine::Object* Load(const BundleAssetInfo& info);
    std::shared_ptr<engine::Object> Decode(const BundleAssetInfo& info);

    BundleIndex m_Index;
    std::map<std::string, std::string> m_Files;  // below "assets/"
    std::map<const BundleAssetInfo*, std::shared_ptr<engine::Object>> m_Loaded;
    bool m_Unloaded = false;
};

}  // namespace Custom
