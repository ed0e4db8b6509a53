// Loading script files through the state's loader: the chunk (byte code only
// where the source allows it and its header holds), require, dofile, loadfile
// and a text-only load, and the record of what ran (for reloading).
#include <cstring>
#include <optional>
#include <string>

#include "script/LuaByteCode.h"
#include "script/LuaStateInternal.h"

namespace brio::lua {

using namespace detail;

namespace {

// ---- library functions (plain C frames: no C++ object lives across a raise) ----

// Loads the file through the loader onto L (the calling thread, a coroutine's
// too) and notes it as a plain script. The status, with the chunk or the
// message pushed; -1 when nothing could be pushed (memory). No C++ object
// outlives the call, so callers raise from a plain frame.
int LoadThroughLoader(lua_State* L, const char* name, const char* mode, bool note) noexcept {
    const int top = lua_gettop(L);
    try {
        LoadedScript loaded;
        LuaState* s = LuaState::From(L);
        const int status = s->LoadFromLoader(L, name, mode, note ? &loaded : nullptr);
        if (status == LUA_OK && note) s->NoteScript(std::move(loaded));
        return status;
    } catch (...) {
        // Out of memory in C++: a chunk already loaded still runs, unnoted.
        return lua_gettop(L) > top ? LUA_OK : -1;
    }
}

int DoFileFn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    const int status = LoadThroughLoader(L, name, nullptr, true);
    if (status < 0) return luaL_error(L, "not enough memory");
    if (status != LUA_OK) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

int LoadFileFn(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, nullptr);
    int env = lua_isnone(L, 3) ? 0 : 3;
    const int status = LoadThroughLoader(L, name, mode, false);
    if (status < 0) return luaL_error(L, "not enough memory");
    if (status == LUA_OK) {
        if (env) {
            lua_pushvalue(L, env);
            if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
        }
        return 1;
    }
    luaL_pushfail(L);
    lua_insert(L, -2);
    return 2;
}

// load() with the mode forced to text: byte code never comes from strings.
int TextOnlyLoad(lua_State* L) {
    int n = lua_gettop(L);
    if (n < 3) lua_settop(L, 3);
    lua_pushliteral(L, "t");
    lua_replace(L, 3);
    int args = n < 3 ? 3 : n;
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

// Loads a script file's chunk; a binary chunk from a source that may not give
// byte code, or one whose byte-code header does not hold (damaged, truncated, or
// without a digest), is refused with a message naming the file. Pushes the chunk
// or the message.
int LoadChunk(lua_State* L, const LuaChunkSource& src, const char* mode) {
    const bool binary = !src.bytes.empty() && src.bytes[0] == LUA_SIGNATURE[0];
    if (binary && !src.allowByteCode) {
        lua_pushfstring(L,
                        "%s: refused: compiled byte code loads only with IsUseLuaBytecode on, "
                        "from the package or the code archive",
                        src.chunkName.c_str() + 1);
        return LUA_ERRSYNTAX;
    }
    const char* allowed = "t";
    if (src.allowByteCode)
        allowed = mode ? mode : "bt";
    else if (mode && !std::strchr(mode, 't'))
        allowed = "";
    std::string_view bytes = src.bytes;
    if (binary && std::strchr(allowed, 'b')) {
        // Lua has no byte-code verifier: only a chunk whose header holds reaches it.
        std::string why;
        const auto chunk = LuaByteCode::Open(bytes, why);
        if (!chunk) {
            lua_pushfstring(L, "%s: refused: %s",
                            src.origin.empty() ? src.chunkName.c_str() + 1 : src.origin.c_str(),
                            why.c_str());
            return LUA_ERRSYNTAX;
        }
        bytes = *chunk;
    }
    return luaL_loadbufferx(L, bytes.data(), bytes.size(), src.chunkName.c_str(), allowed);
}

// 2: loader and file name pushed; 1: "not found" message pushed; -1: error message pushed.
int SearchModule(lua_State* L, const char* module) noexcept {
    try {
        std::string file(module);
        for (auto& c : file)
            if (c == '.') c = '/';
        LuaState* state = LuaState::From(L);
        auto src = state->Loader().Fetch(file);
        if (!src) {
            lua_pushfstring(L, "no file '%s' from the script loader",
                            LuaFileLoader::DisplayName(file).c_str());
            return 1;
        }
        int st = LoadChunk(L, *src, nullptr);
        if (st != LUA_OK) {
            lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", module,
                            src->chunkName.c_str() + 1, lua_tostring(L, -1));
            lua_remove(L, -2);
            return -1;
        }
        state->NoteModule(module, LoadedScript{std::move(file), src->chunkName,
                                               LoadedScript::Digest(src->bytes)});
        lua_pushstring(L, src->chunkName.c_str() + 1);
        return 2;
    } catch (const std::exception& e) {
        lua_pushfstring(L, "error loading module '%s': %s", module, e.what());
        return -1;
    }
}

int Searcher(lua_State* L) {
    const char* module = luaL_checkstring(L, 1);
    int r = SearchModule(L, module);
    if (r < 0) return lua_error(L);
    return r;
}
}  // namespace

