#pragma once
// A list of ready sprites set in the scene, looked up by name. The component
// that was created last is the Instance; it stops being one when destroyed.
#include <string>
#include <vector>

#include "engine/Asset.h"
#include "engine/Component.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class SpriteHelper : public engine::Component {
public:
    std::vector<engine::Ref<engine::Sprite>> mListSprite;
    // Carried for the scene's authors, never read.
    std::string mSpriteDir;
    engine::Ref<engine::Object> mSpriteDirObj;

    static inline engine::Ref<SpriteHelper> mInstance;
    static SpriteHelper* Instance() { return mInstance.Get(); }

    // The first live sprite of the list named `imageName`, or null.
    engine::Sprite* GetSprite(const std::string& imageName) const;

    void Awake() override;
    void OnDestroy() override;

    static void Reflect(engine::TypeBuilder<SpriteHelper>& t);
};

}  // namespace Custom
