#pragma once
// A stream of floating tips, from the template "UI/PanelTextTips" under the
// UI root. The template's labels are the tip slots: each carries a position
// tween (whose finish hands the slot back) and an alpha tween. Tips start at
// most one a second (mCoolTimeInterval), each on a free slot; a tip that
// finds none waits in the queue for a later ShowText or the end of a
// cool-down. No label is made or destroyed while tips run.
#include <deque>
#include <string>

#include "engine/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "ui/PanelSupport.h"

namespace Custom {

class UIFloatingMsgBox : public StandardPanel<UIFloatingMsgBox> {
public:
    static constexpr const char* ResPath = "UI/PanelTextTips";

    std::deque<std::string> mQueueData;
    std::deque<engine::Ref<engine::ui::Text>> mQueueLabel;
    static constexpr float mCoolTimeInterval = 1.0f;
    float mLeftCoolTime = 0;

    // Queues one tip and shows it when a slot and the cool-down allow.
    void ShowText(const std::string& data);

    void Init() override;
    // The cool-down: from the frame after a tip started, the frame time is
    // taken off mLeftCoolTime; once it is used up the next tip is tried.
    void Update() override;

    static void Reflect(engine::TypeBuilder<UIFloatingMsgBox>& t);

private:
    void TryShow();
    bool m_CoolingDown = false;
    bool m_CoolStartFrame = false;
};

}  // namespace Custom
