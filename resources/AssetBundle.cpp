#include "resources/AssetBundle.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/Format.h"
#include "engine/Image.h"
#include "engine/JsonLimits.h"
#include "engine/Settings.h"
#include "engine/Template.h"
#include "engine/Text.h"
#include "resources/BundleJson.h"
#include "resources/MemoryZip.h"
#include "storage/StorageErrors.h"

namespace Custom {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// A path inside the archive that stays inside it: relative, "/" separators, no "..".
bool SafeEntryPath(std::string_view p) {
    if (p.empty() || p.front() == '/' || p.find('\\') != std::string_view::npos ||
        p.find(':') != std::string_view::npos || p.find('\0') != std::string_view::npos)
        return false;
    size_t pos = 0;
    while (pos <= p.size()) {
        size_t end = p.find('/', pos);
        if (end == std::string_view::npos) end = p.size();
        std::string_view part = p.substr(pos, end - pos);
        if (part.empty() || part == "." || part == "..") return false;
        pos = end + 1;
    }
    return true;
}

[[noreturn]] void Fail(const std::string& origin, const std::string& why) {
    throw AssetBundleError(origin + ": " + why);
}

std::string Text(const json& j, const char* key, const std::string& origin,
                 const std::string& where, bool required = true) {
    auto it = j.find(key);
    if (it == j.end()) {
        if (required) Fail(origin, where + " has no \"" + key + "\"");
        return {};
    }
    if (!it->is_string()) Fail(origin, where + ": \"" + key + "\" must be a string");
    return it->get<std::string>();
}

std::vector<float> Numbers(const json& j, const char* key, size_t count, const std::string& origin,
                           const std::string& where) {
    auto it = j.find(key);
    if (it == j.end()) return {};
    if (!it->is_array() || it->size() != count)
        Fail(origin, engine::Format("{0}: \"{1}\" must be {2} numbers", where, key, count));
    std::vector<float> out;
    for (auto& v : *it) {
        if (!v.is_number()) Fail(origin, where + ": \"" + key + "\" must be numbers");
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1e9)
            Fail(origin, where + ": \"" + key + "\" is out of range");
        out.push_back(static_cast<float>(d));
    }
    return out;
}

const std::vector<std::pair<AssetKind, const char*>>& KindNames() {
    static const std::vector<std::pair<AssetKind, const char*>> names = {
        {AssetKind::Template, "Template"},
        {AssetKind::Texture, "Texture"},
        {AssetKind::Sprite, "Sprite"},
        {AssetKind::TextAsset, "TextAsset"},
        {AssetKind::AudioClip, "AudioClip"},
        {AssetKind::Material, "Material"},
        {AssetKind::Shader, "Shader"},
        {AssetKind::AssetBundleManifest, "AssetBundleManifest"},
    };
    return names;
}

uint64_t SettingNumber(const char* name, uint64_t fallback) {
    auto v = engine::Settings::Instance().Get(name);
    if (!v) return fallback;
    try {
        size_t used = 0;
        unsigned long long n = std::stoull(*v, &used);
        if (used == v->size() && n > 0) return n;
    } catch (const std::exception&) {
    }
    engine::Debug::LogWarningFormat("AssetBundle: setting {0} = \"{1}\" is not a positive number",
                                    name, *v);
    return fallback;
}

}  // namespace

nlohmann::json ParseBundleJson(std::string_view text, const std::string& origin, int maxDepth) {
    if (engine::JsonDepthError(text, maxDepth))
        Fail(origin, engine::Format("JSON nests deeper than {0}", maxDepth));
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded()) Fail(origin, "not valid JSON");
    return j;
}

const char* AssetKindName(AssetKind kind) {
    for (auto& [k, n] : KindNames())
        if (k == kind) return n;
    return "?";
}

std::optional<AssetKind> ParseAssetKind(std::string_view name) {
    for (auto& [k, n] : KindNames())
        if (engine::EqualsIgnoreCase(name, n)) return k;
    return std::nullopt;
}

// ---- index ----

