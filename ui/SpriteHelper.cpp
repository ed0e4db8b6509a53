#include "ui/SpriteHelper.h"

namespace Custom {

engine::Sprite* SpriteHelper::GetSprite(const std::string& imageName) const {
    for (const auto& sprite : mListSprite)
        if (sprite && sprite->GetName() == imageName) return sprite.Get();
    return nullptr;
}

void SpriteHelper::Awake() {
    mInstance = this;
}

void SpriteHelper::OnDestroy() {
    // A helper created after this one stays the instance.
    if (mInstance.Get() == this) mInstance.Reset();
}

void SpriteHelper::Reflect(engine::TypeBuilder<SpriteHelper>& t) {
    t.Name("SpriteHelper", "Custom")
        .Base<engine::Component>()
        .Field("mListSprite", &SpriteHelper::mListSprite)
        .Field("mSpriteDir", &SpriteHelper::mSpriteDir)
        .Field("mSpriteDirObj", &SpriteHelper::mSpriteDirObj);
}

}  // namespace Custom
