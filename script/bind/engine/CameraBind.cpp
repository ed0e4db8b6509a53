// Lua exposure of cameras: for now the main camera.
#include "engine/Camera.h"
#include "script/BindSupport.h"

namespace brio::lua {

void BindCamera() {
    Binder<engine::Camera> b;
    b.Name("Camera").Base<engine::Component>();
    b.StaticProperty("main", &engine::Camera::main);
}

}  // namespace brio::lua