BundleIndex BundleIndex::Parse(std::string_view text, const std::string& origin) {
    json j = ParseBundleJson(text, origin);
    if (!j.is_object()) Fail(origin, "the index must be an object");
    BundleIndex index;
    auto format = j.find("format");
    if (format == j.end() || !format->is_number_integer() || format->get<int64_t>() != kFormat)
        Fail(origin, engine::Format("unknown index format (this build reads format {0})", kFormat));
    index.name = Text(j, "name", origin, "the index");
    index.kind = Text(j, "kind", origin, "the index");
    if (index.kind != "assets" && index.kind != "scenes" && index.kind != "manifest")
        Fail(origin, "unknown bundle kind \"" + index.kind + "\"");
    if (auto a = j.find("assets"); a != j.end()) {
        if (!a->is_array()) Fail(origin, "\"assets\" must be an array");
        for (size_t i = 0; i < a->size(); ++i) {
            const json& e = (*a)[i];
            std::string where = engine::Format("asset {0}", i);
            if (!e.is_object()) Fail(origin, where + " must be an object");
            BundleAssetInfo info;
            info.name = Text(e, "name", origin, where);
            if (info.name.empty()) Fail(origin, where + " has an empty name");
            where = "asset '" + info.name + "'";
            std::string type = Text(e, "type", origin, where);
            auto kind = ParseAssetKind(type);
            if (!kind) Fail(origin, where + " has the unknown type \"" + type + "\"");
            info.kind = *kind;
            if (info.kind == AssetKind::Sprite) {
                info.texture = Text(e, "texture", origin, where);
                auto r = Numbers(e, "rect", 4, origin, where);
                if (r.empty()) Fail(origin, where + " has no \"rect\"");
                if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0)
                    Fail(origin, where + ": \"rect\" needs a positive size at x, y >= 0");
                info.rect = {r[0], r[1], r[2], r[3]};
                if (auto p = Numbers(e, "pivot", 2, origin, where); !p.empty())
                    info.pivot = {p[0], p[1]};
                if (auto b = Numbers(e, "border", 4, origin, where); !b.empty())
                    info.border = {b[0], b[1], b[2], b[3]};
                if (auto p = e.find("pixelsPerUnit"); p != e.end()) {
                    if (!p->is_number() || !(p->get<double>() > 0) || p->get<double>() > 1e6)
                        Fail(origin, where + ": \"pixelsPerUnit\" must be a positive number");
                    info.pixelsPerUnit = p->get<float>();
                }
            } else {
                info.file = Text(e, "file", origin, where);
                if (!SafeEntryPath(info.file))
                    Fail(origin, where + " names the file \"" + info.file +
                                     "\", which is outside the bundle");
            }
            if (info.kind == AssetKind::Shader)
                info.shaderName = Text(e, "shaderName", origin, where, false);
            index.assets.push_back(std::move(info));
        }
    }
    if (auto s = j.find("scenes"); s != j.end()) {
        if (!s->is_array()) Fail(origin, "\"scenes\" must be an array");
        for (size_t i = 0; i < s->size(); ++i) {
            const json& e = (*s)[i];
            std::string where = engine::Format("scene {0}", i);
            if (!e.is_object()) Fail(origin, where + " must be an object");
            BundleScene scene{Text(e, "name", origin, where), Text(e, "file", origin, where)};
            if (scene.name.empty() || !SafeEntryPath(scene.file))
                Fail(origin, where + " needs a name and a file inside the bundle");
            index.scenes.push_back(std::move(scene));
        }
    }
    return index;
}

std::string BundleIndex::ToJson() const {
    ojson j;
    j["format"] = kFormat;
    j["name"] = name;
    j["kind"] = kind;
    ojson assetList = ojson::array();
    for (auto& a : assets) {
        ojson e;
        e["name"] = a.name;
        e["type"] = AssetKindName(a.kind);
        if (a.kind == AssetKind::Sprite) {
            e["texture"] = a.texture;
            e["rect"] = {a.rect.x, a.rect.y, a.rect.width, a.rect.height};
            e["pivot"] = {a.pivot.x, a.pivot.y};
            e["border"] = {a.border.x, a.border.y, a.border.z, a.border.w};
            e["pixelsPerUnit"] = a.pixelsPerUnit;
        } else {
            e["file"] = a.file;
        }
        if (a.kind == AssetKind::Shader) e["shaderName"] = a.shaderName;
        assetList.push_back(std::move(e));
    }
    j["assets"] = std::move(assetList);
    if (!scenes.empty()) {
        ojson sceneList = ojson::array();
        for (auto& s : scenes) sceneList.push_back({{"name", s.name}, {"file", s.file}});
        j["scenes"] = std::move(sceneList);
    }
    return j.dump(2) + "\n";
}

