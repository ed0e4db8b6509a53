#include "script/LuaSandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "script/LuaState.h"

namespace brio::lua {

namespace fs = std::filesystem;

namespace {

// ---- paths (no C++ object lives across a Lua error in these frames) ----

// Links followed while resolving one path before it counts as a loop (as the kernel's 40).
constexpr int kMaxLinks = 40;

// `path` made absolute with each link resolved in place, the last component's
// too when followLast; a link whose target is missing stands for its target.
// From the first missing component on, the rest is taken as written (the
// system resolves nothing below a missing folder). None for a loop of links or
// a link that cannot be read.
std::optional<std::string> Resolved(std::string_view path, bool followLast) {
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(path), ec);
    if (ec) return std::nullopt;
    // Components still to walk, the next one last. A trailing "/" resolves the
    // component before it as a folder: it is followed.
    std::vector<std::string> todo;
    auto push = [&todo](std::string_view p) {
        std::vector<std::string> parts;
        size_t at = 0;
        while (at <= p.size()) {
            const size_t end = std::min(p.find('/', at), p.size());
            parts.emplace_back(p.substr(at, end - at));
            at = end + 1;
        }
        if (!parts.empty() && parts.back().empty()) parts.back() = ".";
        todo.insert(todo.end(), parts.rbegin(), parts.rend());
    };
    push(abs.string());
    std::string done = "/";
    auto join = [](const std::string& dir, const std::string& name) {
        return dir == "/" ? "/" + name : dir + "/" + name;
    };
    bool missing = false;
    int links = 0;
    while (!todo.empty()) {
        std::string name = std::move(todo.back());
        todo.pop_back();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // `done` holds no links: its parent is the lexical one.
            done = fs::path(done).parent_path().string();
            continue;
        }
        std::string next = join(done, name);
        const bool last = todo.empty();
        struct stat st {};
        if (missing || ::lstat(next.c_str(), &st) != 0) {
            if (!missing && errno != ENOENT && errno != ENOTDIR) return std::nullopt;
            missing = true;
            done = std::move(next);
            continue;
        }
        if (!S_ISLNK(st.st_mode) || (last && !followLast)) {
            done = std::move(next);
            continue;
        }
        if (++links > kMaxLinks) return std::nullopt;
        std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
        const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<size_t>(n));
        if (target.front() == '/') done = "/";
        push(target);
    }
    return done;
}

bool Below(const std::string& path, const std::string& root) {
    if (root.empty() || path.size() < root.size() || path.compare(0, root.size(), root) != 0)
        return false;
    return path.size() == root.size() || root.back() == '/' || path[root.size()] == '/';
}

// 1 inside; 0 outside (a message pushed). Never raises. The last component is
// resolved unless the call acts on the name itself (a link is removed or
// renamed, not what it points at).
int CheckPath(lua_State* L, int idx, bool followLast = true) noexcept {
    size_t len = 0;
    const char* p = lua_tolstring(L, idx, &len);
    if (!p) return 1;  // not a name: the original function reports it
    bool inside = false;
    try {
        inside =
            IsInsideRoots(std::string_view(p, len), LuaState::From(L)->FileRoots(), followLast);
    } catch (...) {
    }
    if (inside) return 1;
    lua_pushfstring(L, "%s: outside the package, cache and data folders", p);
    return 0;
}

// Calls the original function (upvalue 1) with the arguments as given.
int CallOriginal(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// nil, the message on top and EACCES, as Lua's own functions report failures.
int Refused(lua_State* L) {
    luaL_pushfail(L);
    lua_insert(L, -2);
    lua_pushinteger(L, EACCES);
    return 3;
}

// io.open: the file itself.
int GuardOpen(lua_State* L) {
    if (!CheckPath(L, 1)) return Refused(L);
    return CallOriginal(L);
}

// os.remove: the name (a link goes, not what it points at).
int GuardRemove(lua_State* L) {
    if (!CheckPath(L, 1, false)) return Refused(L);
    return CallOriginal(L);
}

// os.rename: both names, as rename(2) takes them (links are moved or replaced themselves).
int GuardRename(lua_State* L) {
    if (!CheckPath(L, 1, false) || !CheckPath(L, 2, false)) return Refused(L);
    return CallOriginal(L);
}

// io.lines, io.input, io.output with a file name: these raise on failure.
int GuardRaising(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING && !CheckPath(L, 1)) return lua_error(L);
    return CallOriginal(L);
}

