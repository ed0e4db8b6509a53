#pragma once
// The ping read-out, from the template "UI/PanelPing" under the top root:
// "Ping:{0}ms" in green up to 1000 ms, yellow up to 2000 ms, red above.
// The connection manager's heartbeat drives it.
#include <cstdint>

#include "engine/TypeRegistry.h"
#include "engine/ui/Graphic.h"
#include "ui/PanelSupport.h"

namespace Custom {

class UIWindowPing : public StandardPanel<UIWindowPing> {
public:
    static constexpr const char* ResPath = "UI/PanelPing";

    engine::Ref<engine::ui::Text> m_TextPing;

    // `ping` in milliseconds.
    void ShowPing(int64_t ping);

    void Init() override;

    static void Reflect(engine::TypeBuilder<UIWindowPing>& t);
};

}  // namespace Custom
