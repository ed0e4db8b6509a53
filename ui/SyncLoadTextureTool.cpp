#include "ui/SyncLoadTextureTool.h"

#include <filesystem>

#include "data/NumberParser.h"
#include "engine/Debug.h"
#include "engine/Image.h"
#include "engine/RelativePath.h"
#include "engine/WebRequest.h"
#include "storage/FileUtil.h"

namespace fs = std::filesystem;

namespace Custom {

namespace {

uint64_t MaxFileBytes() {
    return NumberParser::PositiveSetting<uint64_t>("SyncLoadTextureTool.MaxFileBytes",
                                                   SyncLoadTextureTool::kMaxFileBytes);
}

}  // namespace

void SyncLoadTextureTool::Awake() {
    Load();
}

bool SyncLoadTextureTool::Load() {
    if (!m_RawImage || m_TextureFileName.empty()) return false;
    if (!engine::IsRelativeNameInside(m_TextureFileName)) {
        engine::Debug::LogErrorFormat(
            "SyncLoadTextureTool: the file name \"{0}\" leaves the cache directory; not loaded",
            m_TextureFileName);
        return false;
    }
    const std::string path = FileUtil::CacheDir() + m_TextureFileName;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    engine::WebRequestOptions options;
    options.maxBodyBytes = MaxFileBytes();
    auto request = engine::WebRequest::Get("file://" + path, options);
    request->Wait();
    auto texture = std::make_unique<engine::Texture>();
    try {
        if (!request->Error().empty()) throw engine::ImageError(request->Error());
        engine::LoadTexture(*texture, request->Bytes());
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("SyncLoadTextureTool: {0} cannot be shown: {1}", path,
                                      e.what());
        return false;
    }
    texture->SetName(FileUtil::GetFileNameWithoutExtension(fs::path(path).filename().string()));
    texture->path = path;
    if (!SetRawImageTexture(*m_RawImage, texture.get())) return false;
    // The raw image holds the new texture before an earlier one goes.
    m_Texture = std::move(texture);
    return true;
}

// Until engine::ui::RawImage lands, the raw image is any component whose type
// has a settable texture field; with it, this becomes `rawImage.texture = texture`.
bool SyncLoadTextureTool::SetRawImageTexture(engine::Component& rawImage,
                                             engine::Texture* texture) {
    const engine::TypeInfo* type = engine::TypeRegistry::Instance().FindByObject(rawImage);
    const engine::FieldInfo* field = type ? type->FindField("texture") : nullptr;
    if (!field || field->isStatic || !field->set || field->type->kind != engine::TypeKind::Object) {
        engine::Debug::LogErrorFormat(
            "SyncLoadTextureTool: m_RawImage is a {0}, which has no texture to set",
            type ? type->fullName : rawImage.TypeName());
        return false;
    }
    try {
        field->set(static_cast<engine::Object*>(&rawImage), engine::Variant(texture));
    } catch (const std::exception& e) {
        engine::Debug::LogErrorFormat("SyncLoadTextureTool: the texture of {0} cannot be set: {1}",
                                      type->fullName, e.what());
        return false;
    }
    return true;
}

void SyncLoadTextureTool::Reflect(engine::TypeBuilder<SyncLoadTextureTool>& t) {
    t.Name("SyncLoadTextureTool", "Custom")
        .Base<engine::Component>()
        .Field("m_TextureFileName", &SyncLoadTextureTool::m_TextureFileName)
        .Field("m_RawImage", &SyncLoadTextureTool::m_RawImage);
}

}  // namespace Custom
