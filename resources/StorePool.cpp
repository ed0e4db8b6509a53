// The pool of the built-in store: resources loaded once by path, parked
// instances handed out again, delayed parking.
#include "resources/StorePool.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/RelativePath.h"
#include "engine/Resources.h"
#include "engine/Template.h"
#include "engine/World.h"
#include "resources/InstanceRecords.h"
#include "shell/ScriptThread.h"
#include "storage/FileUtil.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

std::vector<StorePool::NodeResetter>& Resetters() {
    static std::vector<StorePool::NodeResetter> resetters;
    return resetters;
}

// An image of the store at `path` + an image extension as a texture (atlas
// textures without bundles); none when there is no image there. A file that
// is not an image is logged.
std::shared_ptr<engine::Texture> StoreTexture(const std::string& path) {
    if (engine::Resources::Root().empty() || !engine::IsRelativeInside(path)) return nullptr;
    for (const char* ext : {".png", ".jpg", ".jpeg", ".tga", ".bmp"}) {
        const fs::path file = fs::path(engine::Resources::Root()) / (path + ext);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) continue;
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        auto texture = std::make_shared<engine::Texture>();
        try {
            engine::LoadTexture(*texture, bytes.str());
        } catch (const std::exception& e) {
            engine::Debug::LogErrorFormat("ResourcesManager.PreLoadResources: {0}: {1}",
                                          file.string(), e.what());
            return nullptr;
        }
        texture->SetName(FileUtil::GetFileNameWithoutExtension(file.filename().string()));
        texture->path = path;
        return texture;
    }
    return nullptr;
}

}  // namespace

bool StorePool::HasStoreTemplate(const std::string& path) {
    if (path.empty() || engine::Resources::Root().empty()) return false;
    std::error_code ec;
    return fs::is_regular_file(fs::path(engine::Resources::Root()) / (path + ".json"), ec);
}

engine::Node* StorePool::ResourcesRoot() {
    if (!mResourcesRoot) mResourcesRoot = engine::Node::Create("ResourcesManager");
    return mResourcesRoot.Get();
}

void StorePool::PreLoadResources(const std::string& name) {
    // One entry per path: an existing one keeps its template and parked instances.
    if (mDictResources.count(name)) return;
    ResourceUnit unit;
    if (HasStoreTemplate(name)) {
        if (auto t = engine::Resources::LoadTemplate(name)) {
            unit.asset = t.get();
            unit.owned = t;
            try {
                auto root = t->Build();
                unit.position = root->localPosition;
                unit.rotation = root->localRotation;
                unit.scale = root->localScale;
                unit.name = root->GetName();
            } catch (const std::exception& e) {
                engine::Debug::LogErrorFormat("ResourcesManager.PreLoadResources: {0}", e.what());
            }
        }
    } else if (auto texture = StoreTexture(name)) {
        unit.asset = texture.get();
        unit.owned = texture;
        unit.name = texture->GetName();
    } else if (auto text = engine::Resources::LoadText(name)) {
        auto asset = std::make_shared<engine::TextAsset>();
        asset->SetName(FileUtil::GetFileNameWithoutExtension(name));
        asset->bytes = std::move(*text);
        unit.asset = asset.get();
        unit.owned = asset;
        unit.name = asset->GetName();
    }
    mDictResources.emplace(name, std::move(unit));
}

bool StorePool::ReloadStoreResource(const std::string& name) {
    auto it = mDictResources.find(name);
    if (it == mDictResources.end()) return false;
    if (auto* texture = dynamic_cast<engine::Texture*>(it->second.owned.get())) {
        std::shared_ptr<engine::Texture> fresh = StoreTexture(name);
        if (!fresh) return false;  // logged; the old pixels stay
        texture->width = fresh->width;
        texture->height = fresh->height;
        texture->pixels = std::move(fresh->pixels);
        ++texture->revision;
        return true;
    }
    for (auto& parked : it->second.instanceList)
        if (parked && !parked->IsDestroying()) engine::Destroy(parked.Get());
    mDictResources.erase(it);
    return true;
}

