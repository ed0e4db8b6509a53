#include "engine/audio/AudioListener.h"

#include <vector>

#include "engine/Camera.h"
#include "engine/Node.h"
#include "engine/TypeRegistry.h"

namespace engine {

namespace {
std::vector<AudioListener*>& Listeners() {
    static auto* all = new std::vector<AudioListener*>();
    return *all;
}
}  // namespace

AudioListener::AudioListener() {
    Listeners().push_back(this);
}

AudioListener::~AudioListener() {
    std::erase(Listeners(), this);
}

AudioListener* AudioListener::Active() {
    for (AudioListener* l : Listeners())
        if (l->IsActiveAndEnabled()) return l;
    return nullptr;
}

Vector3 AudioListener::Position() {
    if (AudioListener* l = Active()) return l->GetNode()->GetPosition();
    if (Camera* c = Camera::main()) return c->GetNode()->GetPosition();
    return {};
}

void AudioListener::Reflect(TypeBuilder<AudioListener>& t) {
    t.Name("AudioListener").Base<Component>();
}

}  // namespace engine