BundleLimits BundleLimits::FromSettings() {
    BundleLimits l;
    l.maxFileBytes = SettingNumber("AssetBundle.MaxFileBytes", l.maxFileBytes);
    l.maxUnpackedBytes = SettingNumber("AssetBundle.MaxUnpackedBytes", l.maxUnpackedBytes);
    l.maxEntries = static_cast<size_t>(SettingNumber("AssetBundle.MaxEntries", l.maxEntries));
    return l;
}

// ---- manifest ----

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Parse(
    std::string_view text, const std::string& origin, std::vector<std::string>* problems) {
    json j = ParseBundleJson(text, origin);
    if (!j.is_object()) Fail(origin, "the manifest must be an object");
    auto format = j.find("format");
    if (format == j.end() || !format->is_number_integer() ||
        format->get<int64_t>() != BundleIndex::kFormat)
        Fail(origin, "unknown manifest format");
    auto bundles = j.find("bundles");
    if (bundles == j.end() || !bundles->is_object()) Fail(origin, "\"bundles\" must be an object");
    auto m = std::make_shared<AssetBundleManifest>();
    m->SetName(AssetBundle::kManifestAssetName);
    for (auto it = bundles->begin(); it != bundles->end(); ++it) {
        const std::string where = "bundle '" + it.key() + "'";
        if (!it->is_object()) Fail(origin, where + " must be an object");
        std::vector<std::string> deps;
        if (auto d = it->find("dependencies"); d != it->end()) {
            if (!d->is_array()) Fail(origin, where + ": \"dependencies\" must be an array");
            for (auto& name : *d) {
                if (!name.is_string()) Fail(origin, where + ": dependencies are names");
                std::string dep = name.get<std::string>();
                if (dep == it.key()) {
                    if (problems) problems->push_back(where + " depends on itself; ignored");
                    continue;
                }
                if (std::find(deps.begin(), deps.end(), dep) == deps.end())
                    deps.push_back(std::move(dep));
            }
        }
        m->m_Direct[it.key()] = std::move(deps);
        m->m_Hash[it.key()] = Text(*it, "hash", origin, where, false);
    }
    for (auto& [name, deps] : m->m_Direct)
        for (auto& d : deps)
            if (!m->m_Direct.count(d) && problems)
                problems->push_back("bundle '" + name + "' depends on '" + d +
                                    "', which the manifest does not list");
    m->Resolve(problems);
    return m;
}

std::shared_ptr<AssetBundleManifest> AssetBundleManifest::Make(
    const std::map<std::string, std::vector<std::string>>& direct,
    const std::map<std::string, std::string>& hashes, std::vector<std::string>* problems) {
    auto m = std::make_shared<AssetBundleManifest>();
    m->SetName(AssetBundle::kManifestAssetName);
    m->m_Direct = direct;
    m->m_Hash = hashes;
    m->Resolve(problems);
    return m;
}

