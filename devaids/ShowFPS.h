#pragma once
// A frame-rate read-out: the mean of the instantaneous rates over windows of
// mUpdateInterval seconds, as "FPS:30.00", red below 20, yellow below 25,
// green from 25. It destroys itself when it starts, so a build shows no
// read-out beyond its first frame.
#include <optional>
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class ShowFPS : public engine::Component {
public:
    float mUpdateInterval = 0.5f;
    bool m_show = true;
    float mLeftTime = 0;
    int32_t mFrames = 0;
    float mAccum = 0;
    std::optional<std::string> mTextData;
    engine::Color mTextColor = engine::Color::white();
    engine::Rect m_PosSize;

    // What the last immediate-mode pass drew: the label's rectangle, text and colour.
    struct Label {
        engine::Rect rect;
        std::string text;
        engine::Color color;
    };
    std::optional<Label> mDrawn;

    void Start() override;
    void Update() override;
    void OnGUI() override;

    static void Reflect(engine::TypeBuilder<ShowFPS>& t);
};

}  // namespace Custom
