#include "engine/ui/UIFrame.h"

#include <memory>

#include "engine/World.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Input.h"
#include "engine/ui/Layout.h"

namespace engine::ui {

namespace {
// Expires when the world that holds the hook goes.
std::weak_ptr<int>& Token() {
    static std::weak_ptr<int> token;
    return token;
}
}  // namespace

void UIFrame::EnsureHooked() {
    if (!Token().expired()) return;
    auto token = std::make_shared<int>(0);
    Token() = token;
    World::Instance().AddFrameHook([token] { Run(); });
}

void UIFrame::Run() {
    Input::BeginFrame();
    Layout::Update();
    EventSystem::Current().Process();
}

}  // namespace engine::ui
