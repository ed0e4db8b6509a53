#pragma once
// The pool of the built-in resource store: resources loaded once by path
// (templates, images as textures, texts) and their instances parked,
// deactivated under a root node, instead of destroyed, to be handed out
// again. Entries are never removed; parked instances stay until handed out.
// Main thread only.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/Asset.h"
#include "engine/Node.h"
#include "engine/Routine.h"
#include "resources/PartRef.h"

namespace Custom {

// One entry of the built-in store pool.
struct ResourceUnit {
    engine::Ref<engine::Object> asset;                   // the loaded resource, none when missing
    std::shared_ptr<engine::Object> owned;               // keeps a text asset or texture alive
    std::deque<engine::Ref<engine::Node>> instanceList;  // parked, oldest first
    // The template's root: what a handed-out node is reset to.
    engine::Vector3 position;
    engine::Quaternion rotation = engine::Quaternion::identity();
    engine::Vector3 scale = engine::Vector3::one();
    std::string name;
};

class StorePool {
public:
    // `owner`: the engine object holding the pool, whose destruction ends
    // its routines as its own does (none: it stands alone).
    explicit StorePool(const engine::Object* owner = nullptr) : m_Life(this, owner) {}

    std::map<std::string, ResourceUnit> mDictResources;
    engine::Ref<engine::Node> mResourcesRoot;

    // The parent of parked instances, a node "ResourcesManager" made on first use.
    engine::Node* ResourcesRoot();

    // A file of the built-in store changed (`name` without extension, as
    // PreLoadResources takes it): a texture kept for it takes the new pixels
    // in place; a template or text kept for it is read again on its next use
    // (its parked instances go). True when the store held something for it.
    bool ReloadStoreResource(const std::string& name);

    void PreLoadResources(const std::string& name);
    void AsyncPreLoadResources(const std::string& name);
    engine::Object* GetResourceTemplate(const std::string& name);
    engine::Node* GetResourceInstance(const std::string& name);
    engine::Node* GetNodeInstance(const std::string& name);
    void ResetResourcesNode(engine::Node* instance);
    void DestroyResourceInstance(engine::Node* instance);
    void DestroyResourceInstance(const std::string& name, engine::Node* instance);
    void DestroyResourceInstance(const std::string& name, engine::Node* instance,
                                 float delaySeconds);

    // What ResetResourcesNode does to a component (animators play again,
    // particles restart, sounds that play when created start); layers that
    // own such components add theirs.
    using NodeResetter = std::function<void(engine::Component&)>;
    static void AddNodeResetter(NodeResetter resetter);

    // Whether the store holds a template at `path` (without extension).
    static bool HasStoreTemplate(const std::string& path);

private:
    static engine::Routine DelayedPark(PartRef<StorePool> self, std::string name,
                                       engine::Ref<engine::Node> instance, float delaySeconds);
    static engine::Routine AsyncPreLoad(PartRef<StorePool> self, std::string name);

    PartLife<StorePool> m_Life;
};

}  // namespace Custom
