#include "engine/TypeName.h"

#include <cstdlib>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace engine {

std::string DemangledName(const char* mangled) {
#if defined(__GNUG__)
    int status = 0;
    char* d = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status == 0 && d) {
        std::string out(d);
        std::free(d);
        return out;
    }
#endif
    return mangled;
}

std::string BareName(const std::string& qualified) {
    auto lt = qualified.find('<');
    auto pos = qualified.rfind("::", lt);
    return pos == std::string::npos ? qualified : qualified.substr(pos + 2);
}

}  // namespace engine
