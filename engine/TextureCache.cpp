#include "engine/TextureCache.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/Asset.h"
#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/Resources.h"

namespace engine {

namespace {

std::optional<std::string> ReadResourceImage(const std::string& path, std::string& why) {
    for (const char* ext : {".png", ".jpg", ".jpeg"}) {
        auto file = std::filesystem::path(Resources::Root()) / (path + ext);
        std::ifstream in(file, std::ios::binary);
        if (!in) continue;
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    why = "no .png or .jpg file in the resource store";
    return std::nullopt;
}

std::shared_ptr<Texture> MakePlaceholder() {
    auto tex = std::make_shared<Texture>();
    tex->width = tex->height = 16;
    tex->pixels.resize(size_t{16} * 16 * 4);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            bool magenta = ((x / 8) + (y / 8)) % 2 == 0;
            char* p = &tex->pixels[size_t(y * 16 + x) * 4];
            p[0] = magenta ? '\xff' : '\0';
            p[1] = '\0';
            p[2] = magenta ? '\xff' : '\0';
            p[3] = '\xff';
        }
    tex->path = "(missing image)";
    tex->SetName("MissingImage");
    return tex;
}

}  // namespace

TextureCache& TextureCache::Instance() {
    static TextureCache cache;
    return cache;
}

TextureCache::TextureCache() : m_Reader(ReadResourceImage) {}

void TextureCache::SetReader(Reader reader) {
    m_Reader = reader ? std::move(reader) : Reader(ReadResourceImage);
}

const std::shared_ptr<Texture>& TextureCache::Placeholder() {
    static const std::shared_ptr<Texture> placeholder = MakePlaceholder();
    return placeholder;
}

bool TextureCache::IsPlaceholder(const Texture* texture) {
    return texture && texture == Placeholder().get();
}

std::shared_ptr<Texture> TextureCache::Load(std::string_view path) {
    if (auto it = m_Loaded.find(path); it != m_Loaded.end()) {
        if (auto alive = it->second.lock()) return alive;
        m_Loaded.erase(it);
    }
    std::string why;
    auto tex = std::make_shared<Texture>();
    if (auto bytes = m_Reader(std::string(path), why)) {
        try {
            LoadTexture(*tex, *bytes);
        } catch (const ImageError& e) {
            why = e.what();
        }
    }
    if (tex->width <= 0 || tex->height <= 0) {
        if (why.empty()) why = "not an image";
        if (m_Reported.emplace(path).second)
            Debug::LogWarningFormat("Texture \"{0}\" cannot be loaded: {1}", path, why);
        return Placeholder();
    }
    tex->path = std::string(path);
    tex->SetName(std::filesystem::path(std::string(path)).filename().string());
    m_Loaded[std::string(path)] = tex;
    return tex;
}

bool TextureCache::Reload(std::string_view path) {
    auto it = m_Loaded.find(path);
    if (it == m_Loaded.end()) return false;
    std::shared_ptr<Texture> tex = it->second.lock();
    if (!tex) return false;
    std::string why;
    Texture fresh;
    if (auto bytes = m_Reader(std::string(path), why)) {
        try {
            LoadTexture(fresh, *bytes);
        } catch (const ImageError& e) {
            why = e.what();
        }
    }
    if (fresh.width <= 0 || fresh.height <= 0) {
        Debug::LogWarningFormat("Texture \"{0}\" cannot be reloaded: {1}; it keeps its pixels",
                                path, why.empty() ? "not an image" : why);
        return false;
    }
    tex->width = fresh.width;
    tex->height = fresh.height;
    tex->pixels = std::move(fresh.pixels);
    ++tex->revision;
    return true;
}

long TextureCache::UseCount(std::string_view path) const {
    auto it = m_Loaded.find(path);
    return it == m_Loaded.end() ? 0 : it->second.use_count();
}

void TextureCache::Clear() {
    m_Loaded.clear();
    m_Reported.clear();
}

}  // namespace engine
