// Installs the boot stages that the linked layers provide into the boot
// component. Each layer's stage joins here as it lands.
#include "shell/GlobalManager.h"

namespace brio {

void InstallBootStages() {
    auto& stages = Custom::GlobalManager::Stages();
    (void)stages;
}

}  // namespace brio
