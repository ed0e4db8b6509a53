#include "devaids/ShowFPS.h"

#include "engine/Format.h"
#include "engine/World.h"

namespace Custom {

void ShowFPS::Start() {
    engine::Destroy(this);
}

void ShowFPS::Update() {
    const auto& time = engine::World::Instance().time;
    // A frame without game time (paused, time scale 0) has no rate.
    if (time.deltaTime <= 0) return;
    ++mFrames;
    mLeftTime -= static_cast<float>(time.deltaTime);
    mAccum += static_cast<float>(time.timeScale / time.deltaTime);
    if (mLeftTime > 0) return;
    float rate = mAccum / static_cast<float>(mFrames);
    mTextData = engine::Format("FPS:{0:F2}", rate);
    mTextColor = rate < 20   ? engine::Color::red()
                 : rate < 25 ? engine::Color::yellow()
                             : engine::Color::green();
    mLeftTime = mUpdateInterval;
    mFrames = 0;
    mAccum = 0;
}

void ShowFPS::OnGUI() {
    if (!m_show || !mTextData) return;
    mDrawn = Label{m_PosSize, *mTextData, mTextColor};
}

void ShowFPS::Reflect(engine::TypeBuilder<ShowFPS>& t) {
    t.Name("ShowFPS", "Custom")
        .Base<engine::Component>()
        .Field("mUpdateInterval", &ShowFPS::mUpdateInterval)
        .Field("m_show", &ShowFPS::m_show)
        .Field("mLeftTime", &ShowFPS::mLeftTime)
        .Field("mFrames", &ShowFPS::mFrames)
        .Field("mAccum", &ShowFPS::mAccum)
        .Field("mTextData", &ShowFPS::mTextData)
        .Field("mTextColor", &ShowFPS::mTextColor)
        .Field("m_PosSize", &ShowFPS::m_PosSize);
}

}  // namespace Custom
