#pragma once
// The first loading panel, from the template "UI/PanelFirstLoading", the
// first child of the UI root (drawn beneath the windows): a tip ("Tips") and
// a progress bar ("Slider"). The boot moves it through its stages; the game
// closes it.
#include <string>

#include "engine/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Slider.h"
#include "ui/PanelSupport.h"

namespace Custom {

class UIWindowFirstLoading : public StandardPanel<UIWindowFirstLoading> {
public:
    static constexpr const char* ResPath = "UI/PanelFirstLoading";

    // The stages of the start-up.
    static constexpr float StartProgressValue = 0.0f;
    static constexpr float InitResProgressValue = 0.2f;
    static constexpr float FinishResProgressValue = 0.5f;
    static constexpr float FinishLuaProgressValue = 0.8f;
    static constexpr float FullProgressValue = 1.0f;

    engine::Ref<engine::ui::Text> m_Text;
    engine::Ref<engine::ui::Slider> m_Slider;

    void ShowText(const std::string& text);
    // The bar at `progress` (0 to 1; outside is clamped with a warning).
    void UpdateProgress(float progress);
    void UpdateProgress(float progress, const std::string& text);
    // Destroys the panel when there is one.
    static void Close();

    void Init() override;

    static void Reflect(engine::TypeBuilder<UIWindowFirstLoading>& t);
};

}  // namespace Custom
