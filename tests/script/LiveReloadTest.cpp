// What `--watch` does with changed files other than scripts: an image of the
// resource store takes its new pixels in the textures already shown, and a
// broken image leaves them as they were.
#include "script/LiveReload.h"

#include <gtest/gtest.h>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Resources.h"
#include "engine/TextureCache.h"
#include "engine/ui/UIAssets.h"
#include "support/TempDir.h"

namespace brio::test {
namespace {

std::string Png(int w, int h, uint8_t red) {
    engine::Image image;
    image.width = w;
    image.height = h;
    image.rgba.assign(static_cast<size_t>(w * h * 4), static_cast<char>(0xff));
    for (size_t i = 0; i < image.rgba.size(); i += 4) image.rgba[i] = static_cast<char>(red);
    return engine::EncodePng(image);
}

TEST(LiveReload, AChangedImageShowsWhereItIsUsed) {
    TempDir dir;
    const std::string saved = engine::Resources::Root();
    engine::Resources::SetRoot(dir.Str() + "/Resources");
    const std::string file = dir.Write("Resources/UI/Dot.png", Png(2, 2, 10));
    {
        std::shared_ptr<engine::Texture> shown = engine::TextureCache::Instance().Load("UI/Dot");
        engine::Sprite* sprite = engine::ui::UIAssets::LoadSprite("UI/Dot");
        ASSERT_TRUE(sprite);

        dir.Write("Resources/UI/Dot.png", Png(4, 3, 200));
        EXPECT_EQ(lua::LiveReload::Apply({file}), 1);
        EXPECT_EQ(shown->width, 4);
        EXPECT_EQ(shown->height, 3);
        EXPECT_EQ(static_cast<uint8_t>(shown->pixels[0]), 200);
        EXPECT_EQ(sprite->texture.Get(), shown.get());
        EXPECT_EQ(sprite->rect.width, 4);

        engine::LogCapture log;
        dir.Write("Resources/UI/Dot.png", "not an image");
        EXPECT_EQ(lua::LiveReload::Apply({file}), 0);
        EXPECT_EQ(shown->width, 4);
        EXPECT_EQ(log.Count("cannot be reloaded", engine::LogLevel::Warning), 1u);
    }
    engine::ui::UIAssets::Clear();
    engine::TextureCache::Instance().Clear();
    engine::Resources::SetRoot(saved);
}

}  // namespace
}  // namespace brio::test