void Wrap(lua_State* L, const char* field, lua_CFunction guard) {
    lua_getfield(L, -1, field);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcclosure(L, guard, 1);
    lua_setfield(L, -2, field);
}

void Drop(lua_State* L, const char* field) {
    lua_pushnil(L);
    lua_setfield(L, -2, field);
}

// os.exit: ends the host after its quit events (LuaState::RequestExit).
int Exit(lua_State* L) {
    LuaState::From(L)->RequestExit(ExitStatusArg(L, 1));
    lua_pushliteral(L, "os.exit");
    return lua_error(L);
}

// ---- coroutines: the state knows which threads run, so it can stop them ----

lua_State* CheckCo(lua_State* L, int idx) {
    lua_State* co = lua_tothread(L, idx);
    luaL_argexpected(L, co, idx, "coroutine");
    return co;
}

// As Lua's own: the results, or -1 with the error on top of L.
int AuxResume(lua_State* L, lua_State* co, int narg) {
    if (!lua_checkstack(co, narg)) {
        lua_pushliteral(L, "too many arguments to resume");
        return -1;
    }
    lua_xmove(L, co, narg);
    int nres = 0;
    const int status = LuaState::From(L)->Resume(co, L, narg, &nres, true);
    if (status == LUA_OK || status == LUA_YIELD) {
        if (!lua_checkstack(L, nres + 1)) {
            lua_pop(co, nres);
            lua_pushliteral(L, "too many results to resume");
            return -1;
        }
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);
    return -1;
}

int CoResume(lua_State* L) {
    lua_State* co = CheckCo(L, 1);
    const int r = AuxResume(L, co, lua_gettop(L) - 1);
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;
}

int AuxWrap(lua_State* L) {
    lua_State* co = lua_tothread(L, lua_upvalueindex(1));
    const int r = AuxResume(L, co, lua_gettop(L));
    if (r >= 0) return r;
    int status = lua_status(co);
    if (status != LUA_OK && status != LUA_YIELD) {
        status = lua_resetthread(co);  // closes its to-be-closed variables
        lua_xmove(co, L, 1);
    }
    if (status != LUA_ERRMEM && lua_type(L, -1) == LUA_TSTRING) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int CoWrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushcclosure(L, AuxWrap, 1);
    return 1;
}

}  // namespace

int ExitStatusArg(lua_State* L, int idx) {
    if (lua_isboolean(L, idx)) return lua_toboolean(L, idx) ? 0 : 1;
    if (lua_isnoneornil(L, idx)) return 0;
    return static_cast<int>(luaL_checkinteger(L, idx));
}

bool IsInsideRoots(std::string_view path, const std::vector<std::string>& roots, bool followLast) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    const auto full = Resolved(path, followLast);
    if (!full) return false;
    for (const auto& root : roots) {
        if (root.empty()) continue;
        if (auto r = Resolved(root, true); r && Below(*full, *r)) return true;
    }
    return false;
}

void InstallSandbox(LuaState& state, bool fullDebugLibrary) {
    lua_State* L = state.L();

    lua_getglobal(L, "io");
    Drop(L, "popen");
    Wrap(L, "open", GuardOpen);
    Wrap(L, "lines", GuardRaising);
    Wrap(L, "input", GuardRaising);
    Wrap(L, "output", GuardRaising);
    lua_pop(L, 1);

    lua_getglobal(L, "os");
    Drop(L, "execute");
    Drop(L, "tmpname");
    Wrap(L, "remove", GuardRemove);
    Wrap(L, "rename", GuardRename);
    lua_pushcfunction(L, Exit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);

    lua_getglobal(L, "coroutine");
    lua_pushcfunction(L, CoResume);
    lua_setfield(L, -2, "resume");
    lua_pushcfunction(L, CoWrap);
    lua_setfield(L, -2, "wrap");
    lua_pop(L, 1);

    if (!fullDebugLibrary) {
        lua_getglobal(L, "debug");
        lua_createtable(L, 0, 2);
        for (const char* keep : {"traceback", "getinfo"}) {
            lua_getfield(L, -2, keep);
            lua_setfield(L, -2, keep);
        }
        lua_setglobal(L, "debug");
        lua_pop(L, 1);
        // require("debug") gives the same table.
        luaL_getsubtable(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
        lua_getglobal(L, "debug");
        lua_setfield(L, -2, "debug");
        lua_pop(L, 1);
    }
}

}  // namespace brio::lua
