#include "update/Consts.h"

namespace Custom {

void Consts::Reflect(engine::TypeBuilder<Consts>& t) {
    t.Name("Consts", "Custom")
        .StaticField("IOSVersion", &Consts::IOSVersion)
        .StaticField("AndroidVersion", &Consts::AndroidVersion)
        .StaticField("PCVersion", &Consts::PCVersion);
}

}  // namespace Custom
