#pragma once
// Ready-made instances of templates by template name: scripts take one (New)
// and give it back (Recycle) instead of instantiating and destroying each
// time. Instances come from the resource facade (GetInstanceSync) and carry a
// TemplateInfo naming their pool. The pool neither activates, hides nor moves
// them. A pool keeps at most its Init size + 1 free instances. Main thread only.
#include <cstdint>
#include <deque>
#include <map>
#include <stdexcept>
#include <string>

#include "engine/Node.h"
#include "engine/TypeRegistry.h"
#include "shell/Singleton.h"

namespace Custom {

class NodePoolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NodePool : public Singleton<NodePool> {
public:
    std::map<std::string, std::deque<engine::Ref<engine::Node>>> m_objectDict;
    std::map<std::string, int32_t> m_maxSize;
    std::map<std::string, int32_t> m_freeObjectCount;

    // Creates the pool of `name` with `size` instances, unless it exists.
    // Throws NodePoolError when the template cannot be instantiated.
    void Init(const std::string& name, int32_t size);
    // An instance: the oldest free one, or a new one when none is free.
    // Throws NodePoolError for a name without a pool or a template that fails.
    engine::Node* New(const std::string& name, float lifetime = 0);
    void Recycle(const std::string& name, engine::Node* go);
    // Destroys the pool's free instances and forgets it; taken ones stay.
    void Release(const std::string& name);

    static void Reflect(engine::TypeBuilder<NodePool>& t);

private:
    engine::Node* Make(const std::string& name, float lifetime);
};

}  // namespace Custom
