#pragma once
// Shows an image file of the cache directory on a raw image when the
// component is created: m_TextureFileName (relative to FileUtil::CacheDir) is
// read through a file:// web request, waited for, decoded and set as the raw
// image's texture. An unset raw image, an empty name or a missing file does
// nothing; a name leaving the cache directory or a file that is not an image
// is an error. The component owns the texture it loaded: the texture goes
// when the component does.
#include <memory>
#include <string>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class SyncLoadTextureTool : public engine::Component {
public:
    std::string m_TextureFileName;
    // The raw image to fill (any component with a settable texture field
    // until the engine's raw image widget lands).
    engine::Ref<engine::Component> m_RawImage;

    // Largest image file read (setting "SyncLoadTextureTool.MaxFileBytes").
    static constexpr uint64_t kMaxFileBytes = 64ull << 20;

    void Awake() override;
    // What creation does: loads the file and fills the raw image; false when
    // nothing was shown. Scripts that set the fields after creation call it.
    bool Load();
    // The texture last loaded, or null.
    engine::Texture* GetTexture() const { return m_Texture.get(); }

    // Sets `texture` on a raw image; false (logged) when it is none.
    static bool SetRawImageTexture(engine::Component& rawImage, engine::Texture* texture);

    static void Reflect(engine::TypeBuilder<SyncLoadTextureTool>& t);

private:
    std::unique_ptr<engine::Texture> m_Texture;
};

}  // namespace Custom
