#pragma once
// Readable names of C++ types for logs and for nodes named after a class.
#include <string>

namespace engine {

// "engine::Node" for the mangled name of engine::Node.
std::string DemangledName(const char* mangled);
// The name without namespaces: "ResourcesManager" for "Custom::ResourcesManager"
// (template arguments are kept).
std::string BareName(const std::string& qualified);

}  // namespace engine
