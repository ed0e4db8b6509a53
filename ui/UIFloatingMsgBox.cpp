#include "ui/UIFloatingMsgBox.h"

#include <vector>

#include "engine/World.h"
#include "engine/tween/UITweener.h"
#include "ui/UIManager.h"

namespace Custom {

void UIFloatingMsgBox::Init() {
    engine::Node* panel = GetNode();
    panels::PlaceUnder(panel, UIManager::Instance().UIRoot());
    std::vector<engine::ui::Text*> labels;
    panel->GetComponentsInChildren<engine::ui::Text>(labels, false);
    for (auto* label : labels) {
        label->GetNode()->SetActive(false);
        mQueueLabel.emplace_back(label);
    }
    if (labels.empty())
        engine::Debug::LogWarningFormat("{0}: the panel has no tip labels; tips are not shown",
                                        ResPath);
}

void UIFloatingMsgBox::ShowText(const std::string& data) {
    mQueueData.push_back(data);
    TryShow();
}

void UIFloatingMsgBox::TryShow() {
    // Slots whose label went with its node are dropped.
    std::erase_if(mQueueLabel, [](const engine::Ref<engine::ui::Text>& l) { return !l; });
    if (mLeftCoolTime > 0 || mQueueData.empty() || mQueueLabel.empty()) return;
    mLeftCoolTime = mCoolTimeInterval;
    m_CoolingDown = true;
    m_CoolStartFrame = true;
    engine::Ref<engine::ui::Text> label = mQueueLabel.front();
    mQueueLabel.pop_front();
    engine::Node* node = label->GetNode();
    node->SetActive(true);
    label->text = mQueueData.front();
    mQueueData.pop_front();
    auto tweens = node->GetComponents<engine::tween::UITweener>();
    engine::tween::UITweener* finisher = node->GetComponent<engine::tween::TweenPosition>();
    if (!finisher && !tweens.empty()) finisher = tweens.front();
    if (finisher) {
        engine::Ref<UIFloatingMsgBox> self(this);
        finisher->SetOnFinished([self, label] {
            if (!label) return;
            label->GetNode()->SetActive(false);
            if (self) self->mQueueLabel.push_back(label);
        });
    }
    for (auto* tween : tweens) {
        tween->ResetToBeginning();
        tween->PlayForward();
    }
}

void UIFloatingMsgBox::Update() {
    if (!m_CoolingDown) return;
    if (m_CoolStartFrame) {
        m_CoolStartFrame = false;
        return;
    }
    mLeftCoolTime -= static_cast<float>(engine::World::Instance().time.deltaTime);
    if (mLeftCoolTime > 0) return;
    m_CoolingDown = false;
    TryShow();
}

void UIFloatingMsgBox::Reflect(engine::TypeBuilder<UIFloatingMsgBox>& t) {
    t.Name("UIFloatingMsgBox", "Custom").Base<engine::Component>();
}

}  // namespace Custom
