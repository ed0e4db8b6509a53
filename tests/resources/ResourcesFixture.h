#pragma once
// A game package in a temporary folder for the resource tests: system flags,
// bundles written in the real format, a manifest, frames to run.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Platform.h"
#include "engine/Resources.h"
#include "engine/Settings.h"
#include "engine/TypeRegistry.h"
#include "engine/World.h"
#include "resources/BundleBuilder.h"
#include "resources/BundleJson.h"
#include "resources/ResourcesManager.h"
#include "storage/FileUtil.h"
#include "support/TempDir.h"
#include "support/TempPlatform.h"

namespace brio::test {

// A PNG of w x h pixels.
inline std::string Png(int w, int h) {
    engine::Image image;
    image.width = w;
    image.height = h;
    image.rgba.assign(static_cast<size_t>(w * h * 4), '\x7f');
    return engine::EncodePng(image);
}

// A template asset: a node named `root` with optional JSON after its name.
inline std::string Node(const std::string& root, const std::string& rest = "") {
    return "{\"name\": \"" + root + "\"" + (rest.empty() ? "" : ", " + rest) + "}";
}

struct AssetSpec {
    std::string name;
    Custom::AssetKind kind = Custom::AssetKind::Template;
    std::string bytes;
};

inline std::string BundleBytes(const std::string& name, const std::vector<AssetSpec>& assets,
                               const std::string& kind = "assets") {
    Custom::CollectedBundle b;
    b.index.name = name;
    b.index.kind = kind;
    for (auto& a : assets) {
        Custom::BundleAssetInfo info;
        info.name = a.name;
        info.kind = a.kind;
        info.file = a.name + ".data";
        b.index.assets.push_back(info);
        b.files[info.file] = a.bytes;
    }
    return Custom::BundleBuilder::Pack(b);
}

// The platform's manifest bundle ("Linux") holding the manifest's JSON text.
inline std::string ManifestBundleBytes(const std::string& json) {
    return BundleBytes("Linux",
                       {{"AssetBundleManifest", Custom::AssetKind::AssetBundleManifest, json}},
                       "manifest");
}

class PackageTest : public ::testing::Test {
protected:
    void SetUp() override {
        UseTempPlatform(root);
        Custom::FileUtil::ResetCachedDirs();
        Custom::ResourcesManager::ResetCachedPaths();
        engine::Resources::SetRoot(root.Str() + "/pkg/Resources");
        Custom::RegisterResourcesTypes();
        Custom::InstallTemplateAssetResolver();
    }
    void TearDown() override { engine::World::Reset(); }

    // Writes Config/SystemConfig.xml; call before anything reads the flags.
    void Flags(bool bundles, bool zip = false, bool encryptLua = false) {
        auto b = [](bool v) { return v ? "true" : "false"; };
        root.Write("pkg/Config/SystemConfig.xml",
                   std::string("<root><SystemConfig><id>0</id><IsUseAssetBundle>") + b(bundles) +
                       "</IsUseAssetBundle><IsLuaUseZip>" + b(zip) +
                       "</IsLuaUseZip><IsEncryptLuaCode>" + b(encryptLua) +
                       "</IsEncryptLuaCode></SystemConfig></root>");
    }
    std::string BundleDir() const { return root.Str() + "/pkg/AssetBundles/Linux/"; }
    // A bundle of templates (asset name -> JSON) in the package.
    void WriteBundle(const std::string& name, const std::vector<AssetSpec>& assets) {
        root.Write("pkg/AssetBundles/Linux/" + name, BundleBytes(name, assets));
    }
    void WriteTemplateBundle(const std::string& name, const std::string& asset) {
        WriteBundle(name, {{asset, Custom::AssetKind::Template, Node(asset)}});
    }
    // The manifest as given (cycles and all).
    void WriteManifest(const std::map<std::string, std::vector<std::string>>& direct) {
        nlohmann::json bundles = nlohmann::json::object();
        for (auto& [name, deps] : direct) bundles[name] = {{"dependencies", deps}};
        root.Write("pkg/AssetBundles/Linux/Linux",
                   ManifestBundleBytes(nlohmann::json{{"format", 1}, {"bundles", bundles}}.dump()));
    }
    Custom::ResourcesManager* Manager() { return Custom::ResourcesManager::Instance(); }
    // Loads the manifest (bundles on); true when it loaded.
    bool LoadManifest() {
        int result = -1;
        Manager()->LoadBundleIndex([&](bool ok) { result = ok; });
        RunUntil([&] { return result >= 0; });
        return result == 1;
    }
    // Runs frames until `done` (at most `limit` frames, pausing a little between
    // frames so servers on other threads can answer); false when it never was.
    bool RunUntil(const std::function<bool()>& done, int limit = 500) {
        for (int i = 0; i < limit && !done(); ++i) {
            engine::World::Instance().RunFrame(1.0 / 60);
            if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    std::map<std::string, int> Counts() {
        std::map<std::string, int> out;
        for (auto& [name, e] : Manager()->mDictLoadedAssetBundle)
            if (name != "Linux") out[name] = e->referencedCount;
        return out;
    }

    TempDir root;
};

}  // namespace brio::test
