#pragma once
// The instances the resource facade made, by instance id, with the bundle
// whose load each holds: recorded when made, taken back when released or
// destroyed through the facade, and swept once destroyed any other way (their
// scene unloaded, their parent destroyed, Destroy from a script), so that
// every load goes back. Main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/Node.h"

namespace Custom {

class InstanceRecords {
public:
    std::map<int32_t, std::string> m_DictInstanceIDABName;

    // A new instance of `tmpl` (a template or a node), or none: a failure,
    // or a template of another kind, is logged with the names asked for.
    static engine::Node* MakeInstance(engine::Object* tmpl, const std::string& abName,
                                      const std::string& assetName);

    // Records `instance` as holding a load of `abName`.
    void Record(engine::Node* instance, const std::string& abName);
    // Drops the record of `go` and gives its bundle name; none when it has none.
    std::optional<std::string> Take(const engine::Node& go);
    // Drops the records of instances destroyed meanwhile and gives their
    // bundle names, one per instance, by instance id.
    std::vector<std::string> TakeDestroyed();

    // The instances still recorded, by bundle, telling the destroyed ones.
    std::string Report() const;

private:
    // The instances of m_DictInstanceIDABName, to tell destroyed ones.
    std::map<int32_t, engine::Ref<engine::Node>> m_InstanceRefs;
};

}  // namespace Custom
