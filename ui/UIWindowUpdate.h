#pragma once
// The update panel, from the template "UI/PanelUpdate" under the UI root: a
// tip ("Tips") and a progress bar ("Slider") that follows the download under
// way. The boot opens it as the window "PanelUpdate" and closes it when the
// update flow is through.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/TypeRegistry.h"
#include "engine/WebRequest.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Slider.h"
#include "ui/PanelSupport.h"

namespace Custom {

class UIWindowUpdate : public StandardPanel<UIWindowUpdate> {
public:
    static constexpr const char* ResPath = "UI/PanelUpdate";

    engine::Ref<engine::ui::Text> m_Text;
    engine::Ref<engine::ui::Slider> m_Slider;
    std::shared_ptr<engine::WebRequest> m_Request;  // the download the bar follows
    int32_t m_TotalCount = 0;
    int32_t m_Current = 0;

    // Package `current` of `totalCount` (language id 7); the bar follows `request`.
    void ShowDownloadTips(int32_t totalCount, int32_t current, const std::string& resName,
                          std::shared_ptr<engine::WebRequest> request);
    // Language ids 10 and 8; the bar stops following the download.
    void ShowVerifyTips();
    void ShowUnZipTips();
    // Destroys the panel when there is one.
    static void Close();

    void Init() override;
    void Update() override;

    static void Reflect(engine::TypeBuilder<UIWindowUpdate>& t);
};

}  // namespace Custom
