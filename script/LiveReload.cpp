#include "script/LiveReload.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "data/SystemConfig.h"
#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/Platform.h"
#include "engine/Resources.h"
#include "engine/TextureCache.h"
#include "engine/World.h"
#include "engine/ui/UIAssets.h"
#include "resources/ResourcesManager.h"
#include "script/LuaManager.h"
#include "script/LuaReload.h"
#include "storage/FileUtil.h"
#include "ui/LanguageConfig.h"
#include "ui/LocalizationManager.h"
#include "ui/UIManager.h"

namespace brio::lua {

namespace fs = std::filesystem;

namespace {

struct Watch {
    std::unique_ptr<engine::FileWatcher> watcher;
    int hook = 0;
    bool toldArchive = false;
    // Digests of the templates and bundles as last seen: a file written again
    // with the same bytes (`brio pack` rewrites every bundle) changes nothing.
    std::map<std::string, uint64_t> digests;
};

Watch& W() {
    static Watch w;
    return w;
}

// Templates and bundles are compared by their bytes (files up to this size).
constexpr uintmax_t kDigestMaxBytes = 32u << 20;

bool IsTemplateOrBundle(const std::string& ext) {
    return ext == ".json" || ext == ".bundle";
}

std::optional<uint64_t> FileDigest(const std::string& path) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kDigestMaxBytes) return std::nullopt;
    try {
        if (auto bytes = engine::ReadRegularFile(path)) return LoadedScript::Digest(*bytes);
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// False when the file holds the bytes it held when last seen.
bool ChangedSinceSeen(const std::string& path) {
    auto digest = FileDigest(path);
    if (!digest) return true;
    auto [it, added] = W().digests.emplace(path, *digest);
    if (added) return true;
    if (it->second == *digest) return false;
    it->second = *digest;
    return true;
}

std::string Canonical(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path : p.lexically_normal().string();
}

// `path` below `folder` as a relative path with "/", or none.
std::optional<std::string> Below(const std::string& path, const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    std::string root = Canonical(folder);
    if (!root.empty() && root.back() != '/') root += '/';
    if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return std::nullopt;
    return path.substr(root.size());
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, std::string_view end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string StripEnd(std::string s, std::string_view end) {
    if (EndsWith(s, end)) s.resize(s.size() - end.size());
    return s;
}

std::string BaseName(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

LuaState* HostState() {
    if (!Custom::LuaManager::HasInstance()) return nullptr;
    return Custom::LuaManager::Instance()->State();
}

// The Lua files that changed, as chunk names of the host's loader.
int ReloadScripts(const std::set<std::string>& chunks, bool all) {
    LuaState* s = HostState();
    if (!s || (chunks.empty() && !all)) return 0;
    int applied = 0;
    for (const ReloadResult& r : ReloadChanged(*s, all ? nullptr : &chunks)) {
        if (r.aborted) break;
        LogReload(r);
        if (r.ok) ++applied;
    }
    return applied;
}

void ReloadLanguage() {
    if (!Custom::LocalizationManager::HasInstance()) return;
    if (Custom::LocalizationManager::Instance()->ReloadLanguage())
        engine::Debug::LogFormat("Reloaded the language file {0}",
                                 Custom::LanguageConfig::fileName);
}

// An image of the store (its path without extension): the cache's texture
// and the facade's take the new pixels.
bool ReloadImage(const std::string& path) {
    bool done = engine::TextureCache::Instance().Reload(path);
    if (done) engine::ui::UIAssets::TextureReloaded(path);
    if (Custom::ResourcesManager::HasInstance())
        done = Custom::ResourcesManager::Instance()->ReloadStoreResource(path) || done;
    if (done) engine::Debug::LogFormat("Reloaded the image {0}", path);
    return done;
}

}  // namespace

bool LiveReload::Start(const std::vector<std::string>& folders, std::string& error,
                       engine::FileWatcher::Options options) {
    Stop();
    auto watcher = std::make_unique<engine::FileWatcher>(options);
    for (const auto& f : folders)
        if (!watcher->Add(f, error)) return false;
    W().watcher = std::move(watcher);
    W().digests.clear();
    for (const auto& f : folders) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string path = Canonical(it->path().string());
            if (!IsTemplateOrBundle(Lower(it->path().extension().string()))) continue;
            if (auto digest = FileDigest(path)) W().digests[path] = *digest;
        }
    }
    W().hook = engine::World::Instance().AddFrameHook([] {
        try {
            Poll();
        } catch (const std::exception& e) {
            engine::Debug::LogException(e);
        }
    });
    return true;
}

void LiveReload::Stop() {
    if (W().hook) engine::World::Instance().RemoveFrameHook(W().hook);
    W().hook = 0;
    W().watcher.reset();
}

bool LiveReload::IsWatching() {
    return W().watcher != nullptr;
}

int LiveReload::Poll() {
    engine::FileWatcher* watcher = W().watcher.get();
    if (!watcher) return 0;
    std::vector<std::string> paths = watcher->Poll();
    int applied = 0;
    // Missed changes: every script that ran is compared with its file.
    if (watcher->TakeOverflow()) {
        engine::Debug::LogWarning(
            "--watch: changes came too fast to follow one by one; "
            "reloading every script that changed");
        applied += ReloadScripts({}, true);
    }
    if (!paths.empty()) applied += Apply(paths);
    return applied;
}

int LiveReload::Apply(const std::vector<std::string>& paths) {
    const std::string resources = engine::Resources::Root();
    const std::string package = engine::Platform::Instance().streamingAssetsPath;
    std::vector<std::string> luaFolders;
    if (LuaState* s = HostState()) luaFolders = s->Loader().SourceFolders();
    const bool bundles =
        Custom::SystemConfig::IsInit && Custom::ResourcesManager::IsUseAssetBundle();

    std::set<std::string> chunks;
    // Windows to reopen, each with the store template that changed (none for a bundle).
    std::map<std::string, std::string> windows;
    std::vector<std::string> images;
    bool language = false, templates = false;
    int applied = 0;
    for (const std::string& raw : paths) {
        const std::string path = Canonical(raw);
        const std::string ext = Lower(fs::path(path).extension().string());
        if (IsTemplateOrBundle(ext) && !ChangedSinceSeen(path)) continue;
        if (ext == ".lua") {
            for (const auto& folder : luaFolders)
                if (auto rel = Below(path, folder)) chunks.insert("@" + *rel);
            if (luaFolders.empty() && HostState() && !W().toldArchive) {
                W().toldArchive = true;
                engine::Debug::LogWarningFormat(
                    "--watch: {0} changed, but the scripts come from the code archive "
                    "(IsLuaUseZip): Lua files reload once they are read from the package",
                    path);
            }
        } else if (ext == ".png" || ext == ".jpg" || ext == ".jpeg") {
            if (auto rel = Below(path, resources))
                images.push_back(fs::path(*rel).replace_extension().string());
        } else if (ext == ".json") {
            auto rel = Below(path, resources);
            if (!rel || EndsWith(*rel, ".sprites.json")) continue;
            const std::string name = StripEnd(*rel, ".json");
            templates = true;
            if (Custom::ResourcesManager::HasInstance())
                Custom::ResourcesManager::Instance()->ReloadStoreResource(name);
            if (name.starts_with("UI/")) {
                windows[BaseName(name)] = name;
            } else if (name.starts_with(Custom::ResourcesManager::DirNameForAssetBundlesBuildFrom +
                                        "/")) {
                if (!bundles)
                    windows[BaseName(name)] = name;
                else
                    engine::Debug::LogFormat(
                        "--watch: {0} changed; the game loads it from its asset bundle, so "
                        "`brio pack bundles` makes the change show",
                        *rel);
            }
        } else if (ext == ".bundle") {
            // Textures of the bundle that stay loaded take the new pixels; its
            // windows reopen (closing them lets the bundle go, so they read the new file).
            if (Custom::ResourcesManager::HasInstance())
                if (int n = Custom::ResourcesManager::Instance()->RefreshBundleTextures(path)) {
                    engine::Debug::LogFormat("Reloaded {0} texture(s) of the bundle {1}", n,
                                             BaseName(path));
                    ++applied;
                }
            windows.emplace(StripEnd(StripEnd(BaseName(path), ".bundle"), ".template"), "");
        } else if (ext == ".xml") {
            const std::string& current = Custom::LanguageConfig::fileName;
            for (const std::string& dir : {package, Custom::FileUtil::CacheDir()})
                if (auto rel = Below(path, dir); rel && *rel == current) language = true;
        }
    }

    // Scripts first: windows opened again below run the new code.
    applied += ReloadScripts(chunks, false);
    if (language) {
        ReloadLanguage();
        ++applied;
    }
    for (const auto& image : images) applied += ReloadImage(image) ? 1 : 0;
    if (templates) engine::Resources::ClearCache();
    for (const auto& [name, storeTemplate] : windows) {
        // A template saved half-way (not JSON yet) would close its windows for
        // good: they stay as they are until it loads (its error is logged).
        if (!storeTemplate.empty() && !engine::Resources::LoadTemplate(storeTemplate)) {
            engine::Debug::LogWarningFormat(
                "--watch: the template {0} cannot be loaded; the window {1} stays as it was",
                storeTemplate, name);
            continue;
        }
        std::set<std::string> seen;
        for (const auto& closed : Custom::UIManager::Instance().ReopenWindows(name))
            if (seen.insert(closed).second) {
                engine::Debug::LogFormat("Reopened the window {0} (its template changed)", closed);
                ++applied;
            }
    }
    return applied;
}

}  // namespace brio::lua