void LuaState::InstallLoaderFunctions() {
    lua_State* L = m_L;
    lua_pushcfunction(L, DoFileFn);
    lua_setglobal(L, "dofile");
    lua_pushcfunction(L, LoadFileFn);
    lua_setglobal(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, TextOnlyLoad, 1);
    lua_setglobal(L, "load");

    lua_getglobal(L, "package");
    // require: the preload table, then the loader; no native modules.
    lua_getfield(L, -1, "searchers");
    lua_createtable(L, 2, 0);
    lua_rawgeti(L, -2, 1);
    lua_rawseti(L, -2, 1);
    lua_pushcfunction(L, Searcher);
    lua_rawseti(L, -2, 2);
    lua_setfield(L, -3, "searchers");
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setfield(L, -2, "loadlib");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "cpath");
    lua_pushliteral(L, "");
    lua_setfield(L, -2, "path");
    lua_pop(L, 1);
}

// ---- loading and running ----

int LuaState::LoadFromLoader(const std::string& fileName, const char* mode, bool* missing) {
    return LoadFromLoader(m_L, fileName, mode, nullptr, missing);
}

int LuaState::LoadFromLoader(lua_State* L, const std::string& fileName, const char* mode,
                             LoadedScript* loaded, bool* missing) {
    std::optional<LuaChunkSource> src;
    try {
        src = m_Loader->Fetch(fileName);
    } catch (const std::exception& e) {
        lua_pushfstring(L, "cannot open %s: %s", fileName.c_str(), e.what());
        return LUA_ERRFILE;
    }
    if (!src) {
        if (missing) *missing = true;
        lua_pushfstring(L, "cannot open %s", fileName.c_str());
        return LUA_ERRFILE;
    }
    if (loaded) *loaded = LoadedScript{fileName, src->chunkName, LoadedScript::Digest(src->bytes)};
    return LoadChunk(L, *src, mode);
}

int LuaState::LoadSource(lua_State* L, const LuaChunkSource& src, const char* mode) {
    return LoadChunk(L, src, mode);
}

uint64_t LoadedScript::Digest(std::string_view bytes) {
    // FNV-1a: a change of the file's bytes, not a secret.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

void LuaState::NoteModule(std::string_view name, LoadedScript loaded) {
    auto it = m_Modules.find(name);
    if (it == m_Modules.end())
        m_Modules.emplace(std::string(name), std::move(loaded));
    else
        it->second = std::move(loaded);
}

void LuaState::NoteScript(LoadedScript loaded) {
    std::string key = loaded.chunkName;
    m_Scripts.insert_or_assign(std::move(key), std::move(loaded));
}

void LuaState::LoadFile(const std::string& fileName) {
    bool missing = false;
    if (LoadFromLoader(fileName, nullptr, &missing) != LUA_OK) {
        std::string msg = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
        if (missing) throw LuaFileMissing(msg);
        throw LuaError(msg);
    }
}

void LuaState::LoadString(std::string_view text, const std::string& chunkName) {
    if (luaL_loadbufferx(m_L, text.data(), text.size(), chunkName.c_str(), "t") != LUA_OK) {
        std::string msg = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
        throw LuaError(msg);
    }
}

void LuaState::DoFile(const std::string& fileName) {
    LoadedScript loaded;
    bool missing = false;
    if (LoadFromLoader(m_L, fileName, nullptr, &loaded, &missing) != LUA_OK) {
        std::string msg = ErrorText(m_L, -1);
        lua_pop(m_L, 1);
        if (missing) throw LuaFileMissing(msg);
        throw LuaError(msg);
    }
    NoteScript(std::move(loaded));
    Call(0, 0);
}

void LuaState::DoString(std::string_view text, const std::string& chunkName) {
    LoadString(text, chunkName);
    Call(0, 0);
}
}  // namespace brio::lua
