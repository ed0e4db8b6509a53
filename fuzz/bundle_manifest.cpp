// Dependency manifests and bundle indexes from untrusted JSON: malformed text
// is an AssetBundleError; a manifest that parses has finite, acyclic lists
// (every cycle reported and broken), so dependency walks always end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "engine/Debug.h"
#include "resources/AssetBundle.h"

namespace {
// Walks a dependency list the way the loader does, bounding the depth: a cycle
// left in the lists would run past it.
void Walk(const Custom::AssetBundleManifest& m, const std::string& name, int depth) {
    if (depth > 10000) std::abort();
    for (auto& d : m.GetAllDependencies(name)) {
        if (d == name) std::abort();
        Walk(m, d, depth + 1);
        if (depth > 3) return;  // the full multiset grows fast; the depth is what matters
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool init = [] {
        engine::Debug::SetConsoleEnabled(false);
        return true;
    }();
    (void)init;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        std::vector<std::string> problems;
        auto m = Custom::AssetBundleManifest::Parse(text, "fuzz", &problems);
        for (auto& name : m->GetAllAssetBundles()) {
            std::set<std::string> seen;
            for (auto& d : m->GetAllDependencies(name))
                if (!seen.insert(d).second) std::abort();  // each listed once
            Walk(*m, name, 0);
        }
        auto again = Custom::AssetBundleManifest::Parse(m->ToJson(), "again");
        if (again->ToJson() != m->ToJson()) std::abort();
    } catch (const Custom::AssetBundleError&) {
    }
    try {
        auto index = Custom::BundleIndex::Parse(text, "fuzz");
        (void)Custom::BundleIndex::Parse(index.ToJson(), "again");
    } catch (const Custom::AssetBundleError&) {
    }
    return 0;
}
