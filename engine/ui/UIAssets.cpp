#include "engine/ui/UIAssets.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "engine/Debug.h"
#include "engine/FileRead.h"
#include "engine/Format.h"
#include "engine/Image.h"
#include "engine/JsonLimits.h"
#include "engine/RelativePath.h"
#include "engine/Resources.h"
#include "engine/TextureCache.h"

namespace engine::ui {

namespace {

using Sheet = std::map<std::string, UIAssets::SheetSprite, std::less<>>;

struct Store {
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures;
    // Sheets by image path; empty for an image without one.
    std::map<std::string, Sheet, std::less<>> sheets;
    std::map<std::string, std::unique_ptr<Sprite>, std::less<>> sprites;
    std::vector<std::unique_ptr<Object>> made;
    std::set<std::string, std::less<>> reported;
};
Store& S() {
    static Store s;
    return s;
}

void ReportOnce(std::string_view path, const std::string& why, const char* what = "image") {
    if (S().reported.emplace(path).second)
        Debug::LogWarningFormat("UIAssets: {0} \"{1}\": {2}", what, path, why);
}

bool Numbers(const nlohmann::json& j, size_t n, float* out) {
    if (!j.is_array() || j.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (!j[i].is_number()) return false;
        out[i] = j[i].get<float>();
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

// The sheet beside the image `image` ("UI/Skin" -> Resources/UI/Skin.sprites.json),
// read once; the first entry of a name wins.
const Sheet& LoadSheet(const std::string& image) {
    auto& s = S();
    if (auto it = s.sheets.find(image); it != s.sheets.end()) return it->second;
    Sheet& sheet = s.sheets[image];
    const std::string file = image + ".sprites.json";
    std::optional<std::string> bytes;
    try {
        bytes = ReadRegularFile((std::filesystem::path(Resources::Root()) / file).string());
    } catch (const FileReadError& e) {
        ReportOnce(file, e.what(), "sprite sheet");
        return sheet;
    }
    if (!bytes) return sheet;
    for (auto& sprite : UIAssets::ParseSheet(*bytes, file)) sheet.emplace(sprite.name, sprite);
    return sheet;
}

// "UI/Skin/Frame": the entry "Frame" of the sheet of "UI/Skin", or null.
Sprite* CutFromSheet(std::string_view path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size()) return nullptr;
    const std::string image(path.substr(0, slash));
    if (!IsRelativeInside(image)) return nullptr;
    const Sheet& sheet = LoadSheet(image);
    auto it = sheet.find(path.substr(slash + 1));
    if (it == sheet.end()) return nullptr;
    Texture* tex = UIAssets::LoadTexture(image);
    if (!tex) return nullptr;
    const UIAssets::SheetSprite& e = it->second;
    if (e.rect.x + e.rect.width > float(tex->width) ||
        e.rect.y + e.rect.height > float(tex->height)) {
        ReportOnce(path, Format("the sheet's rectangle leaves the {0}x{1} image", tex->width,
                                tex->height));
        return nullptr;
    }
    auto sp = std::make_unique<Sprite>();
    sp->texture = tex;
    sp->rect = e.rect;
    sp->pivot = e.pivot;
    sp->border = e.border;
    sp->pixelsPerUnit = e.pixelsPerUnit;
    sp->SetName(it->first);
    Sprite* raw = sp.get();
    S().sprites.emplace(std::string(path), std::move(sp));
    return raw;
}

}  // namespace

Texture* UIAssets::LoadTexture(std::string_view path) {
    auto& s = S();
    if (auto it = s.textures.find(path); it != s.textures.end()) return it->second.get();
    if (!IsRelativeInside(path)) {
        ReportOnce(path, "not a path inside the resource store");
        return nullptr;
    }
    // Shared with the other holders of the path; a failure is logged there.
    std::shared_ptr<Texture> tex = TextureCache::Instance().Load(path);
    if (TextureCache::IsPlaceholder(tex.get())) return nullptr;
    Texture* raw = tex.get();
    s.textures.emplace(std::string(path), std::move(tex));
    return raw;
}

Sprite* UIAssets::PlaceholderSprite() {
    static Sprite* sprite = [] {
        static Sprite s;
        Texture* tex = TextureCache::Placeholder().get();
        s.texture = tex;
        s.rect = {0, 0, float(tex->width), float(tex->height)};
        s.SetName(tex->GetName());
        return &s;
    }();
    return sprite;
}

Sprite* UIAssets::LoadSprite(std::string_view path) {
    auto& s = S();
    if (auto it = s.sprites.find(path); it != s.sprites.end()) return it->second.get();
    if (Sprite* cut = CutFromSheet(path)) return cut;
    Texture* tex = LoadTexture(path);
    if (!tex) return nullptr;
    auto sp = std::make_unique<Sprite>();
    sp->texture = tex;
    sp->rect = {0, 0, static_cast<float>(tex->width), static_cast<float>(tex->height)};
    sp->SetName(tex->GetName());
    Sprite* raw = sp.get();
    s.sprites.emplace(std::string(path), std::move(sp));
    return raw;
}

Sprite* UIAssets::CreateSprite(Texture* texture, Rect rect, Vector2 pivot, float pixelsPerUnit,
                               Vector4 border) {
    auto sp = std::make_unique<Sprite>();
    sp->texture = texture;
    sp->rect = rect;
    sp->pivot = pivot;
    sp->pixelsPerUnit = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    sp->border = border;
    Sprite* raw = sp.get();
    S().made.push_back(std::move(sp));
    return raw;
}

Texture* UIAssets::CreateTexture(int width, int height) {
    if (width < 1 || height < 1 || static_cast<int64_t>(width) * height > kMaxPixels) {
        Debug::LogErrorFormat(
            "UIAssets.CreateTexture: {0} x {1} is not a texture size (1 to {2} pixels)", width,
            height, kMaxPixels);
        return nullptr;
    }
    // Textures destroyed meanwhile are let go.
    std::erase_if(S().made, [](const std::unique_ptr<Object>& o) { return !o->Life()->object; });
    auto tex = std::make_unique<Texture>();
    tex->width = width;
    tex->height = height;
    tex->pixels.assign(static_cast<size_t>(tex->width) * tex->height * 4, '\xff');
    Texture* raw = tex.get();
    S().made.push_back(std::move(tex));
    return raw;
}

void UIAssets::TextureReloaded(std::string_view path) {
    auto& s = S();
    auto tex = s.textures.find(path);
    auto sprite = s.sprites.find(path);
    if (tex == s.textures.end() || sprite == s.sprites.end()) return;
    if (sprite->second->texture.Get() != tex->second.get()) return;
    sprite->second->rect = {0, 0, static_cast<float>(tex->second->width),
                            static_cast<float>(tex->second->height)};
}

void UIAssets::Clear() {
    S() = Store{};
}

std::vector<UIAssets::SheetSprite> UIAssets::ParseSheet(std::string_view json,
                                                        const std::string& origin) {
    std::vector<SheetSprite> out;
    std::string error;
    nlohmann::json j = ParseJsonLimited(json, error);
    if (!error.empty() || !j.is_object() || !j.contains("sprites") || !j["sprites"].is_array()) {
        ReportOnce(origin, error.empty() ? "a sprite sheet is {\"sprites\": [...]}" : error,
                   "sprite sheet");
        return out;
    }
    size_t index = 0;
    for (const auto& e : j["sprites"]) {
        ++index;
        SheetSprite sprite;
        if (e.is_object() && e.contains("name") && e["name"].is_string())
            sprite.name = e["name"].get<std::string>();
        float r[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0}, p[2] = {0.5f, 0.5f};
        bool ok = !sprite.name.empty() && e.contains("rect") && Numbers(e["rect"], 4, r) &&
                  r[2] > 0 && r[3] > 0 && r[0] >= 0 && r[1] >= 0;
        ok = ok && (!e.contains("border") || Numbers(e["border"], 4, b));
        ok = ok && (!e.contains("pivot") || Numbers(e["pivot"], 2, p));
        if (ok && e.contains("pixelsPerUnit")) {
            ok = e["pixelsPerUnit"].is_number() && e["pixelsPerUnit"].get<float>() > 0 &&
                 std::isfinite(e["pixelsPerUnit"].get<float>());
            if (ok) sprite.pixelsPerUnit = e["pixelsPerUnit"].get<float>();
        }
        if (!ok) {
            ReportOnce(origin + "#" +
                           (sprite.name.empty() ? "entry " + std::to_string(index)
                                                : sprite.name.substr(0, 200)),
                       "a sprite is {\"name\", \"rect\": [x, y, w, h], optional \"border\": [l, b, "
                       "r, t], \"pivot\": [x, y], \"pixelsPerUnit\"}; this one is left out",
                       "sprite sheet");
            continue;
        }
        sprite.rect = {r[0], r[1], r[2], r[3]};
        sprite.border = {std::max(b[0], 0.f), std::max(b[1], 0.f), std::max(b[2], 0.f),
                         std::max(b[3], 0.f)};
        sprite.pivot = {p[0], p[1]};
        out.push_back(std::move(sprite));
    }
    return out;
}

}  // namespace engine::ui
