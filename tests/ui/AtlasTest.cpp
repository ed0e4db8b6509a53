// Sprite atlases: the sprite table grouped by texture, sprites cut from atlas
// bundles (and from the sources without bundles), their failures, and the two
// small components SpriteHelper and SyncLoadTextureTool.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "resources/ResourcesFixture.h"
#include "ui/SpriteHelper.h"
#include "ui/SyncLoadTextureTool.h"
#include "ui/UIAtlasTool.h"

namespace brio::test {
namespace {

using Custom::AssetKind;
using Custom::UIAtlasTool;
using engine::LogCapture;
using engine::LogLevel;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

// A w x h PNG whose quarters are red (top left), yellow (top right), blue
// (bottom left) and white (bottom right).
std::string QuarterPng(int w, int h) {
    static const char* colours[2][2] = {{"\xff\x00\x00\xff", "\xff\xff\x00\xff"},
                                        {"\x00\x00\xff\xff", "\xff\xff\xff\xff"}};
    engine::Image image;
    image.width = w;
    image.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.rgba.append(colours[y >= h / 2][x >= w / 2], 4);
    return engine::EncodePng(image);
}

// The colour of a texture's pixel (rows from the top) as "r,g,b".
std::string PixelAt(const engine::Texture& t, float x, float y) {
    const size_t at = (static_cast<size_t>(y) * t.width + static_cast<size_t>(x)) * 4;
    return std::to_string(uint8_t(t.pixels[at])) + "," + std::to_string(uint8_t(t.pixels[at + 1])) +
           "," + std::to_string(uint8_t(t.pixels[at + 2]));
}

std::string Row(int id, const std::string& path, const std::string& sprite, const std::string& rect,
                const std::string& extra = "") {
    return "<Atlas><id>" + std::to_string(id) + "</id><texturePath>" + path +
           "</texturePath><spriteName>" + sprite + "</spriteName><rect>" + rect + "</rect>" +
           extra + "</Atlas>";
}

class Atlas : public PackageTest {
protected:
    void Table(const std::vector<std::string>& rows) {
        std::string xml = "<root>";
        for (auto& r : rows) xml += r;
        root.Write("pkg/Config/AtlasInfo.xml", xml + "</root>");
    }
    // The file list naming `icons.bundle` by its file name.
    void FileList() {
        root.Write("pkg/Config/FileListInfo.xml",
                   "<root><k>icons.bundle</k><v>atlas/icons.bundle</v></root>");
        Custom::ResourcesManager::LoadFileList();
    }
    // With bundles: the atlases "atlas/icons" (16x16) and "atlas/other" (2x2), a
    // template bundle and the manifest.
    void Bundles() {
        Flags(true);
        WriteBundle("atlas/icons.bundle", {{"Icons", AssetKind::Texture, QuarterPng(16, 16)}});
        WriteBundle("atlas/other.bundle", {{"Other", AssetKind::Texture, QuarterPng(2, 2)}});
        WriteTemplateBundle("atlas/panel.bundle", "Panel");
        WriteManifest(
            {{"atlas/icons.bundle", {}}, {"atlas/other.bundle", {}}, {"atlas/panel.bundle", {}}});
        ASSERT_TRUE(LoadManifest());
        FileList();
    }
    static UIAtlasTool* Tool() { return UIAtlasTool::Instance(); }
    static Strings Ids(const std::string& key) {
        Strings ids;
        for (auto& r : Tool()->dictCacheConfig.at(key)) ids.push_back(std::to_string(r->id));
        return ids;
    }
    static Strings Keys() {
        Strings keys;
        for (auto& [k, v] : Tool()->dictCacheConfig) keys.push_back(k);
        return keys;
    }
};

const std::vector<std::string> kIconRows = {
    Row(1, "Atlas/Icons", "Star", "0,8,8,8", "<pivot>0.25,0.75</pivot><border>1,2,3,4</border>"),
    Row(2, "ATLAS/ICONS", "Heart", "8,8,8,8"),
    Row(3, "Atlas/Icons", "Star", "8,0,8,8"),
    Row(4, "atlas/other", "Dot", "0,0,1,1"),
};

TEST_F(Atlas, TheTableIsGroupedByTextureInTableOrderAndFoundByItsKey) {
    Bundles();
    Table(kIconRows);
    EXPECT_THAT(Keys(), ElementsAre("atlas/icons", "atlas/other"));
    EXPECT_THAT(Ids("atlas/icons"), ElementsAre("1", "2", "3"));

    // The file list's name, the path in any case, with or without the suffix.
    for (const char* name : {"Icons", "icons.bundle", "Atlas/Icons", "ATLAS/Icons.bundle"})
        EXPECT_EQ(UIAtlasTool::GetLookupKey(name), "atlas/icons") << name;
    EXPECT_EQ(Tool()->GetAtlasConfig("atlas/icons", "Star")->id, 1) << "the first of a name wins";
    EXPECT_EQ(Tool()->GetTextureRect("Icons", "Heart"), (engine::Rect{8, 8, 8, 8}));

    LogCapture log;
    EXPECT_EQ(Tool()->GetTextureRect("Icons", "Moon"), std::nullopt);
    EXPECT_EQ(Tool()->GetTextureRect("Atlas/Nowhere", "Star"), std::nullopt);
    EXPECT_EQ(Tool()->GetAtlasConfig("atlas/icons", "star"), nullptr) << "names match exactly";
    EXPECT_THAT(
        log.Messages(LogLevel::Error),
        ElementsAre(
            "UIAtlasTool.GetAtlasConfig:加载AssetBundle名为atlas/icons,Sprite名为Moon的图片失败",
            "UIAtlasTool.GetAtlasConfig:加载AssetBundle名为atlas/nowhere,Sprite名为Star的图片失败",
            "UIAtlasTool.GetAtlasConfig:加载AssetBundle名为atlas/icons,Sprite名为star的图片失败"));

    // Init runs once: a changed table is not read again.
    Table({Row(9, "Atlas/Late", "Late", "0,0,1,1")});
    Tool()->Init();
    EXPECT_THAT(Keys(), ElementsAre("atlas/icons", "atlas/other"));
    EXPECT_TRUE(Tool()->IsInit());
}

TEST_F(Atlas, SpritesAreCutWithTheTopLeftOriginAndEachRequestMakesANewOne) {
    Bundles();
    Table(kIconRows);
    engine::Sprite* handed = nullptr;
    engine::Sprite* star =
        Tool()->GetSpriteSync("Icons", "Star", [&](engine::Sprite* s) { handed = s; });
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(handed, star);
    EXPECT_EQ(star->GetName(), "Star");
    // Table (0, 8) from the lower left of a 16x16 texture is (0, 0) from its top left.
    EXPECT_EQ(star->rect, (engine::Rect{0, 0, 8, 8}));
    EXPECT_EQ(PixelAt(*star->texture, star->rect.x, star->rect.y), "255,0,0");
    EXPECT_EQ(star->pivot, (engine::Vector2{0.25f, 0.75f}));
    EXPECT_EQ(star->border, (engine::Vector4{1, 2, 3, 4}));
    EXPECT_EQ(star->pixelsPerUnit, 100);

    engine::Sprite* again = Tool()->GetSpriteSync("atlas/icons", "Star");
    EXPECT_NE(again, star);
    EXPECT_EQ(again->rect, star->rect);
    EXPECT_EQ(again->texture.Get(), star->texture.Get());
    EXPECT_EQ(Counts()["atlas/icons.bundle"], 2) << "each request takes one load";

    // The callback form: the sprite arrives frames later, from the loaded bundle.
    engine::Sprite* heart = nullptr;
    bool called = false;
    Tool()->GetSprite("Atlas/Icons", "Heart", [&](engine::Sprite* s) {
        heart = s;
        called = true;
    });
    EXPECT_FALSE(called);
    ASSERT_TRUE(RunUntil([&] { return called; }));
    ASSERT_NE(heart, nullptr);
    EXPECT_EQ(heart->rect, (engine::Rect{8, 0, 8, 8}));
    EXPECT_EQ(PixelAt(*heart->texture, heart->rect.x, heart->rect.y), "255,255,0");
    EXPECT_EQ(Counts()["atlas/icons.bundle"], 3);
    EXPECT_EQ(Tool()->SpriteCount(), 3u);

    // Textures whole, both ways.
    engine::Texture* sync = Tool()->GetTextureSync("Icons");
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync, star->texture.Get());
    engine::Texture* later = nullptr;
    called = false;
    Tool()->GetTexture("Icons", [&](engine::Texture* t) {
        later = t;
        called = true;
    });
    ASSERT_TRUE(RunUntil([&] { return called; }));
    EXPECT_EQ(later, sync);
    EXPECT_EQ(Counts()["atlas/icons.bundle"], 5);
}

TEST_F(Atlas, FailedRequestsGiveNothingSayWhyAndGiveTheirLoadBack) {
    Bundles();
    Table({Row(1, "Atlas/Icons", "Wide", "0,0,17,8"), Row(2, "Atlas/Icons", "Empty", "0,0,0,8"),
           Row(3, "Atlas/Icons", "Negative", "4,4,-2,2"),
           Row(4, "Atlas/Icons", "Below", "0,-1,4,4"), Row(5, "Atlas/Icons", "High", "0,12,4,8"),
           Row(6, "Atlas/Icons", "Garbled", "a,b"), Row(7, "Atlas/Gone", "Ghost", "0,0,1,1"),
           Row(8, "Atlas/Panel", "Frame", "0,0,1,1")});
    struct Case {
        const char* bundle;
        const char* sprite;
        const char* error;
    } cases[] = {
        {"Icons", "Wide",
         "the rectangle (0, 0, 17, 8) of sprite Wide leaves the 16x16 texture of Icons"},
        {"Icons", "Empty",
         "the sprite Empty of Icons has the rectangle (0, 0, 0, 8); its width and "
         "height must be above 0"},
        {"Icons", "Negative", "its width and height must be above 0"},
        {"Icons", "Below", "the rectangle (0, -1, 4, 4) of sprite Below leaves"},
        {"Icons", "High", "the rectangle (0, 12, 4, 8) of sprite High leaves"},
        {"Icons", "Garbled", "the sprite Garbled of Icons has the rectangle (0, 0, 0, 0)"},
        {"Icons", "Moon",
         "UIAtlasTool.GetAtlasConfig:加载AssetBundle名为atlas/icons,Sprite名为Moon的图片失败"},
        {"Atlas/Gone", "Ghost", "UIAtlasTool.GetSprite:加载资源Atlas/Gone 图片名Ghost失败"},
        {"Atlas/Panel", "Frame",
         "Atlas/Panel handed out a Template where its atlas texture should be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sprite);
        for (bool async : {false, true}) {
            LogCapture log;
            int calls = 0;
            engine::Sprite* got = reinterpret_cast<engine::Sprite*>(1);
            auto onLoad = [&](engine::Sprite* s) {
                got = s;
                ++calls;
            };
            if (async) {
                Tool()->GetSprite(c.bundle, c.sprite, onLoad);
                RunUntil([&] { return calls > 0; });
            } else {
                EXPECT_EQ(Tool()->GetSpriteSync(c.bundle, c.sprite, onLoad), nullptr);
            }
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(got, nullptr);
            EXPECT_THAT(log.Messages(LogLevel::Error), ::testing::Contains(HasSubstr(c.error)))
                << log.Dump();
            EXPECT_TRUE(Counts().empty()) << "no sprite, no load kept";
        }
    }
    EXPECT_EQ(Tool()->SpriteCount(), 0u);

    LogCapture log;
    EXPECT_EQ(Tool()->GetTextureSync("Atlas/Gone"), nullptr);
    EXPECT_EQ(Tool()->GetTextureSync("Atlas/Panel"), nullptr);
    EXPECT_TRUE(
        log.Contains("UIAtlasTool.GetTexture:加载资源Atlas/Gone 图片失败", LogLevel::Error));
    EXPECT_TRUE(
        log.Contains("UIAtlasTool.GetTexture:加载资源Atlas/Panel 图片失败", LogLevel::Error));
    EXPECT_TRUE(Counts().empty());
    // No callback: the request only returns.
    Tool()->GetTexture("Atlas/Gone", nullptr);
    Tool()->GetSprite("Icons", "Moon", nullptr);
    RunUntil([] { return false; }, 5);
}

TEST_F(Atlas, SpritesGoWithTheirTexture) {
    Bundles();
    Table(kIconRows);
    engine::Ref<engine::Sprite> star = Tool()->GetSpriteSync("Icons", "Star");
    ASSERT_TRUE(star);
    Manager()->ReleaseTemplate("Icons");
    EXPECT_TRUE(Counts().empty());
    EXPECT_FALSE(star->texture) << "the texture went with its bundle";
    EXPECT_EQ(Tool()->SpriteCount(), 0u);
    // The tool lets such sprites go as it makes new ones; a handle then says why.
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(Tool()->GetSpriteSync("atlas/other", "Dot"));
    EXPECT_FALSE(star);
    EXPECT_THAT(
        star.LifeBlock()->epitaph,
        HasSubstr("its atlas texture is gone: asset 'Icons' of bundle 'atlas/icons.bundle'"));
    EXPECT_EQ(Tool()->SpriteCount(), 64u);

    // A callback that lets go of what it was handed: the direct forms return nothing.
    EXPECT_EQ(Tool()->GetTextureSync(
                  "Icons", [&](engine::Texture*) { Manager()->ReleaseTemplate("Icons"); }),
              nullptr);
    EXPECT_EQ(
        Tool()->GetSpriteSync(
            "Icons", "Star", [&](engine::Sprite*) { engine::DestroyImmediate(Tool()->GetNode()); }),
        nullptr);
}

TEST_F(Atlas, WithoutBundlesTexturesComeFromTheSourcesAndPathsKeepTheirCase) {
    Flags(false);
    root.Write("pkg/Resources/ForAssetBundles/Atlas/Icons.png", QuarterPng(16, 16));
    Table(kIconRows);
    EXPECT_THAT(Keys(), ElementsAre("ATLAS/ICONS", "Atlas/Icons", "atlas/other"));
    EXPECT_EQ(UIAtlasTool::GetLookupKey("Atlas/Icons.bundle"), "Atlas/Icons");

    engine::Sprite* star = Tool()->GetSpriteSync("Atlas/Icons", "Star");
    ASSERT_NE(star, nullptr);
    EXPECT_EQ(PixelAt(*star->texture, star->rect.x, star->rect.y), "255,0,0");
    // The callback form answers within the call.
    engine::Sprite* second = nullptr;
    Tool()->GetSprite("Atlas/Icons", "Star", [&](engine::Sprite* s) { second = s; });
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, star);
    EXPECT_EQ(second->texture.Get(), star->texture.Get()) << "the store keeps one texture";

    LogCapture log;
    EXPECT_EQ(Tool()->GetSpriteSync("Atlas/Icons", "Heart"), nullptr) << "its path differs in case";
    EXPECT_TRUE(
        log.Contains("UIAtlasTool.GetAtlasConfig:加载AssetBundle名为Atlas/Icons,Sprite名为Heart",
                     LogLevel::Error));
}

TEST_F(Atlas, AMissingOrBrokenTableIsReportedAndEveryRequestFailsCleanly) {
    for (const char* table : {"", "<root><Atlas><id>1</id>"}) {
        SCOPED_TRACE(table);
        engine::World::Reset();
        Bundles();
        if (*table)
            root.Write("pkg/Config/AtlasInfo.xml", table);
        else
            std::filesystem::remove(root.Path() / "pkg/Config/AtlasInfo.xml");
        LogCapture log;
        EXPECT_TRUE(Tool()->dictCacheConfig.empty());
        EXPECT_TRUE(
            log.Contains("UIAtlasTool.Init:the atlas table \"Config/AtlasInfo.xml\" cannot "
                         "be read; no sprite can be cut from an atlas",
                         LogLevel::Error))
            << log.Dump();
        EXPECT_EQ(Tool()->GetSpriteSync("Icons", "Star"), nullptr);
        EXPECT_TRUE(log.Contains("UIAtlasTool.GetAtlasConfig:加载AssetBundle名为atlas/icons",
                                 LogLevel::Error));
        EXPECT_NE(Tool()->GetTextureSync("Icons"), nullptr) << "textures need no table";
        Manager()->ReleaseTemplate("Icons");
    }
}

TEST(SpriteHelper, TheLastCreatedIsTheInstanceAndFindsSpritesByName) {
    engine::Texture texture;
    engine::Sprite a, b, c;
    a.SetName("Ok");
    b.SetName("Close");
    c.SetName("Ok");
    {
        auto gone = std::make_unique<engine::Sprite>();
        gone->SetName("Close");
        auto* first = engine::Node::Create("Sprites")->AddComponent<Custom::SpriteHelper>();
        EXPECT_EQ(Custom::SpriteHelper::Instance(), first);
        first->mListSprite = {gone.get(), &a, &b, &c};
        gone.reset();
        EXPECT_EQ(first->GetSprite("Ok"), &a);
        EXPECT_EQ(first->GetSprite("Close"), &b) << "a destroyed sprite is skipped";
        EXPECT_EQ(first->GetSprite("ok"), nullptr);

        auto* second = engine::Node::Create("More")->AddComponent<Custom::SpriteHelper>();
        EXPECT_EQ(Custom::SpriteHelper::Instance(), second);
        engine::DestroyImmediate(first->GetNode());
        EXPECT_EQ(Custom::SpriteHelper::Instance(), second) << "the later one stays";
        engine::DestroyImmediate(second->GetNode());
        EXPECT_EQ(Custom::SpriteHelper::Instance(), nullptr);
    }
    engine::World::Reset();
}

// Stands for the engine's raw image widget: a component with a texture field.
class RawImageProbe : public engine::Component {
public:
    engine::Ref<engine::Texture> texture;
    static void Reflect(engine::TypeBuilder<RawImageProbe>& t) {
        t.Name("RawImageProbe").Base<engine::Component>().Field("texture", &RawImageProbe::texture);
    }
};
class NoTexture : public engine::Component {
public:
    static void Reflect(engine::TypeBuilder<NoTexture>& t) {
        t.Name("NoTexture").Base<engine::Component>();
    }
};

using SyncLoadTexture = PackageTest;

TEST_F(SyncLoadTexture, ShowsACacheImageOnTheRawImageWhenItIsCreated) {
    Custom::RegisterAtlasTypes();
    engine::TypeRegistry::EnsureRegistered<RawImageProbe>();
    engine::TypeRegistry::EnsureRegistered<NoTexture>();
    root.Write("data/Cache/Ads/banner.png", QuarterPng(6, 4));
    root.Write("data/Cache/Ads/broken.png", "not a picture");
    root.Write("data/outside.png", QuarterPng(2, 2));

    // From a template: fields are set before the component is created.
    auto tmpl = engine::Template::Parse(R"({"name": "Ad", "children": [
        {"name": "Picture", "components": [{"type": "RawImageProbe"}]},
        {"name": "Loader", "components": [{"type": "Custom.SyncLoadTextureTool", "fields": {
            "m_TextureFileName": "Ads/banner.png",
            "m_RawImage": {"node": "Picture", "component": "RawImageProbe"}}}]}]})",
                                        "ad.json");
    engine::Node* ad = engine::Instantiate(*tmpl);
    auto* picture = ad->Find("Picture")->GetComponent<RawImageProbe>();
    ASSERT_TRUE(picture->texture);
    EXPECT_EQ(picture->texture->width, 6);
    EXPECT_EQ(picture->texture->height, 4);
    EXPECT_EQ(PixelAt(*picture->texture, 0, 0), "255,0,0");
    engine::DestroyImmediate(ad->Find("Loader"));
    EXPECT_FALSE(picture->texture) << "the texture goes with its loader";

    struct Case {
        const char* file;
        bool raw;  // m_RawImage set
        bool withTexture;
        const char* error;  // nullptr: nothing shown, nothing said
    } cases[] = {
        {"", true, true, nullptr},
        {"Ads/banner.png", false, true, nullptr},
        {"Ads/missing.png", true, true, nullptr},
        {"../outside.png", true, true,
         "the file name \"../outside.png\" leaves the cache directory"},
        {"/etc/hostname", true, true, "the file name \"/etc/hostname\" leaves the cache directory"},
        {"Ads/broken.png", true, true, "Ads/broken.png cannot be shown:"},
        {"Ads/banner.png", true, false, "m_RawImage is a NoTexture, which has no texture to set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        auto* node = engine::Node::Create("Loader");
        node->SetActive(false);
        RawImageProbe* probe = node->AddComponent<RawImageProbe>();
        engine::Component* target = probe;
        if (!c.withTexture) target = node->AddComponent<NoTexture>();
        auto* tool = node->AddComponent<Custom::SyncLoadTextureTool>();
        tool->m_TextureFileName = c.file;
        if (c.raw) tool->m_RawImage = target;
        node->SetActive(true);  // creation
        EXPECT_FALSE(probe->texture);
        EXPECT_EQ(tool->GetTexture(), nullptr);
        if (c.error)
            EXPECT_TRUE(log.Contains(c.error, LogLevel::Error)) << log.Dump();
        else
            EXPECT_TRUE(log.Messages(LogLevel::Error).empty()) << log.Dump();
    }
}

}  // namespace
}  // namespace brio::test
