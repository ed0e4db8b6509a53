#pragma once
// Sprites cut from atlas textures. Each atlas texture is an asset bundle of
// its own; the sprite table (AtlasConfig, "Config/AtlasInfo.xml") lists every
// sprite with its texture's bundle path, rectangle, pivot and border. The tool
// loads the table once, grouped by texture path, and makes a new sprite on
// each request from the texture the resource facade hands out, synchronously
// or through a callback.
//
// Every texture request takes one load of its bundle through the facade
// (ResourcesManager::GetTemplate), as any template does; the sprites it makes
// are kept by the tool while their texture lives and go with it. A component
// singleton whose node outlives scene changes. Main thread only.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"
#include "shell/Singleton.h"
#include "ui/AtlasConfig.h"

namespace Custom {

class UIAtlasTool : public SingletonComponent<UIAtlasTool> {
public:
    using SpriteCallback = std::function<void(engine::Sprite*)>;
    using TextureCallback = std::function<void(engine::Texture*)>;

    // Texture path (lower case with bundles on) -> its records in table order.
    std::map<std::string, std::vector<std::shared_ptr<AtlasConfig>>> dictCacheConfig;

    // Loads and groups the table, once; later calls do nothing. A table that
    // cannot be read leaves no sprites to cut (logged).
    void Init() override;

    // `onLoad` receives a new sprite, or nothing, once the texture has loaded.
    void GetSprite(const std::string& assetBundleName, const std::string& spriteName,
                   SpriteCallback onLoad);
    // A new sprite, or nothing; also handed to `onLoad` when that is set.
    engine::Sprite* GetSpriteSync(const std::string& assetBundleName, const std::string& spriteName,
                                  const SpriteCallback& onLoad = nullptr);
    // `onLoad` receives the atlas texture, or nothing.
    void GetTexture(const std::string& assetBundleName, TextureCallback onLoad);
    // The atlas texture, or nothing; also handed to `onLoad` when that is set.
    engine::Texture* GetTextureSync(const std::string& assetBundleName,
                                    const TextureCallback& onLoad = nullptr);
    // The sprite's rectangle as the table has it (origin lower left); none,
    // with the GetAtlasConfig error, when the table lacks the sprite.
    std::optional<engine::Rect> GetTextureRect(const std::string& assetBundleName,
                                               const std::string& spriteName);
    static void SaveConfig() {}

    // The table key of a bundle name: the file list's path for it, without
    // ".bundle" (lower case with bundles on).
    static std::string GetLookupKey(const std::string& assetBundleName);
    // The first record of `key` named `spriteName`; null, with an error, when
    // there is none.
    std::shared_ptr<AtlasConfig> GetAtlasConfig(const std::string& key,
                                                const std::string& spriteName);

    // A sprite of `texture` for a record (the table's rectangle turned to the
    // texture's top-left origin); null, with an error naming the bundle and
    // the sprite, for a rectangle that is empty or leaves the texture.
    static std::shared_ptr<engine::Sprite> MakeSprite(engine::Texture& texture,
                                                      const AtlasConfig& config,
                                                      const std::string& assetBundleName);
    // The sprites this tool keeps (those whose texture still lives).
    size_t SpriteCount() const;

    static void Reflect(engine::TypeBuilder<UIAtlasTool>& t);

private:
    // The texture of what the facade handed out: a texture, or a sprite's.
    static engine::Texture* TextureOf(engine::Object* asset, const std::string& assetBundleName);
    // Makes, keeps and returns the sprite for a loaded texture; null when it
    // cannot be made (the bundle's load is then given back).
    engine::Sprite* Cut(engine::Object* asset, const std::string& assetBundleName,
                        const std::shared_ptr<AtlasConfig>& config);
    void Keep(std::shared_ptr<engine::Sprite> sprite);

    bool m_TableLoaded = false;
    std::vector<std::shared_ptr<engine::Sprite>> m_Sprites;
    size_t m_PruneAt = 64;
};

// Registers the atlas types (the table record and the components) so tables,
// scenes and templates can name them.
void RegisterAtlasTypes();

}  // namespace Custom
