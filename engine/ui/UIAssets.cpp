#include "engine/ui/UIAssets.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/RelativePath.h"
#include "engine/Resources.h"
#include "engine/render/TextureCache.h"

namespace engine::ui {

namespace {

struct Store {
    std::map<std::string, std::shared_ptr<Texture>, std::less<>> textures;
    std::map<std::string, std::unique_ptr<Sprite>, std::less<>> sprites;
    std::vector<std::unique_ptr<Object>> made;
    std::set<std::string, std::less<>> reported;
};
Store& S() {
    static Store s;
    return s;
}

void ReportOnce(std::string_view path, const std::string& why) {
    if (S().reported.emplace(path).second)
        Debug::LogWarningFormat("UIAssets: image \"{0}\": {1}", path, why);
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

void UIAssets::Clear() {
    S() = Store{};
}

}  // namespace engine::ui
