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
    b.Property("isStreamedSceneAssetBundle", &AssetBundle::isStreamedSceneAssetBundle)
        .Property("isUnloaded", &AssetBundle::IsUnloaded)
        .Method("Contains", &AssetBundle::Contains)
        .Method("GetAllAssetNames", &AssetBundle::GetAllAssetNames)
        .Method("GetAllScenePaths", &AssetBundle::GetAllScenePaths)
        .Method("GetSceneText", &AssetBundle::GetSceneText)
        .Method("LoadAsset", Overload<S>(&AssetBundle::LoadAsset))
        .Method("LoadAsset", Overload<S, AssetKind>(&AssetBundle::LoadAsset))
        .Method("LoadAllAssets", Overload<>(&AssetBundle::LoadAllAssets))
        .Method("LoadAllAssets", Overload<AssetKind>(&AssetBundle::LoadAllAssets))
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
    m.Method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles)
        .Method("GetDirectDependencies", &AssetBundleManifest::GetDirectDependencies)
        .Method("GetAllDependencies", &AssetBundleManifest::GetAllDependencies)
        .Method("GetAssetBundleHash", &AssetBundleManifest::GetAssetBundleHash);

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
    text.Property("text", &engine::TextAsset::text).Field("bytes", &engine::TextAsset::bytes);
    Binder<engine::AudioClip> clip;
    clip.Name("AudioClip").Base<engine::Object>();
    clip.Field("channels", &engine::AudioClip::channels)
        .Field("frequency", &engine::AudioClip::frequency)
        .Field("path", &engine::AudioClip::path)
        .Property("samples", &engine::AudioClip::samples)
        .Property("length", &engine::AudioClip::length);
    Binder<engine::Shader> shader;
    shader.Name("Shader").Base<engine::Object>();
    Binder<engine::Material> material;
    material.Name("Material").Base<engine::Object>();
    material.Field("shader", &engine::Material::shader)
        .Field("shaderName", &engine::Material::shaderName);
}

}  // namespace brio::lua
