// The records of the instances the facade made: which bundle each holds.
#include "resources/InstanceRecords.h"

#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Template.h"

namespace Custom {

namespace {

std::string TypeNameOf(const engine::Object& o) {
    return o.TypeName();
}

}  // namespace

engine::Node* InstanceRecords::MakeInstance(engine::Object* tmpl, const std::string& abName,
                                            const std::string& assetName) {
    try {
        if (auto* t = dynamic_cast<engine::Template*>(tmpl)) return engine::Instantiate(*t);
        if (auto* n = dynamic_cast<engine::Node*>(tmpl)) return engine::Instantiate(n);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("ResourcesManager.GetInstance:abName {0}, assetName {1}: {2}",
                                      abName, assetName, e.what());
        return nullptr;
    }
    engine::Debug::LogErrorFormat(
        "ResourcesManager.GetInstance:abName {0}, assetName {1} is a {2}, not a template", abName,
        assetName, TypeNameOf(*tmpl));
    return nullptr;
}

void InstanceRecords::Record(engine::Node* instance, const std::string& abName) {
    m_DictInstanceIDABName[instance->GetInstanceID()] = abName;
    m_InstanceRefs[instance->GetInstanceID()] = instance;
}

std::optional<std::string> InstanceRecords::Take(const engine::Node& go) {
    const int32_t id = go.GetInstanceID();
    auto it = m_DictInstanceIDABName.find(id);
    if (it == m_DictInstanceIDABName.end()) return std::nullopt;
    std::string abName = std::move(it->second);
    m_DictInstanceIDABName.erase(it);
    m_InstanceRefs.erase(id);
    return abName;
}

std::vector<std::string> InstanceRecords::TakeDestroyed() {
    std::vector<std::string> bundles;
    for (auto it = m_InstanceRefs.begin(); it != m_InstanceRefs.end();) {
        if (it->second) {
            ++it;
            continue;
        }
        if (auto record = m_DictInstanceIDABName.find(it->first);
            record != m_DictInstanceIDABName.end()) {
            bundles.push_back(std::move(record->second));
            m_DictInstanceIDABName.erase(record);
        }
        it = m_InstanceRefs.erase(it);
    }
    return bundles;
}

std::string InstanceRecords::Report() const {
    std::string out;
    std::map<std::string, std::pair<int, int>> byBundle;  // bundle -> (instances, destroyed)
    for (auto& [id, ab] : m_DictInstanceIDABName) {
        auto& [count, destroyed] = byBundle[ab];
        ++count;
        auto ref = m_InstanceRefs.find(id);
        if (ref == m_InstanceRefs.end() || !ref->second) ++destroyed;
    }
    out += engine::Format("Instances made by the facade and not released: {0}\n",
                          m_DictInstanceIDABName.size());
    for (auto& [ab, n] : byBundle)
        out += engine::Format(
            "  {0}: {1}{2}\n", ab, n.first,
            n.second ? engine::Format(" ({0} destroyed without ReleaseInstance)", n.second)
                     : std::string());
    return out;
}

}  // namespace Custom
