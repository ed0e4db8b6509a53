#include "ui/UIAtlasTool.h"

#include <algorithm>
#include <utility>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/World.h"
#include "resources/ResourcesManager.h"
#include "storage/FileUtil.h"
#include "ui/SpriteHelper.h"
#include "ui/SyncLoadTextureTool.h"

namespace Custom {

namespace {

constexpr float kPixelsPerUnit = 100;
const std::string kBundleSuffix = ".bundle";

bool BundlesOn() {
    auto config = SystemConfig::Instance();
    return config && config->IsUseAssetBundle;
}

// The form texture paths and keys are compared in when bundles are on.
std::string BundleForm(std::string path) {
    for (auto& c : path) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    return path;
}

// Calls a caller's callback; what it throws is logged, never passed on.
template <typename F, typename T>
void Notify(const F& onLoad, T* value) {
    if (onLoad) engine::World::Guard([&] { onLoad(value); });
}

void LogSpriteFailure(const std::string& assetBundleName, const std::string& spriteName) {
    engine::Debug::LogErrorFormat("UIAtlasTool.GetSprite:加载资源{0} 图片名{1}失败",
                                  assetBundleName, spriteName);
}

void LogTextureFailure(const std::string& assetBundleName) {
    engine::Debug::LogErrorFormat("UIAtlasTool.GetTexture:加载资源{0} 图片失败", assetBundleName);
}

// Gives back the facade load of a texture that yielded nothing.
void GiveBack(const std::string& assetBundleName) {
    ResourcesManager::Instance()->ReleaseTemplate(assetBundleName);
}

}  // namespace

void UIAtlasTool::Init() {
    // The sprites it keeps are shown by windows of every scene.
    if (GetNode() && !GetNode()->GetParent()) engine::DontDestroyOnLoad(GetNode());
    if (m_TableLoaded) return;
    m_TableLoaded = true;
    const std::optional<std::string> text = FileUtil::ReadData(AtlasConfig::fileName);
    auto map = AtlasConfig::GetDataMapFromText(text, AtlasConfig::fileName);
    AtlasConfig::SetDataMap(map);
    if (!map) {
        engine::Debug::LogErrorFormat(
            "UIAtlasTool.Init:the atlas table \"{0}\" cannot be read; no sprite can be cut from "
            "an atlas",
            AtlasConfig::fileName);
        return;
    }
    const bool lower = BundlesOn();
    for (const auto& [id, record] : *map)
        dictCacheConfig[lower ? BundleForm(record->texturePath) : record->texturePath].push_back(
            record);
}

std::string UIAtlasTool::GetLookupKey(const std::string& assetBundleName) {
    std::string key = ResourcesManager::GetFilePathByFileName(assetBundleName);
    // A name the file list does not know comes back as given; the table's
    // paths are lower case with bundles on, so the key is too.
    if (BundlesOn()) key = BundleForm(std::move(key));
    if (key.ends_with(kBundleSuffix))
        for (size_t at; (at = key.find(kBundleSuffix)) != std::string::npos;)
            key.erase(at, kBundleSuffix.size());
    return key;
}

std::shared_ptr<AtlasConfig> UIAtlasTool::GetAtlasConfig(const std::string& key,
                                                         const std::string& spriteName) {
    if (auto it = dictCacheConfig.find(key); it != dictCacheConfig.end())
        for (const auto& record : it->second)
            if (record->spriteName == spriteName) return record;
    engine::Debug::LogErrorFormat(
        "UIAtlasTool.GetAtlasConfig:加载AssetBundle名为{0},Sprite名为{1}的图片失败", key,
        spriteName);
    return nullptr;
}

std::shared_ptr<engine::Sprite> UIAtlasTool::MakeSprite(engine::Texture& texture,
                                                        const AtlasConfig& config,
                                                        const std::string& assetBundleName) {
    const engine::Rect& r = config.rect;
    // Written so that NaN fails every test.
    if (!(r.width > 0 && r.height > 0)) {
        engine::Debug::LogErrorFormat(
            "UIAtlasTool.GetSprite:the sprite {1} of {0} has the rectangle ({2}, {3}, {4}, {5}); "
            "its width and height must be above 0",
            assetBundleName, config.spriteName, r.x, r.y, r.width, r.height);
        return nullptr;
    }
    const auto w = static_cast<float>(texture.width);
    const auto h = static_cast<float>(texture.height);
    if (!(r.x >= 0 && r.y >= 0 && r.x + r.width <= w && r.y + r.height <= h)) {
        engine::Debug::LogErrorFormat(
            "UIAtlasTool.GetSprite:the rectangle ({2}, {3}, {4}, {5}) of sprite {1} leaves the "
            "{6}x{7} texture of {0}",
            assetBundleName, config.spriteName, r.x, r.y, r.width, r.height, texture.width,
            texture.height);
        return nullptr;
    }
    auto sprite = std::make_shared<engine::Sprite>();
    sprite->SetName(config.spriteName);
    sprite->texture = &texture;
    // The table counts rows from the bottom, the engine from the top.
    sprite->rect = {r.x, h - r.y - r.height, r.width, r.height};
    sprite->pivot = config.pivot;
    sprite->border = config.border;
    sprite->pixelsPerUnit = kPixelsPerUnit;
    return sprite;
}

engine::Texture* UIAtlasTool::TextureOf(engine::Object* asset, const std::string& assetBundleName) {
    if (auto* texture = dynamic_cast<engine::Texture*>(asset)) return texture;
    if (auto* sprite = dynamic_cast<engine::Sprite*>(asset))
        if (sprite->texture) return sprite->texture.Get();
    engine::Debug::LogErrorFormat(
        "UIAtlasTool: {0} handed out a {1} where its atlas texture should be (an atlas bundle "
        "holds its texture first)",
        assetBundleName, asset->TypeName());
    return nullptr;
}

void UIAtlasTool::Keep(std::shared_ptr<engine::Sprite> sprite) {
    if (m_Sprites.size() >= m_PruneAt) {
        // Sprites whose texture has gone with its bundle go too; their handles
        // say why.
        std::erase_if(m_Sprites, [](const std::shared_ptr<engine::Sprite>& s) {
            if (s->texture) return false;
            const auto& life = s->texture.LifeBlock();
            s->Life()->epitaph = "its atlas texture is gone" +
                                 (life && !life->epitaph.empty() ? std::string(": ") + life->epitaph
                                                                 : std::string());
            return true;
        });
        m_PruneAt = std::max<size_t>(64, m_Sprites.size() * 2);
    }
    m_Sprites.push_back(std::move(sprite));
}

size_t UIAtlasTool::SpriteCount() const {
    return static_cast<size_t>(std::count_if(m_Sprites.begin(), m_Sprites.end(),
                                             [](const auto& s) { return bool(s->texture); }));
}

engine::Sprite* UIAtlasTool::Cut(engine::Object* asset, const std::string& assetBundleName,
                                 const std::shared_ptr<AtlasConfig>& config) {
    engine::Texture* texture = TextureOf(asset, assetBundleName);
    std::shared_ptr<engine::Sprite> sprite =
        texture ? MakeSprite(*texture, *config, assetBundleName) : nullptr;
    if (!sprite) {
        if (!texture) LogSpriteFailure(assetBundleName, config->spriteName);
        GiveBack(assetBundleName);
        return nullptr;
    }
    engine::Sprite* raw = sprite.get();
    Keep(std::move(sprite));
    return raw;
}

void UIAtlasTool::GetSprite(const std::string& assetBundleName, const std::string& spriteName,
                            SpriteCallback onLoad) {
    // A sprite the table lacks is never made: its texture is not loaded for it.
    std::shared_ptr<AtlasConfig> config = GetAtlasConfig(GetLookupKey(assetBundleName), spriteName);
    if (!config) {
        Notify(onLoad, static_cast<engine::Sprite*>(nullptr));
        return;
    }
    engine::Ref<UIAtlasTool> self(this);
    ResourcesManager::Instance()->GetTemplate(assetBundleName, "",
                                              [self, assetBundleName, spriteName, config,
                                               onLoad = std::move(onLoad)](engine::Object* asset) {
                                                  engine::Sprite* sprite = nullptr;
                                                  if (!asset)
                                                      LogSpriteFailure(assetBundleName, spriteName);
                                                  else if (!self)
                                                      GiveBack(assetBundleName);
                                                  else if (onLoad)
                                                      sprite =
                                                          self->Cut(asset, assetBundleName, config);
                                                  Notify(onLoad, sprite);
                                              });
}

engine::Sprite* UIAtlasTool::GetSpriteSync(const std::string& assetBundleName,
                                           const std::string& spriteName,
                                           const SpriteCallback& onLoad) {
    std::shared_ptr<AtlasConfig> config = GetAtlasConfig(GetLookupKey(assetBundleName), spriteName);
    engine::Sprite* sprite = nullptr;
    if (config) {
        if (engine::Object* asset =
                ResourcesManager::Instance()->GetTemplateSync(assetBundleName, ""))
            sprite = Cut(asset, assetBundleName, config);
        else
            LogSpriteFailure(assetBundleName, spriteName);
    }
    // The callback may let the sprite go (destroying the tool): what is returned is checked after
    // it.
    engine::Ref<engine::Sprite> kept(sprite);
    Notify(onLoad, sprite);
    return kept.Get();
}

void UIAtlasTool::GetTexture(const std::string& assetBundleName, TextureCallback onLoad) {
    ResourcesManager::Instance()->GetTemplate(
        assetBundleName, "", [assetBundleName, onLoad = std::move(onLoad)](engine::Object* asset) {
            engine::Texture* texture = asset ? TextureOf(asset, assetBundleName) : nullptr;
            if (!texture) {
                LogTextureFailure(assetBundleName);
                if (asset) GiveBack(assetBundleName);
            }
            Notify(onLoad, texture);
        });
}

engine::Texture* UIAtlasTool::GetTextureSync(const std::string& assetBundleName,
                                             const TextureCallback& onLoad) {
    engine::Object* asset = ResourcesManager::Instance()->GetTemplateSync(assetBundleName, "");
    engine::Texture* texture = asset ? TextureOf(asset, assetBundleName) : nullptr;
    if (!texture) {
        LogTextureFailure(assetBundleName);
        if (asset) GiveBack(assetBundleName);
    }
    // The callback may unload the texture's bundle: what is returned is checked after it.
    engine::Ref<engine::Texture> kept(texture);
    Notify(onLoad, texture);
    return kept.Get();
}

std::optional<engine::Rect> UIAtlasTool::GetTextureRect(const std::string& assetBundleName,
                                                        const std::string& spriteName) {
    if (auto config = GetAtlasConfig(GetLookupKey(assetBundleName), spriteName))
        return config->rect;
    return std::nullopt;
}

void UIAtlasTool::Reflect(engine::TypeBuilder<UIAtlasTool>& t) {
    t.Name("UIAtlasTool", "Custom").Base<engine::Component>();
}

void RegisterAtlasTypes() {
    engine::TypeRegistry::EnsureRegistered<AtlasConfig>();
    engine::TypeRegistry::EnsureRegistered<UIAtlasTool>();
    engine::TypeRegistry::EnsureRegistered<SpriteHelper>();
    engine::TypeRegistry::EnsureRegistered<SyncLoadTextureTool>();
}

}  // namespace Custom
