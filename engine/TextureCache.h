#pragma once
// Textures loaded from image files (PNG, JPEG), shared by path: every holder
// of a path's texture holds the same object, counted by its shared_ptr; the
// texture goes when the last holder lets go, and the next load reads the file
// again. A path that cannot be read (missing, corrupt, too large) is logged
// once with its path and the reason, and gives the placeholder texture, which
// draws as a magenta checker. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace engine {

class Texture;

class TextureCache {
public:
    static TextureCache& Instance();

    // The bytes of the image at `path`, or none with `why` set. The default
    // reads the resource store: `path` + ".png", ".jpg" or ".jpeg" under
    // Resources::Root().
    using Reader =
        std::function<std::optional<std::string>(const std::string& path, std::string& why)>;
    void SetReader(Reader reader);

    // Never null: the placeholder when the image cannot be loaded.
    std::shared_ptr<Texture> Load(std::string_view path);
    // Reads the image of `path` again into the texture loaded for it, so every
    // holder shows the new pixels. False when none is loaded, or when the file
    // cannot be read (the texture keeps its pixels; a warning says why).
    bool Reload(std::string_view path);
    // Holders of the texture loaded for `path` (0 when none is).
    long UseCount(std::string_view path) const;

    // The checker drawn where an image is missing: 16 x 16 texels, 8 x 8 squares.
    static const std::shared_ptr<Texture>& Placeholder();
    static bool IsPlaceholder(const Texture* texture);

    // Forgets the entries and the paths already reported (tests).
    void Clear();

private:
    TextureCache();
    Reader m_Reader;
    std::map<std::string, std::weak_ptr<Texture>, std::less<>> m_Loaded;
    std::set<std::string, std::less<>> m_Reported;
};

}  // namespace engine
