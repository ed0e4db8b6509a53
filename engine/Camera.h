#pragma once
// A camera: for now the marker of the node the game views from. The main
// camera is the first enabled camera on an active node tagged "MainCamera".
#include "engine/Component.h"

namespace engine {

template <typename T>
class TypeBuilder;

class Camera : public Component {
public:
    Camera();
    ~Camera() override;

    // The main camera, or null when no enabled camera's node is tagged "MainCamera".
    static Camera* main();

    static void Reflect(TypeBuilder<Camera>& t);
};

}  // namespace engine
