// Lua exposure of the node pool and the TemplateInfo marker. A take from a
// pool that does not exist, or of a template that cannot be made, is a Lua error.
#include <map>
#include <vector>

#include "resources/NodePool.h"
#include "resources/TemplateInfo.h"
#include "script/BindSupport.h"

namespace brio::lua {

using Custom::NodePool;
using Custom::TemplateInfo;

void BindNodePool() {
    using S = const std::string&;
    Binder<NodePool> b;
    b.Name("NodePool", "Custom");
    BindSingleton(b);
    b.Method("Init", &NodePool::Init)
        .MethodOf("New", [](NodePool& p, S name) { return p.New(name); })
        .Method("New", &NodePool::New)
        .Method("Recycle", &NodePool::Recycle)
        .Method("Release", &NodePool::Release)
        .Field("m_maxSize", &NodePool::m_maxSize)
        .Field("m_freeObjectCount", &NodePool::m_freeObjectCount)
        .Property("m_objectDict", [](const NodePool& p) {
            std::map<std::string, std::vector<engine::Node*>> out;
            for (auto& [name, queue] : p.m_objectDict) {
                auto& list = out[name];
                for (auto& n : queue)
                    if (n) list.push_back(n.Get());
            }
            return out;
        });

    Binder<TemplateInfo> t;
    t.Name("TemplateInfo", "Custom").Base<engine::Component>();
    t.Field("lifetime", &TemplateInfo::lifetime)
        .Field("m_name", &TemplateInfo::m_name)
        .Method("Init", &TemplateInfo::Init);
}

}  // namespace brio::lua
