#include "script/LuaStackGuard.h"

#include <cstdlib>

#include "engine/Debug.h"

namespace brio::lua {

void LuaStackGuard::Violation(const char* where, int expected, int actual) {
    engine::Debug::LogErrorFormat("Lua stack unbalanced in {0}: expected {1} values, found {2}",
                                  where, expected, actual);
    std::abort();
}

}  // namespace brio::lua
