/*
 * Turns a type's runtime name into readable text where the GNU demangler exists, and otherwise or
 * on failure keeps the raw name.
 */
#include "net/Callback.h"

#include <cstdlib>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace net {

std::string DemangledTypeName(const std::type_info& type) {
    std::string name = type.name();
#if defined(__GNUG__)
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status == 0 && d) name = d;
    std::free(d);
#endif
    return name;
}

}  // namespace net
