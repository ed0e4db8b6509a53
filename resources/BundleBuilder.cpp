#include "resources/BundleBuilder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "engine/Format.h"
#include "engine/Image.h"
#include "engine/RelativePath.h"
#include "engine/Template.h"
#include "engine/Text.h"
#include "resources/BundleJson.h"
#include "resources/MemoryZip.h"
#include "storage/FileUtil.h"
#include "storage/MD5Tool.h"

namespace fs = std::filesystem;

namespace Custom {

using json = nlohmann::json;

namespace {

// Templates nest as deep as the engine loads them.
constexpr int kTemplateJsonDepth = engine::Template::kMaxJsonDepth;

[[noreturn]] void Fail(const std::string& origin, const std::string& why) {
    throw AssetBundleError(origin + ": " + why);
}

std::string ReadFile(const fs::path& path, const std::string& origin) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(origin, "cannot read the file");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TrimSlashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    while (s.starts_with("./")) s.erase(0, 2);
    return s == "." ? std::string() : s;
}

// Every file below root, relative with "/" separators, sorted; entries whose
// names begin with "." are skipped (and not entered).
std::vector<std::string> ListSources(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        std::error_code typeEc;
        if (it->is_regular_file(typeEc))
            out.push_back(fs::relative(it->path(), root).generic_string());
    }
    if (ec) throw AssetBundleError(root.string() + ": cannot list the folder: " + ec.message());
    std::sort(out.begin(), out.end());
    return out;
}

std::string WithoutExtension(const std::string& path) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// The name a shader declares on its first line ('Shader "Custom/Glow"'), else none.
std::string DeclaredShaderName(const std::string& text) {
    auto at = text.find("Shader");
    if (at == std::string::npos) return {};
    auto open = text.find('"', at);
    if (open == std::string::npos) return {};
    auto close = text.find('"', open + 1);
    if (close == std::string::npos || close - open > 256) return {};
    return text.substr(open + 1, close - open - 1);
}

void CollectReferences(const json& j, std::vector<std::string>& out) {
    if (j.is_object()) {
        auto b = j.find("bundle");
        auto a = j.find("asset");
        if (b != j.end() && b->is_string() && a != j.end() && a->is_string()) {
            std::string name = BundleBuilder::NormalizeBundleName(b->get<std::string>());
            if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
            return;
        }
        for (auto& [k, v] : j.items()) CollectReferences(v, out);
    } else if (j.is_array()) {
        for (auto& v : j) CollectReferences(v, out);
    }
}

}  // namespace

std::string BundleBuilder::NormalizeBundleName(std::string_view name) {
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    n = engine::ToLowerAscii(n);
    if (!n.ends_with(".bundle")) n += ".bundle";
    return n;
}

std::optional<BundleBuilder::FileKind> BundleBuilder::Classify(const std::string& relativePath) {
    const std::string file = relativePath.substr(relativePath.rfind('/') + 1);
    const std::string lower = engine::ToLowerAscii(file);
    if (file.empty() || file.front() == '.' || lower.ends_with(".meta") ||
        lower.ends_with(".sprites.json") || lower == engine::ToLowerAscii(BundleMap::kFileName))
        return std::nullopt;
    if (lower.ends_with(".scene.json"))
        return FileKind{AssetKind::Template, file.substr(0, file.size() - 11), true};
    const std::string name = WithoutExtension(file);
    auto ext =
        lower.substr(lower.rfind('.') == std::string::npos ? lower.size() : lower.rfind('.'));
    static const std::set<std::string> images = {".png", ".jpg", ".jpeg", ".bmp",
                                                 ".tga", ".gif", ".psd",  ".hdr"};
    static const std::set<std::string> audio = {".wav", ".ogg", ".mp3", ".flac"};
    AssetKind kind = AssetKind::TextAsset;
    if (ext == ".json")
        kind = AssetKind::Template;
    else if (images.count(ext))
        kind = AssetKind::Texture;
    else if (audio.count(ext))
        kind = AssetKind::AudioClip;
    else if (ext == ".mat")
        kind = AssetKind::Material;
    else if (ext == ".shader")
        kind = AssetKind::Shader;
    return FileKind{kind, name, false};
}

// ---- the map ----

