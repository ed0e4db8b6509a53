/*
 * Lists a scene's roots as non-owning pointers and takes ownership of new roots, detaching them
 * from any parent first.
 */
#include "engine/Scene.h"

namespace engine {

std::vector<Node*> Scene::GetRootNodes() const {
    std::vector<Node*> out;
    out.reserve(roots.size());
    for (auto& r : roots) out.push_back(r.get());
    return out;
}

void Scene::AddRoot(std::unique_ptr<Node> node) {
    node->m_Parent = nullptr;
    node->SetSceneRecursive(this);
    roots.push_back(std::move(node));
}

}  // namespace engine
