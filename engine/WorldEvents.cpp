// Raising engine events on a node's components: contacts, trigger zones,
// visibility and camera drawing.
#include "engine/World.h"

namespace engine {

void World::RaiseCollision(Node* node, const Collision& c, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnCollisionEnter(c);
        else if (phase == 1)
            comp->OnCollisionStay(c);
        else
            comp->OnCollisionExit(c);
    });
}

void World::RaiseCollision2D(Node* node, const Collision2D& c, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnCollisionEnter2D(c);
        else if (phase == 1)
            comp->OnCollisionStay2D(c);
        else
            comp->OnCollisionExit2D(c);
    });
}

void World::RaiseTrigger(Node* node, Collider* other, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnTriggerEnter(other);
        else if (phase == 1)
            comp->OnTriggerStay(other);
        else
            comp->OnTriggerExit(other);
    });
}

void World::RaiseTrigger2D(Node* node, Collider2D* other, int phase) {
    ForEachComponent(node, [&](Component* comp) {
        if (phase == 0)
            comp->OnTriggerEnter2D(other);
        else if (phase == 1)
            comp->OnTriggerStay2D(other);
        else
            comp->OnTriggerExit2D(other);
    });
}

void World::RaiseParticleCollision(Node* node, Node* other) {
    ForEachComponent(node, [&](Component* comp) { comp->OnParticleCollision(other); });
}

void World::RaiseParticleTrigger(Node* node) {
    ForEachComponent(node, [&](Component* comp) { comp->OnParticleTrigger(); });
}

void World::RaiseVisibility(Node* node, bool visible) {
    ForEachComponent(node, [&](Component* comp) {
        if (visible)
            comp->OnBecameVisible();
        else
            comp->OnBecameInvisible();
    });
}

void World::RaiseWillRenderObject(Node* node) {
    ForEachComponent(node, [&](Component* comp) { comp->OnWillRenderObject(); });
}

void World::RaiseCameraDraw(Node* cameraNode, Texture* source, Texture* destination) {
    ForEachComponent(cameraNode, [&](Component* c) { c->OnPreCull(); });
    ForEachComponent(cameraNode, [&](Component* c) { c->OnPreRender(); });
    ForEachComponent(cameraNode, [&](Component* c) { c->OnPostRender(); });
    ForEachComponent(cameraNode, [&](Component* c) { c->OnRenderImage(source, destination); });
    ForEachRoot([&](Node* root) {
        ForEachComponent(root, [&](Component* c) { c->OnRenderObject(); });
        return false;
    });
}

}  // namespace engine