BundleMap BundleMap::Load(const std::string& srcRoot) {
    const fs::path root(srcRoot);
    const std::string origin = (root / kFileName).string();
    std::error_code ec;
    if (!fs::is_regular_file(root / kFileName, ec))
        Fail(origin,
             "no bundle map here (it names which folders and files become which bundle; see "
             "docs/package-format.md)");
    json j = ParseBundleJson(ReadFile(root / kFileName, origin), origin);
    if (!j.is_object() || !j.contains("bundles") || !j["bundles"].is_array())
        Fail(origin, "the map is {\"bundles\": [...]}");
    const std::vector<std::string> sources = ListSources(root);
    std::map<std::string, std::string> owner;  // source file -> bundle
    BundleMap map;
    auto claim = [&](BundleSpec& spec, const std::string& file) {
        auto [it, fresh] = owner.emplace(file, spec.name);
        if (!fresh && it->second != spec.name)
            Fail(origin, file + " is in two bundles, " + it->second + " and " + spec.name);
        if (fresh) spec.files.push_back(file);
    };
    auto below = [&](const std::string& folder, const std::string& where) {
        std::vector<std::string> files;
        if (!folder.empty() && !fs::is_directory(root / folder, ec))
            Fail(origin, where + ": no folder " + folder);
        for (auto& s : sources)
            if (folder.empty() || s.starts_with(folder + "/"))
                if (BundleBuilder::Classify(s)) files.push_back(s);
        return files;
    };
    const auto& list = j["bundles"];
    for (size_t i = 0; i < list.size(); ++i) {
        const json& e = list[i];
        std::string where = engine::Format("bundle entry {0}", i);
        if (!e.is_object()) Fail(origin, where + " must be an object");
        static const std::set<std::string> keys = {"name",   "folder",       "files", "each",
                                                   "suffix", "dependencies", "scenes"};
        for (auto& [k, v] : e.items())
            if (!keys.count(k)) Fail(origin, where + ": unknown key \"" + k + "\"");
        auto text = [&](const char* key) {
            if (!e.contains(key)) return std::string();
            if (!e[key].is_string()) Fail(origin, where + ": \"" + key + "\" must be a string");
            return e[key].get<std::string>();
        };
        auto flag = [&](const char* key) {
            if (!e.contains(key)) return false;
            if (!e[key].is_boolean())
                Fail(origin, where + ": \"" + key + "\" must be true or false");
            return e[key].get<bool>();
        };
        auto names = [&](const char* key) {
            std::vector<std::string> out;
            if (!e.contains(key)) return out;
            if (!e[key].is_array()) Fail(origin, where + ": \"" + key + "\" must be an array");
            for (auto& v : e[key]) {
                if (!v.is_string()) Fail(origin, where + ": \"" + key + "\" holds names");
                out.push_back(v.get<std::string>());
            }
            return out;
        };
        const std::string name = text("name");
        const std::string folder = TrimSlashes(text("folder"));
        const bool each = flag("each");
        const bool scenes = flag("scenes");
        const std::string suffix = text("suffix");
        if (!folder.empty() && !engine::IsRelativeInside(folder))
            Fail(origin, where + ": the folder " + folder + " is outside the source tree");
        std::vector<std::string> deps;
        for (auto& d : names("dependencies")) deps.push_back(BundleBuilder::NormalizeBundleName(d));
        if (each) {
            if (!name.empty() || e.contains("files"))
                Fail(origin, where +
                                 ": \"each\" makes one bundle per file; it takes no name or "
                                 "files");
            for (auto& file : below(folder, where)) {
                auto kind = BundleBuilder::Classify(file);
                std::string dir = file.find('/') == std::string::npos
                                      ? std::string()
                                      : file.substr(0, file.rfind('/') + 1);
                BundleSpec spec{BundleBuilder::NormalizeBundleName(dir + kind->name + suffix),
                                {},
                                deps,
                                scenes};
                claim(spec, file);
                map.bundles.push_back(std::move(spec));
            }
            continue;
        }
        if (name.empty()) Fail(origin, where + " needs a \"name\" (or \"each\": true)");
        BundleSpec spec{BundleBuilder::NormalizeBundleName(name + suffix), {}, deps, scenes};
        if (!e.contains("folder") && !e.contains("files"))
            Fail(origin, where + " (" + spec.name + ") names no folder and no files");
        if (e.contains("folder"))
            for (auto& file : below(folder, where)) claim(spec, file);
        for (auto& f : names("files")) {
            std::string file = TrimSlashes(f);
            if (!engine::IsRelativeInside(file))
                Fail(origin, where + ": the file " + f + " is outside the source tree");
            if (!std::binary_search(sources.begin(), sources.end(), file))
                Fail(origin, where + ": no file " + file);
            claim(spec, file);
        }
        std::sort(spec.files.begin(), spec.files.end());
        map.bundles.push_back(std::move(spec));
    }
    std::sort(map.bundles.begin(), map.bundles.end(),
              [](const BundleSpec& a, const BundleSpec& b) { return a.name < b.name; });
    for (size_t i = 1; i < map.bundles.size(); ++i)
        if (map.bundles[i].name == map.bundles[i - 1].name)
            Fail(origin, "two entries make the bundle " + map.bundles[i].name);
    for (auto& s : sources)
        if (!owner.count(s) && BundleBuilder::Classify(s)) map.unmapped.push_back(s);
    return map;
}

