#pragma once
// A pool of copies of one template node. The first m_used_count copies of
// m_trans_list are in use (active), the rest are free (inactive); Get hands
// out the first free copy, or makes a new one when there is none. Copies are
// made next to the template (under its parent). Main thread only.
#include <cstdint>
#include <vector>

#include "engine/Node.h"
#include "engine/Object.h"
#include "engine/TypeRegistry.h"

namespace Custom {

class ObjectPool {
public:
    // Deactivates the template; the pool starts empty.
    explicit ObjectPool(engine::Node* trans_template);

    int32_t m_used_count = 0;
    // Every copy made, in use first.
    std::vector<engine::Ref<engine::Node>> m_trans_list;
    engine::Ref<engine::Node> m_template;

    // An active copy: the first free one, else a new copy of the template.
    // Null (with an error) once the template has been destroyed. Copies that
    // were destroyed from outside are dropped from the pool.
    engine::Node* Get();
    // Deactivates the in-use copy at `idx` and moves it to the end of the
    // list. A position that is not in use is refused with a warning.
    void Recycle(int32_t idx);
    // The same for the given copy; a node the pool does not hold in use is
    // refused with a warning.
    void Recycle(engine::Node* trans_to_recycle);
    // Deactivates every copy; none is in use.
    void RecycleAll();
    // Destroys every copy and empties the pool.
    void Clear();

    static void Reflect(engine::TypeBuilder<ObjectPool>& t);

private:
    void DropDead();
};

}  // namespace Custom
