#pragma once
// Keeps or removes the in-game log console: when it starts it survives scene
// changes, then activates m_Target when the system flag IsShowLog is on and
// destroys it otherwise. A later copy (its scene loaded again) removes itself.
#include "engine/Component.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class IsShowLog : public engine::Component {
public:
    engine::Ref<engine::Node> m_Target;

    void Start() override;

    static void Reflect(engine::TypeBuilder<IsShowLog>& t);

private:
    static inline engine::Ref<IsShowLog> s_Kept;
};

}  // namespace Custom