const BundleSpec* BundleMap::Find(const std::string& bundleName) const {
    const std::string name = BundleBuilder::NormalizeBundleName(bundleName);
    auto it =
        std::lower_bound(bundles.begin(), bundles.end(), name,
                         [](const BundleSpec& b, const std::string& n) { return b.name < n; });
    return it != bundles.end() && it->name == name ? &*it : nullptr;
}

// ---- one bundle ----

std::vector<std::string> BundleBuilder::TemplateReferences(std::string_view templateJson,
                                                           const std::string& origin) {
    std::vector<std::string> out;
    CollectReferences(ParseBundleJson(templateJson, origin, kTemplateJsonDepth), out);
    return out;
}

CollectedBundle BundleBuilder::Collect(const std::string& srcRoot, const BundleSpec& spec,
                                       const BundleMap& map) {
    const fs::path root(srcRoot);
    CollectedBundle out;
    out.index.name = spec.name;
    out.index.kind = spec.scenes ? "scenes" : "assets";
    std::set<std::string> deps(spec.dependencies.begin(), spec.dependencies.end());
    for (const std::string& file : spec.files) {
        auto kind = Classify(file);
        if (!kind) continue;
        const std::string origin = spec.name + ": " + file;
        std::string bytes = ReadFile(root / file, origin);
        if (spec.scenes != kind->scene)
            Fail(origin, spec.scenes ? "a scenes bundle holds only .scene.json files"
                                     : "scene files go in a bundle marked \"scenes\": true");
        if (kind->scene) {
            ParseBundleJson(bytes, origin, kTemplateJsonDepth);
            out.index.scenes.push_back({kind->name, file});
            out.files[file] = std::move(bytes);
            continue;
        }
        BundleAssetInfo info;
        info.name = kind->name;
        info.kind = kind->kind;
        info.file = file;
        std::vector<BundleAssetInfo> sprites;
        switch (kind->kind) {
            case AssetKind::Template:
                for (auto& ref : TemplateReferences(bytes, origin)) {
                    if (!map.Find(ref))
                        Fail(origin, "names the bundle " + ref + ", which " + BundleMap::kFileName +
                                         " does not make");
                    deps.insert(ref);
                }
                break;
            case AssetKind::Texture: {
                engine::Image image;
                try {
                    image = engine::DecodeImage(bytes);
                } catch (const engine::ImageError& e) {
                    Fail(origin, std::string("not a readable image: ") + e.what());
                }
                const std::string listFile = WithoutExtension(file) + ".sprites.json";
                std::error_code ec;
                if (!fs::is_regular_file(root / listFile, ec)) break;
                const std::string listOrigin = spec.name + ": " + listFile;
                json list = ParseBundleJson(ReadFile(root / listFile, listOrigin), listOrigin);
                if (!list.is_object() || !list.contains("sprites") || !list["sprites"].is_array())
                    Fail(listOrigin, "a sprite list is {\"sprites\": [...]}");
                json fake = {{"format", BundleIndex::kFormat},
                             {"name", spec.name},
                             {"kind", "assets"},
                             {"assets", json::array()}};
                for (auto s : list["sprites"]) {
                    if (s.is_object()) {
                        s["type"] = "Sprite";
                        s["texture"] = info.name;
                    }
                    fake["assets"].push_back(std::move(s));
                }
                for (auto& s : BundleIndex::Parse(fake.dump(), listOrigin).assets) {
                    if (s.rect.x + s.rect.width > static_cast<float>(image.width) ||
                        s.rect.y + s.rect.height > static_cast<float>(image.height))
                        Fail(listOrigin, engine::Format("sprite '{0}' leaves the {1}x{2} image",
                                                        s.name, image.width, image.height));
                    sprites.push_back(std::move(s));
                }
                break;
            }
            case AssetKind::Material: {
                json m = ParseBundleJson(bytes, origin);
                if (!m.is_object() || (m.contains("shader") && !m["shader"].is_string()))
                    Fail(origin, "a material is {\"shader\": name}");
                break;
            }
            case AssetKind::Shader: {
                info.shaderName = DeclaredShaderName(bytes);
                if (info.shaderName.empty()) info.shaderName = info.name;
                break;
            }
            default:
                break;
        }
        out.index.assets.push_back(std::move(info));
        for (auto& s : sprites) out.index.assets.push_back(std::move(s));
        out.files[file] = std::move(bytes);
    }
    deps.erase(spec.name);
    out.dependencies.assign(deps.begin(), deps.end());
    // Names must be unique per kind, as the loader requires.
    std::set<std::pair<std::string, AssetKind>> seen;
    for (auto& a : out.index.assets)
        if (!seen.insert({engine::ToLowerAscii(a.name), a.kind}).second)
            Fail(spec.name, std::string("two ") + AssetKindName(a.kind) + " assets named '" +
                                a.name + "' (rename one of the files)");
    return out;
}

