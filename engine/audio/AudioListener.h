#pragma once
// Where sound is heard from: the node of the first enabled listener. Without
// one, the main camera's node listens, and without that the world's origin.
#include "engine/Component.h"

namespace engine {

template <typename T>
class TypeBuilder;

class AudioListener : public Component {
public:
    AudioListener();
    ~AudioListener() override;

    // The first enabled listener on an active node, or null.
    static AudioListener* Active();
    // The listening position as described above.
    static Vector3 Position();

    static void Reflect(TypeBuilder<AudioListener>& t);
};

}  // namespace engine