engine::Routine StorePool::AsyncPreLoad(PartRef<StorePool> self, std::string name) {
    co_await engine::NextFrame();
    if (self) self->PreLoadResources(name);
}

void StorePool::AsyncPreLoadResources(const std::string& name) {
    if (mDictResources.count(name)) return;
    ScriptThread::Start(AsyncPreLoad(m_Life.Ref(), name));
}

engine::Object* StorePool::GetResourceTemplate(const std::string& name) {
    if (!mDictResources.count(name)) PreLoadResources(name);
    return mDictResources[name].asset.Get();
}

engine::Node* StorePool::GetResourceInstance(const std::string& name) {
    if (!mDictResources.count(name)) PreLoadResources(name);
    ResourceUnit& unit = mDictResources[name];
    while (!unit.instanceList.empty()) {
        engine::Ref<engine::Node> parked = unit.instanceList.front();
        unit.instanceList.pop_front();
        // Parked instances die with the scene that holds their root.
        if (parked && !parked->IsDestroying()) return parked.Get();
    }
    engine::Object* tmpl = unit.asset.Get();
    if (!tmpl) return nullptr;
    return InstanceRecords::MakeInstance(tmpl, name, "");
}

engine::Node* StorePool::GetNodeInstance(const std::string& name) {
    engine::Node* instance = GetResourceInstance(name);
    if (!instance) return nullptr;
    ResetResourcesNode(instance);
    const ResourceUnit& unit = mDictResources[name];
    instance->localPosition = unit.position;
    instance->localRotation = unit.rotation;
    instance->localScale = unit.scale;
    if (!unit.name.empty()) instance->SetName(unit.name);
    instance->SetActive(true);
    return instance;
}

void StorePool::AddNodeResetter(NodeResetter resetter) {
    if (resetter) Resetters().push_back(std::move(resetter));
}

void StorePool::ResetResourcesNode(engine::Node* instance) {
    if (!instance || Resetters().empty()) return;
    std::vector<engine::Node*> nodes{instance};
    for (size_t i = 0; i < nodes.size(); ++i) {
        for (auto& c : nodes[i]->Components())
            for (auto& reset : Resetters()) engine::World::Guard([&] { reset(*c); });
        for (auto& child : nodes[i]->Children())
            if (child->GetActiveSelf()) nodes.push_back(child.get());
    }
}

void StorePool::DestroyResourceInstance(engine::Node* instance) {
    if (instance) DestroyResourceInstance(instance->GetName(), instance);
}

void StorePool::DestroyResourceInstance(const std::string& name, engine::Node* instance) {
    auto it = mDictResources.find(name);
    if (it == mDictResources.end()) {
        if (instance) engine::Destroy(instance);
        return;
    }
    if (!instance || instance->IsDestroying()) return;
    for (auto& parked : it->second.instanceList)
        if (parked.Get() == instance) return;  // already parked
    instance->SetParent(ResourcesRoot());
    instance->SetActive(false);
    it->second.instanceList.emplace_back(instance);
}

engine::Routine StorePool::DelayedPark(PartRef<StorePool> self, std::string name,
                                       engine::Ref<engine::Node> instance, float delaySeconds) {
    double remaining = delaySeconds;
    while (remaining > 0) {
        co_await engine::NextFrame();
        remaining -= engine::World::Instance().time.deltaTime;
    }
    if (self && instance) self->DestroyResourceInstance(name, instance.Get());
}

void StorePool::DestroyResourceInstance(const std::string& name, engine::Node* instance,
                                        float delaySeconds) {
    if (!mDictResources.count(name)) {
        if (instance) engine::Destroy(instance, delaySeconds);
        return;
    }
    ScriptThread::Start(
        DelayedPark(m_Life.Ref(), name, engine::Ref<engine::Node>(instance), delaySeconds));
}

}  // namespace Custom
