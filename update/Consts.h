#pragma once
// Client version texts per platform, for the scripts to read and replace.
#include <string>

#include "engine/TypeRegistry.h"

namespace Custom {

class Consts {
public:
    Consts() = delete;
    static inline std::string IOSVersion = "1.0";
    static inline std::string AndroidVersion = "1.0";
    static inline std::string PCVersion = "1.0";

    static void Reflect(engine::TypeBuilder<Consts>& t);
};

}  // namespace Custom
