// Asset-bundle files from untrusted bytes: opening gives a clear
// AssetBundleError, loading every asset gives assets or logged errors, and
// unloading empties every handle. Never a crash, never an endless loop.
// Inputs whose first byte is odd are an index ("bundle.json") packed with a
// few fixed asset files, so the index and the decoders are reached past the
// archive's checksums.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Settings.h"
#include "resources/AssetBundle.h"
#include "resources/MemoryZip.h"
#include "resources/ResourcesManager.h"
#include "script/ScriptTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        engine::Debug::SetConsoleEnabled(false);
        brio::RegisterScriptTypes();
        Custom::InstallTemplateAssetResolver();
        return true;
    }();
    (void)init;
    Custom::BundleLimits limits;
    limits.maxFileBytes = 1 << 20;
    limits.maxUnpackedBytes = 16 << 20;
    limits.maxEntries = 256;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1)) {
        static const std::string png = [] {
            engine::Image image;
            image.width = image.height = 4;
            image.rgba.assign(64, '\x40');
            return engine::EncodePng(image);
        }();
        bytes = Custom::MemoryZip::Write({{"bundle.json", false, bytes.substr(1)},
                                          {"assets/a.png", false, png},
                                          {"assets/t.json", false, "{\"name\": \"T\"}"},
                                          {"assets/m.mat", false, "{\"shader\": \"S\"}"},
                                          {"assets/x.txt", false, "text"}});
    }
    std::unique_ptr<Custom::AssetBundle> bundle;
    try {
        bundle = Custom::AssetBundle::LoadFromMemory(std::move(bytes), "fuzz.bundle", limits);
    } catch (const Custom::AssetBundleError&) {
        return 0;
    }
    std::vector<engine::Ref<engine::Object>> held;
    for (engine::Object* o : bundle->LoadAllAssets()) held.emplace_back(o);
    for (auto& scene : bundle->GetAllScenePaths()) (void)bundle->GetSceneText(scene);
    bundle->Unload(true);
    for (auto& h : held)
        if (h) std::abort();  // an asset outlived its bundle
    return 0;
}
