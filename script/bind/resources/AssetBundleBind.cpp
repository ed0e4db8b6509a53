// Lua exposure of asset bundles, the dependency manifest and the asset kinds
// they hold. A bundle opened from a script with AssetBundle.LoadFromFile
// stays open until the script unloads it.
#include <memory>
#include <vector>

#include "engine/Asset.h"
#include "resources/AssetBundle.h"
#include "script/BindSupport.h"

namespace brio::lua {

using Custom::AssetBundle;
using Custom::AssetBundleManifest;
using Custom::AssetKind;

namespace {
// Bundles scripts opened themselves.
std::vector<std::unique_ptr<AssetBundle>>& ScriptBundles() {
    static std::vector<std::unique_ptr<AssetBundle>> bundles;
    return bundles;
}
}  // namespace

void BindAssetBundles() {
    using S = const std::string&;
    Binder<AssetKind> k;
    k.Name("AssetKind", "Custom")
        .Value("Template", AssetKind::Template)
        .Value("Texture", AssetKind::Texture)
        .Value("Sprite", AssetKind::Sprite)
        .Value("TextAsset", AssetKind::TextAsset)
        .Value("AudioClip", AssetKind::AudioClip)
        .Value("Material", AssetKind::Material)
        .Value("Shader", AssetKind::Shader)
        .Value("AssetBundleManifest", AssetKind::AssetBundleManifest);

    Binder<AssetBundle> b;
    b.Name("AssetBundle").Base<engine::Object>();
    b.Property("isStreamedSceneAssetBundle",
               [](const AssetBundle& a) { return a.isStreamedSceneAssetBundle(); })
        .Property("isUnloaded", [](const AssetBundle& a) { return a.IsUnloaded(); })
        .MethodOf("Contains", [](AssetBundle& a, S name) { return a.Contains(name); })
        .MethodOf("GetAllAssetNames", [](AssetBundle& a) { return a.GetAllAssetNames(); })
        .MethodOf("GetAllScenePaths", [](AssetBundle& a) { return a.GetAllScenePaths(); })
        .MethodOf("GetSceneText", [](AssetBundle& a, S name) { return a.GetSceneText(name); })
        .MethodOf("LoadAsset", [](AssetBundle& a, S name) { return a.LoadAsset(name); })
        .MethodOf("LoadAsset",
                  [](AssetBundle& a, S name, AssetKind kind) { return a.LoadAsset(name, kind); })
        .MethodOf("LoadAllAssets", [](AssetBundle& a) { return a.LoadAllAssets(); })
        .MethodOf("LoadAllAssets",
                  [](AssetBundle& a, AssetKind kind) { return a.LoadAllAssets(kind); })
        .MethodOf("Unload",
                  [](AssetBundle& a, bool unloadAllLoadedObjects) {
                      a.Unload(unloadAllLoadedObjects);
                      auto& own = ScriptBundles();
                      for (auto it = own.begin(); it != own.end(); ++it)
                          if (it->get() == &a) {
                              own.erase(it);  // the script's bundle goes with its data
                              break;
                          }
                  })
        // Throws (a Lua error) with the reason when the file is not a bundle.
        .Method("LoadFromFile", [](S path) {
            ScriptBundles().push_back(AssetBundle::LoadFromFile(path));
            return ScriptBundles().back().get();
        });

    Binder<AssetBundleManifest> m;
    m.Name("AssetBundleManifest").Base<engine::Object>();
    m.MethodOf("GetAllAssetBundles", [](AssetBundleManifest& x) { return x.GetAllAssetBundles(); })
        .MethodOf("GetDirectDependencies",
                  [](AssetBundleManifest& x, S name) { return x.GetDirectDependencies(name); })
        .MethodOf("GetAllDependencies",
                  [](AssetBundleManifest& x, S name) { return x.GetAllDependencies(name); })
        .MethodOf("GetAssetBundleHash",
                  [](AssetBundleManifest& x, S name) { return x.GetAssetBundleHash(name); });

    // The asset kinds bundles hand out (the engine's texture is bound with the engine).
    Binder<engine::Sprite> sprite;
    sprite.Name("Sprite").Base<engine::Object>();
    sprite.Field("texture", &engine::Sprite::texture)
        .Field("rect", &engine::Sprite::rect)
        .Field("pivot", &engine::Sprite::pivot)
        .Field("border", &engine::Sprite::border)
        .Field("pixelsPerUnit", &engine::Sprite::pixelsPerUnit);
    Binder<engine::TextAsset> text;
    text.Name("TextAsset").Base<engine::Object>();
    text.Property("text", [](const engine::TextAsset& t) { return t.text(); })
        .Field("bytes", &engine::TextAsset::bytes);
    Binder<engine::AudioClip> clip;
    clip.Name("AudioClip").Base<engine::Object>();
    clip.Field("channels", &engine::AudioClip::channels)
        .Field("frequency", &engine::AudioClip::frequency)
        .Field("path", &engine::AudioClip::path)
        .Property("samples", [](const engine::AudioClip& c) { return c.samples(); })
        .Property("length", [](const engine::AudioClip& c) { return c.length(); });
    Binder<engine::Shader> shader;
    shader.Name("Shader").Base<engine::Object>();
    Binder<engine::Material> material;
    material.Name("Material").Base<engine::Object>();
    material.Field("shader", &engine::Material::shader)
        .Field("shaderName", &engine::Material::shaderName);
}

}  // namespace brio::lua
