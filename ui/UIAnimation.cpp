#include "ui/UIAnimation.h"

#include <algorithm>
#include <cmath>

#include "engine/Debug.h"
#include "engine/World.h"
#include "engine/ui/Layout.h"

namespace Custom {

float UIAnimation::showerWidth() const {
    engine::ui::Image* image = shower.Get();
    return image ? engine::ui::Layout::Size(image->GetNode()).x : 0;
}

float UIAnimation::showerHeight() const {
    engine::ui::Image* image = shower.Get();
    return image ? engine::ui::Layout::Size(image->GetNode()).y : 0;
}

void UIAnimation::Awake() {
    shower = GetNode()->GetComponent<engine::ui::Image>();
    if (movieName.empty()) movieName = "movieName";
    if (!shower)
        engine::Debug::LogWarningFormat("UIAnimation {0}: {1} has no image to show frames on",
                                        movieName, GetNode()->GetPath());
}

void UIAnimation::Start() {
    if (isLoop) Play(curFrame);
}

void UIAnimation::Update() {
    if (!(fSep > 0) && !m_warnedInterval) {
        m_warnedInterval = true;
        engine::Debug::LogWarningFormat(
            "UIAnimation {0}: fSep is {1}; an interval above 0 seconds is expected", movieName,
            fSep);
    }
    fDelta += static_cast<float>(engine::World::Instance().time.deltaTime);
    if (!(fDelta > fSep)) return;
    fDelta = 0;
    ++curFrame;
    if (isLoop)
        Play(curFrame);
    else
        PlayOnce(curFrame);
}

bool UIAnimation::Show(int32_t iFrame, bool nativeSize) {
    if (lSprites.empty()) {
        curFrame = 0;
        if (!m_warnedNoFrames)
            engine::Debug::LogWarningFormat("UIAnimation {0}: no frames to show", movieName);
        m_warnedNoFrames = true;
        return false;
    }
    engine::ui::Image* image = shower.Get();
    if (image) image->sprite = lSprites[iFrame];
    curFrame = iFrame;
    if (image && nativeSize) image->SetNativeSize();
    return true;
}

void UIAnimation::Play(int32_t iFrame) {
    if (iFrame >= FrameCount() || iFrame < 0) iFrame = 0;
    if (Show(iFrame, autoNativeSize)) RunEvents(iFrame);
}

void UIAnimation::PlayOnce(int32_t iFrame) {
    if (lSprites.empty()) {
        Show(0, false);
        return;
    }
    if (iFrame < 0) iFrame = 0;
    if (iFrame >= FrameCount()) {
        curFrame = 0;
        GetNode()->SetActive(false);
        iFrame = 0;
    }
    if (Show(iFrame, true)) RunEvents(iFrame);
}

void UIAnimation::RunEvents(int32_t frame) {
    auto it = dMovieEvents.find(frame);
    if (it == dMovieEvents.end() || it->second.empty()) return;
    // A callback may register or remove callbacks: the list as it stood runs.
    const std::vector<delegateMovieEvent> callbacks = it->second;
    for (const auto& cb : callbacks)
        if (cb) cb();
}

void UIAnimation::RegistMovieEvent(int32_t frame, delegateMovieEvent delEvent) {
    if (!delEvent) return;
    dMovieEvents[frame].push_back(std::move(delEvent));
}

void UIAnimation::UnregistMovieEvent(int32_t frame, const delegateMovieEvent& delEvent) {
    auto it = dMovieEvents.find(frame);
    if (it == dMovieEvents.end()) return;
    auto& list = it->second;
    auto at = std::find(list.begin(), list.end(), delEvent);
    if (at != list.end()) list.erase(at);
    if (list.empty()) dMovieEvents.erase(it);
}

void UIAnimation::Reflect(engine::TypeBuilder<UIAnimation>& t) {
    t.Name("UIAnimation")
        .Base<engine::Component>()
        .Field("movieName", &UIAnimation::movieName)
        .Field("lSprites", &UIAnimation::lSprites)
        .Field("fSep", &UIAnimation::fSep)
        .Field("isLoop", &UIAnimation::isLoop)
        .Field("autoNativeSize", &UIAnimation::autoNativeSize)
        .Property("shower", [](const UIAnimation& a) { return a.shower.Get(); })
        .Property(
            "curFrame", [](const UIAnimation& a) { return a.curFrame; },
            [](UIAnimation& a, int32_t v) { a.curFrame = v; })
        .Property(
            "fDelta", [](const UIAnimation& a) { return a.fDelta; },
            [](UIAnimation& a, float v) { a.fDelta = v; })
        .Property("FrameCount", &UIAnimation::FrameCount)
        .Property("showerWidth", &UIAnimation::showerWidth)
        .Property("showerHeight", &UIAnimation::showerHeight)
        .Method("Play", &UIAnimation::Play)
        .Method("PlayOnce", &UIAnimation::PlayOnce);
}

}  // namespace Custom
