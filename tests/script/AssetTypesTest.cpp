// Asset types described by more than one layer keep every layer's members,
// whichever describes them first.
#include <gtest/gtest.h>

#include "engine/Asset.h"
#include "engine/TypeRegistry.h"
#include "engine/ui/UITypes.h"
#include "script/BindSupport.h"

TEST(AssetTypes, ASpriteDescribedFirstByTheBundleLayerStillGetsTheUIMembers) {
    brio::lua::Binder<engine::Sprite> bundles;
    bundles.Name("Sprite").Base<engine::Object>().Field("texture", &engine::Sprite::texture);
    engine::ui::RegisterUITypes();
    const engine::TypeInfo& sprite = engine::TypeRegistry::Get<engine::Sprite>();
    EXPECT_EQ(sprite.name, "Sprite");
    for (const char* member : {"Create", "Load"}) EXPECT_TRUE(sprite.FindMethod(member)) << member;
    for (const char* field : {"texture", "rect", "border"})
        EXPECT_TRUE(sprite.FindField(field)) << field;
    EXPECT_TRUE(engine::TypeRegistry::Get<engine::Texture>().FindMethod("Load"));
    EXPECT_NO_THROW(engine::TypeRegistry::Instance().Validate());
}
