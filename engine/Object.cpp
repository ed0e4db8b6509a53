#include "engine/Object.h"

#include "engine/TypeName.h"

#include <typeinfo>

namespace engine {

namespace {
int32_t NextInstanceId() {
    static int32_t next = 0;
    // Negative ids for runtime objects, as the engine hands them out.
    return --next;
}
}  // namespace

Object::Object() : Object(std::string()) {}

Object::Object(std::string name)
    : m_Life(std::make_shared<ObjectLife>()),
      m_InstanceID(NextInstanceId()),
      m_Name(std::move(name)) {
    m_Life->object = this;
}

Object::~Object() {
    m_Life->object = nullptr;
}

std::string Object::TypeName() const {
    return BareName(DemangledName(typeid(*this).name()));
}

}  // namespace engine
