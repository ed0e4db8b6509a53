#include "engine/Object.h"

#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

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
    std::string name = typeid(*this).name();
#if defined(__GNUG__)
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status == 0 && d) {
        name = d;
        std::free(d);
    }
#endif
    auto pos = name.rfind("::");
    return pos == std::string::npos ? name : name.substr(pos + 2);
}

}  // namespace engine
