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
    Binder<UIAtlasTool> a;
    a.Name("UIAtlasTool", "Custom").Base<engine::Component>();
    BindSingletonComponent(a);
    a.Property("dictCacheConfig", [](const UIAtlasTool& t) { return t.dictCacheConfig; })
        .Method("GetSprite", &UIAtlasTool::GetSprite)
        .MethodOf("GetSpriteSync", [](UIAtlasTool& t, S bundle,
                                      S sprite) { return t.GetSpriteSync(bundle, sprite); })
        .Method("GetSpriteSync", &UIAtlasTool::GetSpriteSync)
        .Method("GetTexture", &UIAtlasTool::GetTexture)
        .MethodOf("GetTextureSync",
                  [](UIAtlasTool& t, S bundle) { return t.GetTextureSync(bundle); })
        .Method("GetTextureSync", &UIAtlasTool::GetTextureSync)
        .Method("GetTextureRect", &UIAtlasTool::GetTextureRect)
        .Method("GetAtlasConfig", &UIAtlasTool::GetAtlasConfig)
        .Method("GetLookupKey", &UIAtlasTool::GetLookupKey)
        .Method("SaveConfig", &UIAtlasTool::SaveConfig)
        .Property("SpriteCount", &UIAtlasTool::SpriteCount);

    using Custom::SpriteHelper;
    Binder<SpriteHelper> h;
    h.Name("SpriteHelper", "Custom").Base<engine::Component>();
    h.StaticProperty("Instance", &SpriteHelper::Instance)
        .StaticProperty("mInstance", &SpriteHelper::Instance)
        .Method("GetSprite", &SpriteHelper::GetSprite);

    using Custom::SyncLoadTextureTool;
    Binder<SyncLoadTextureTool> l;
    l.Name("SyncLoadTextureTool", "Custom").Base<engine::Component>();
    l.Method("Load", &SyncLoadTextureTool::Load)
        .Property("texture", &SyncLoadTextureTool::GetTexture);
}

}  // namespace brio::lua