std::string BundleBuilder::Pack(const CollectedBundle& bundle) {
    std::vector<ZipEntry> entries;
    entries.push_back({AssetBundle::kIndexEntry, false, bundle.index.ToJson()});
    for (auto& [file, bytes] : bundle.files) entries.push_back({"assets/" + file, false, bytes});
    return MemoryZip::Write(entries, true, {AssetBundle::kIndexEntry});
}

BundleBuildResult BundleBuilder::Build(const std::string& srcRoot, const std::string& outDir,
                                       const std::string& platformFolder) {
    BundleBuildResult result;
    if (platformFolder.empty()) {
        result.errors.push_back("no platform folder: bundles are built for a named platform");
        return result;
    }
    BundleMap map;
    try {
        map = BundleMap::Load(srcRoot);
    } catch (const std::exception& e) {
        result.errors.push_back(e.what());
        return result;
    }
    std::map<std::string, std::string> packed;
    std::map<std::string, std::vector<std::string>> direct;
    for (auto& spec : map.bundles) {
        try {
            CollectedBundle b = Collect(srcRoot, spec, map);
            direct[spec.name] = b.dependencies;
            packed[spec.name] = Pack(b);
        } catch (const std::exception& e) {
            result.errors.push_back(e.what());
        }
    }
    std::map<std::string, std::string> hashes;
    for (auto& [name, bytes] : packed) hashes[name] = MD5Tool::Get(bytes);
    std::vector<std::string> problems;
    auto manifest = AssetBundleManifest::Make(direct, hashes, &problems);
    for (auto& p : problems) result.errors.push_back(p);
    if (!result.ok()) return result;

    CollectedBundle m;
    m.index.name = platformFolder;
    m.index.kind = "manifest";
    BundleAssetInfo manifestAsset;
    manifestAsset.name = AssetBundle::kManifestAssetName;
    manifestAsset.kind = AssetKind::AssetBundleManifest;
    manifestAsset.file = "AssetBundleManifest.json";
    m.index.assets.push_back(std::move(manifestAsset));
    m.files["AssetBundleManifest.json"] = manifest->ToJson();
    packed[platformFolder] = Pack(m);

    const fs::path out = fs::path(outDir) / platformFolder;
    for (auto& [name, bytes] : packed) {
        const fs::path file = out / name;
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        try {
            if (ec) throw std::runtime_error("cannot create " + file.parent_path().string());
            FileUtil::ReplaceFileAtomically(file.string(), bytes);
            result.written.push_back((fs::path(platformFolder) / name).generic_string());
        } catch (const std::exception& e) {
            result.errors.push_back(e.what());
        }
    }
    if (!map.unmapped.empty())
        result.notes.push_back(
            engine::Format("{0} source file{1} in no bundle (first: {2})", map.unmapped.size(),
                           map.unmapped.size() == 1 ? "" : "s", map.unmapped.front()));
    std::error_code ec;
    for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), out).generic_string();
        if (rel.ends_with(".bundle") && !packed.count(rel))
            result.notes.push_back("stale bundle " + rel + " is not in the map (delete it)");
    }
    return result;
}

}  // namespace Custom
