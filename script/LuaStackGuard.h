#pragma once
// Checks, in debug builds, that a binding function leaves the Lua stack as it
// promised: `delta` values more than on entry. A violation is a programming
// error: it is logged and the process stops, so tests catch it at once. The
// check is skipped while a C++ exception unwinds.
#include <exception>
#include <type_traits>

#include "script/LuaApi.h"

namespace brio::lua {

class LuaStackGuard {
public:
#ifndef NDEBUG
    LuaStackGuard(lua_State* L, int delta, const char* where)
        : m_L(L),
          m_Top(lua_gettop(L)),
          m_Delta(delta),
          m_Where(where),
          m_Exceptions(std::uncaught_exceptions()) {}
    ~LuaStackGuard() {
        if (std::uncaught_exceptions() != m_Exceptions) return;
        if (lua_gettop(m_L) != m_Top + m_Delta)
            Violation(m_Where, m_Top + m_Delta, lua_gettop(m_L));
    }
    // The function decided to leave a different number of values.
    void Expect(int delta) {
        m_Delta = delta;
    }
#else
    LuaStackGuard(lua_State*, int, const char*) {}
    void Expect(int) {}
#endif
    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

    [[noreturn]] static void Violation(const char* where, int expected, int actual);

private:
#ifndef NDEBUG
    lua_State* m_L;
    int m_Top;
    int m_Delta;
    const char* m_Where;
    int m_Exceptions;
#endif
};

// The same check for functions that may raise a Lua error: the longjmp must
// not pass over a destructor, so this has none and the function calls Done()
// before each return.
class LuaStackCheck {
public:
#ifndef NDEBUG
    LuaStackCheck(lua_State* L, int delta, const char* where)
        : m_L(L), m_Top(lua_gettop(L)), m_Delta(delta), m_Where(where) {}
    void Done() const {
        if (lua_gettop(m_L) != m_Top + m_Delta)
            LuaStackGuard::Violation(m_Where, m_Top + m_Delta, lua_gettop(m_L));
    }

private:
    lua_State* m_L;
    int m_Top;
    int m_Delta;
    const char* m_Where;
#else
    LuaStackCheck(lua_State*, int, const char*) {}
    void Done() const {}
#endif
};
static_assert(std::is_trivially_destructible_v<LuaStackCheck>);

}  // namespace brio::lua
