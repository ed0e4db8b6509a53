#pragma once
// A loaded scene: its root nodes, name, path and build index.
#include <memory>
#include <string>
#include <vector>

#include "engine/Node.h"

namespace engine {

struct Scene {
    int handle = 0;
    std::string name;
    std::string path;
    int buildIndex = -1;
    bool isLoaded = false;
    std::vector<std::unique_ptr<Node>> roots;

    size_t rootCount() const { return roots.size(); }
    std::vector<Node*> GetRootNodes() const;
    void AddRoot(std::unique_ptr<Node> node);
};

// A value handle to a scene, as events and scripts see it (stays valid as a
// value after the scene is gone; `IsValid` tells).
struct SceneHandle {
    int handle = 0;
    std::string name;
    std::string path;
    int buildIndex = -1;
    bool IsValid() const { return handle != 0; }
    friend bool operator==(const SceneHandle& a, const SceneHandle& b) {
        return a.handle == b.handle;
    }
};

enum class LoadSceneMode { Single = 0, Additive = 1 };

}  // namespace engine
