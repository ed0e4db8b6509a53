#include "engine/Camera.h"

#include <algorithm>
#include <vector>

#include "engine/Node.h"
#include "engine/TypeRegistry.h"

namespace engine {

namespace {
std::vector<Camera*>& Cameras() {
    static auto* all = new std::vector<Camera*>();
    return *all;
}
}  // namespace

Camera::Camera() {
    Cameras().push_back(this);
}

Camera::~Camera() {
    std::erase(Cameras(), this);
}

Camera* Camera::main() {
    for (Camera* c : Cameras())
        if (c->IsActiveAndEnabled() && c->GetNode()->tag == "MainCamera") return c;
    return nullptr;
}

void Camera::Reflect(TypeBuilder<Camera>& t) {
    t.Name("Camera").Base<Component>();
}

}  // namespace engine
