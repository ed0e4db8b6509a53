// Lua exposure of the sprite atlases: the sprite table, UIAtlasTool (callbacks
// are Lua functions receiving the sprite or texture, or nil), SpriteHelper and
// SyncLoadTextureTool.
#include <string>

#include "script/BindSupport.h"
#include "ui/AtlasConfig.h"
#include "ui/SpriteHelper.h"
#include "ui/SyncLoadTextureTool.h"
#include "ui/UIAtlasTool.h"

namespace brio::lua {

void BindAtlases() {
    using S = const std::string&;

    // AtlasConfig describes itself as a record table (fields, dataMap, GetValue, Load...).
    Binder<Custom::AtlasConfig> c;
    c.Name("AtlasConfig", "Custom");

    using Custom::UIAtlasTool;
    using SpriteCB = UIAtlasTool::SpriteCallback;
    using TextureCB = UIAtlasTool::TextureCallback;
    Binder<UIAtlasTool> a;
    a.Name("UIAtlasTool", "Custom").Base<engine::Component>();
    BindSingletonComponent(a);
    a.Property("dictCacheConfig", [](const UIAtlasTool& t) { return t.dictCacheConfig; })
        .MethodOf("GetSprite", [](UIAtlasTool& t, S bundle, S sprite,
                                  SpriteCB onLoad) { t.GetSprite(bundle, sprite, onLoad); })
        .MethodOf("GetSpriteSync", [](UIAtlasTool& t, S bundle,
                                      S sprite) { return t.GetSpriteSync(bundle, sprite); })
        .MethodOf("GetSpriteSync",
                  [](UIAtlasTool& t, S bundle, S sprite, SpriteCB onLoad) {
                      return t.GetSpriteSync(bundle, sprite, onLoad);
                  })
        .MethodOf("GetTexture",
                  [](UIAtlasTool& t, S bundle, TextureCB onLoad) { t.GetTexture(bundle, onLoad); })
        .MethodOf("GetTextureSync",
                  [](UIAtlasTool& t, S bundle) { return t.GetTextureSync(bundle); })
        .MethodOf("GetTextureSync",
                  [](UIAtlasTool& t, S bundle, TextureCB onLoad) {
                      return t.GetTextureSync(bundle, onLoad);
                  })
        .MethodOf("GetTextureRect", [](UIAtlasTool& t, S bundle,
                                       S sprite) { return t.GetTextureRect(bundle, sprite); })
        .MethodOf("GetAtlasConfig",
                  [](UIAtlasTool& t, S key, S sprite) { return t.GetAtlasConfig(key, sprite); })
        .Method("GetLookupKey", [](S bundle) { return UIAtlasTool::GetLookupKey(bundle); })
        .Method("SaveConfig", [] { UIAtlasTool::SaveConfig(); })
        .Property("SpriteCount", [](const UIAtlasTool& t) { return t.SpriteCount(); });

    using Custom::SpriteHelper;
    Binder<SpriteHelper> h;
    h.Name("SpriteHelper", "Custom").Base<engine::Component>();
    h.StaticProperty("Instance", [] { return SpriteHelper::Instance(); })
        .StaticProperty("mInstance", [] { return SpriteHelper::Instance(); })
        .MethodOf("GetSprite",
                  [](const SpriteHelper& helper, S name) { return helper.GetSprite(name); });

    using Custom::SyncLoadTextureTool;
    Binder<SyncLoadTextureTool> l;
    l.Name("SyncLoadTextureTool", "Custom").Base<engine::Component>();
    l.MethodOf("Load", [](SyncLoadTextureTool& tool) {
         return tool.Load();
     }).Property("texture", [](const SyncLoadTextureTool& tool) { return tool.GetTexture(); });
}

}  // namespace brio::lua