void AssetBundleManifest::Resolve(std::vector<std::string>* problems) {
    // Break cycles: a depth-first walk drops the edge that leads back into the
    // path being walked, and says which cycle it was.
    enum Mark { White, Grey, Black };
    std::map<std::string, Mark> mark;
    std::vector<std::string> path;
    std::function<void(const std::string&)> visit = [&](const std::string& name) {
        mark[name] = Grey;
        path.push_back(name);
        auto it = m_Direct.find(name);
        if (it != m_Direct.end()) {
            auto& deps = it->second;
            for (size_t i = 0; i < deps.size();) {
                const std::string dep = deps[i];
                Mark state = mark.count(dep) ? mark[dep] : White;
                if (state == Grey) {
                    std::string cycle;
                    auto from = std::find(path.begin(), path.end(), dep);
                    for (auto p = from; p != path.end(); ++p) cycle += *p + " -> ";
                    cycle += dep;
                    if (problems)
                        problems->push_back("dependency cycle " + cycle + "; the link " + name +
                                            " -> " + dep + " is ignored");
                    deps.erase(deps.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                if (state == White) visit(dep);
                ++i;
            }
        }
        path.pop_back();
        mark[name] = Black;
    };
    for (auto& [name, deps] : m_Direct)
        if (!mark.count(name)) visit(name);

    // Every dependency, depth-first in stored order, each once.
    m_All.clear();
    for (auto& [name, deps] : m_Direct) {
        std::vector<std::string> all;
        std::set<std::string> seen{name};
        std::function<void(const std::string&)> collect = [&](const std::string& n) {
            auto it = m_Direct.find(n);
            if (it == m_Direct.end()) return;
            for (auto& d : it->second) {
                if (!seen.insert(d).second) continue;
                all.push_back(d);
                collect(d);
            }
        };
        collect(name);
        m_All[name] = std::move(all);
    }
}

std::string AssetBundleManifest::ToJson() const {
    ojson j;
    j["format"] = BundleIndex::kFormat;
    ojson bundles = ojson::object();
    for (auto& [name, deps] : m_Direct) {
        ojson e;
        e["dependencies"] = deps;
        auto h = m_Hash.find(name);
        e["hash"] = h == m_Hash.end() ? std::string() : h->second;
        bundles[name] = std::move(e);
    }
    j["bundles"] = std::move(bundles);
    return j.dump(2) + "\n";
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    for (auto& [name, deps] : m_Direct) out.push_back(name);
    return out;
}

std::vector<std::string> AssetBundleManifest::GetDirectDependencies(const std::string& name) const {
    auto it = m_Direct.find(name);
    return it == m_Direct.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> AssetBundleManifest::GetAllDependencies(const std::string& name) const {
    auto it = m_All.find(name);
    return it == m_All.end() ? std::vector<std::string>{} : it->second;
}

std::string AssetBundleManifest::GetAssetBundleHash(const std::string& name) const {
    auto it = m_Hash.find(name);
    return it == m_Hash.end() ? std::string() : it->second;
}

// ---- bundles ----

std::unique_ptr<AssetBundle> AssetBundle::LoadFromMemory(std::string bytes, std::string name,
                                                         const BundleLimits& limits) {
    std::string origin = name.empty() ? std::string("asset bundle") : name;
    return Load(std::move(bytes), std::move(name), origin, limits);
}

std::unique_ptr<AssetBundle> AssetBundle::Load(std::string bytes, std::string name,
                                               const std::string& origin,
                                               const BundleLimits& limits) {
    if (bytes.size() > limits.maxFileBytes)
        Fail(origin, engine::Format("the file has {0} bytes, more than the limit of {1} "
                                    "(setting AssetBundle.MaxFileBytes)",
                                    bytes.size(), limits.maxFileBytes));
    std::vector<ZipEntry> entries;
    try {
        ZipLimits zl;
        zl.maxEntries = limits.maxEntries;
        zl.maxEntryBytes = limits.maxUnpackedBytes;
        zl.maxTotalBytes = limits.maxUnpackedBytes;
        entries = MemoryZip::Read(bytes, zl);
    } catch (const ArchiveError& e) {
        Fail(origin, std::string("not a readable bundle file (") + e.what() + ")");
    }
    bytes.clear();
    bytes.shrink_to_fit();
    const ZipEntry* indexEntry = nullptr;
    std::map<std::string, std::string> files;
    for (auto& e : entries) {
        if (e.name == kIndexEntry) {
            if (indexEntry) Fail(origin, "two bundle.json entries");
            indexEntry = &e;
        } else if (!e.isDirectory && e.name.starts_with("assets/")) {
            std::string rel = e.name.substr(7);
            if (!files.emplace(rel, std::move(e.data)).second)
                Fail(origin, "the entry " + e.name + " appears twice");
        }
    }
    if (!indexEntry) Fail(origin, "not an asset bundle (no bundle.json inside)");
    BundleIndex index = BundleIndex::Parse(indexEntry->data, origin + "/" + kIndexEntry);
    if (!name.empty()) index.name = std::move(name);
    return FromContent(std::move(index), std::move(files));
}

std::unique_ptr<AssetBundle> AssetBundle::LoadFromFile(const std::string& path,
                                                       const std::string& name) {
    BundleLimits limits = BundleLimits::FromSettings();
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > limits.maxFileBytes)
        Fail(path, engine::Format("the file has {0} bytes, more than the limit of {1} "
                                  "(setting AssetBundle.MaxFileBytes)",
                                  size, limits.maxFileBytes));
    std::optional<std::string> bytes;
    try {
        bytes = engine::ReadRegularFile(path, static_cast<size_t>(limits.maxFileBytes));
    } catch (const engine::FileReadError& e) {
        Fail(path, e.what());
    }
    if (!bytes) Fail(path, "cannot open the file");
    return Load(std::move(*bytes), name, name.empty() ? path : name, limits);
}

std::unique_ptr<AssetBundle> AssetBundle::FromContent(BundleIndex index,
                                                      std::map<std::string, std::string> files) {
    std::unique_ptr<AssetBundle> b(new AssetBundle());
    b->m_Index = std::move(index);
    b->m_Files = std::move(files);
    b->SetName(b->m_Index.name);
    b->Check();
    return b;
}

AssetBundle::~AssetBundle() {
    if (!m_Unloaded) Unload(true);
}

void AssetBundle::Check() {
    const std::string& origin = m_Index.name;
    std::set<std::pair<std::string, AssetKind>> seen;
    for (auto& a : m_Index.assets) {
        if (!seen.insert({engine::ToLowerAscii(a.name), a.kind}).second)
            Fail(origin,
                 std::string("two ") + AssetKindName(a.kind) + " assets named '" + a.name + "'");
        if (a.kind == AssetKind::Sprite) {
            bool found = std::any_of(m_Index.assets.begin(), m_Index.assets.end(), [&](auto& t) {
                return t.kind == AssetKind::Texture && engine::EqualsIgnoreCase(t.name, a.texture);
            });
            if (!found)
                Fail(origin, "sprite '" + a.name + "' is cut from the texture '" + a.texture +
                                 "', which the bundle does not hold");
        } else if (!m_Files.count(a.file)) {
            Fail(origin, "index entry '" + a.name + "' points to assets/" + a.file +
                             ", which is not in the archive");
        }
    }
    for (auto& s : m_Index.scenes)
        if (!m_Files.count(s.file))
            Fail(origin, "scene '" + s.name + "' points to assets/" + s.file +
                             ", which is not in the archive");
    if (m_Index.kind == "scenes" && !m_Index.assets.empty())
        Fail(origin, "a streamed-scene bundle holds scenes only");
}

const BundleAssetInfo* AssetBundle::Find(const std::string& name,
                                         std::optional<AssetKind> kind) const {
    auto fits = [&](const BundleAssetInfo& a) { return !kind || a.kind == *kind; };
    for (auto& a : m_Index.assets)
        if (fits(a) && engine::EqualsIgnoreCase(a.name, name)) return &a;
    for (auto& a : m_Index.assets)
        if (fits(a) && !a.file.empty() && engine::EqualsIgnoreCase(a.file, name)) return &a;
    return nullptr;
}

bool AssetBundle::Contains(const std::string& name) const {
    return !m_Unloaded && Find(name, std::nullopt) != nullptr;
}

std::vector<std::string> AssetBundle::GetAllAssetNames() const {
    std::vector<std::string> out;
    for (auto& a : m_Index.assets) out.push_back(a.name);
    return out;
}

std::vector<std::string> AssetBundle::GetAllScenePaths() const {
    std::vector<std::string> out;
    for (auto& s : m_Index.scenes) out.push_back(s.file);
    return out;
}

std::optional<std::string> AssetBundle::GetSceneText(const std::string& nameOrFile) const {
    for (auto& s : m_Index.scenes)
        if (engine::EqualsIgnoreCase(s.name, nameOrFile) ||
            engine::EqualsIgnoreCase(s.file, nameOrFile)) {
            auto it = m_Files.find(s.file);
            if (it != m_Files.end()) return it->second;
        }
    return std::nullopt;
}

std::optional<std::string> AssetBundle::GetAssetBytes(const std::string& name) const {
    const BundleAssetInfo* a = Find(name, std::nullopt);
    if (!a || a->file.empty()) return std::nullopt;
    auto it = m_Files.find(a->file);
    if (it == m_Files.end()) return std::nullopt;
    return it->second;
}

engine::Object* AssetBundle::LoadAsset(const std::string& name) {
    if (m_Unloaded) {
        engine::Debug::LogErrorFormat("AssetBundle.LoadAsset: bundle '{0}' has been unloaded",
                                      GetName());
        return nullptr;
    }
    const BundleAssetInfo* info = Find(name, std::nullopt);
    if (!info) {
        engine::Debug::LogErrorFormat("AssetBundle.LoadAsset: bundle '{0}' has no asset '{1}'",
                                      GetName(), name);
        return nullptr;
    }
    return Load(*info);
}

engine::Object* AssetBundle::LoadAsset(const std::string& name, AssetKind kind) {
    if (m_Unloaded) {
        engine::Debug::LogErrorFormat("AssetBundle.LoadAsset: bundle '{0}' has been unloaded",
                                      GetName());
        return nullptr;
    }
    const BundleAssetInfo* info = Find(name, kind);
    if (!info) {
        engine::Debug::LogErrorFormat("AssetBundle.LoadAsset: bundle '{0}' has no {1} '{2}'",
                                      GetName(), AssetKindName(kind), name);
        return nullptr;
    }
    return Load(*info);
}

std::vector<engine::Object*> AssetBundle::LoadAllAssets() {
    std::vector<engine::Object*> out;
    if (m_Unloaded) return out;
    for (auto& a : m_Index.assets)
        if (auto* o = Load(a)) out.push_back(o);
    return out;
}

std::vector<engine::Object*> AssetBundle::LoadAllAssets(AssetKind kind) {
    std::vector<engine::Object*> out;
    if (m_Unloaded) return out;
    for (auto& a : m_Index.assets)
        if (a.kind == kind)
            if (auto* o = Load(a)) out.push_back(o);
    return out;
}

engine::Object* AssetBundle::Load(const BundleAssetInfo& info) {
    if (auto it = m_Loaded.find(&info); it != m_Loaded.end()) return it->second.get();
    std::shared_ptr<engine::Object> asset;
    try {
        asset = Decode(info);
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("AssetBundle.LoadAsset: bundle '{0}', asset '{1}': {2}",
                                      GetName(), info.name, e.what());
        return nullptr;
    }
    if (!asset) return nullptr;
    engine::Object* raw = asset.get();
    m_Loaded.emplace(&info, std::move(asset));
    return raw;
}

std::shared_ptr<engine::Object> AssetBundle::Decode(const BundleAssetInfo& info) {
    const std::string* bytes = nullptr;
    if (!info.file.empty()) bytes = &m_Files.at(info.file);
    const std::string origin = GetName() + ":" + info.file;
    switch (info.kind) {
        case AssetKind::Template:
            return engine::Template::Parse(*bytes, origin);
        case AssetKind::Texture: {
            auto t = std::make_shared<engine::Texture>();
            engine::LoadTexture(*t, *bytes);
            t->SetName(info.name);
            t->path = GetName() + ":" + info.name;
            return t;
        }
        case AssetKind::Sprite: {
            auto* texture =
                dynamic_cast<engine::Texture*>(LoadAsset(info.texture, AssetKind::Texture));
            if (!texture) throw AssetBundleError("its texture '" + info.texture + "' did not load");
            const engine::Rect& r = info.rect;
            if (r.x + r.width > static_cast<float>(texture->width) ||
                r.y + r.height > static_cast<float>(texture->height))
                throw AssetBundleError(engine::Format(
                    "its rectangle ({0}, {1}, {2}, {3}) leaves the {4}x{5} texture '{6}'", r.x, r.y,
                    r.width, r.height, texture->width, texture->height, info.texture));
            auto s = std::make_shared<engine::Sprite>();
            s->SetName(info.name);
            s->texture = texture;
            s->rect = r;
            s->pivot = info.pivot;
            s->border = info.border;
            s->pixelsPerUnit = info.pixelsPerUnit;
            return s;
        }
        case AssetKind::TextAsset: {
            auto t = std::make_shared<engine::TextAsset>();
            t->SetName(info.name);
            t->bytes = *bytes;
            return t;
        }
        case AssetKind::AudioClip: {
            auto c = std::make_shared<engine::AudioClip>();
            c->SetName(info.name);
            c->path = GetName() + ":" + info.name;
            try {
                if (DecodeAudioClip) DecodeAudioClip(*c, *bytes);
            } catch (const engine::AudioError& e) {
                engine::Debug::LogErrorFormat(
                    "AssetBundle.LoadAsset: clip '{0}' of '{1}' cannot be decoded ({2}); it plays "
                    "silence",
                    info.name, GetName(), e.what());
                c->channels = 0;
                c->frequency = 0;
                c->data.clear();
                c->failed = true;
            }
            return c;
        }
        case AssetKind::Material: {
            json j = ParseBundleJson(*bytes, origin);
            if (!j.is_object()) throw AssetBundleError("a material is a JSON object");
            auto m = std::make_shared<engine::Material>();
            m->SetName(info.name);
            m->shaderName = Text(j, "shader", origin, "the material", false);
            return m;
        }
        case AssetKind::Shader: {
            auto s = std::make_shared<engine::Shader>();
            s->SetName(info.shaderName.empty() ? info.name : info.shaderName);
            return s;
        }
        case AssetKind::AssetBundleManifest: {
            std::vector<std::string> problems;
            auto m = AssetBundleManifest::Parse(*bytes, origin, &problems);
            for (auto& p : problems)
                engine::Debug::LogErrorFormat("AssetBundleManifest: {0}: {1}", GetName(), p);
            return m;
        }
    }
    return nullptr;
}

namespace {
// Loaded objects kept by Unload(false): alive until the process ends.
std::vector<std::shared_ptr<engine::Object>>& Orphans() {
    static std::vector<std::shared_ptr<engine::Object>> orphans;
    return orphans;
}
}  // namespace

void AssetBundle::Unload(bool unloadAllLoadedObjects) {
    if (m_Unloaded) return;
    m_Unloaded = true;
    // Sprites go before the textures they are cut from.
    std::vector<std::pair<std::string, std::shared_ptr<engine::Object>>> assets;
    for (auto& [info, asset] : m_Loaded)
        if (info->kind == AssetKind::Sprite) assets.emplace_back(info->name, asset);
    for (auto& [info, asset] : m_Loaded)
        if (info->kind != AssetKind::Sprite) assets.emplace_back(info->name, asset);
    m_Loaded.clear();
    for (auto& [name, asset] : assets) {
        if (unloadAllLoadedObjects)
            asset->Life()->epitaph =
                "asset '" + name + "' of bundle '" + GetName() + "' was unloaded with its bundle";
        else
            Orphans().push_back(asset);
        asset.reset();
    }
    m_Files.clear();
}

}  // namespace Custom

namespace Custom {

void AssetBundleManifest::Reflect(engine::TypeBuilder<AssetBundleManifest>& t) {
    t.Name("AssetBundleManifest").Base<engine::Object>();
}

void AssetBundle::Reflect(engine::TypeBuilder<AssetBundle>& t) {
    t.Name("AssetBundle").Base<engine::Object>();
}

int AssetBundle::RefreshTextures(AssetBundle& fresh) {
    int changed = 0;
    for (auto& [info, object] : m_Loaded) {
        if (info->kind != AssetKind::Texture) continue;
        auto* texture = dynamic_cast<engine::Texture*>(object.get());
        auto* now = dynamic_cast<engine::Texture*>(fresh.LoadAsset(info->name, AssetKind::Texture));
        if (!texture || !now || now->width <= 0 || now->height <= 0) continue;
        texture->width = now->width;
        texture->height = now->height;
        texture->pixels = now->pixels;
        ++texture->revision;
        ++changed;
    }
    return changed;
}

}  // namespace Custom
