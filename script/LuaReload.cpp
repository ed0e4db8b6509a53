#include "script/LuaReload.h"

#include <cstring>
#include <optional>

#include "engine/Debug.h"
#include "engine/Format.h"
#include "script/LuaFileLoader.h"

namespace brio::lua {

namespace {

// ---- the working state of one reload ----
//
// Everything below runs as C functions inside protected calls and keeps its
// bookkeeping in Lua tables: a memory error unwinds through no C++ object.
// The tables live in one workspace table (slots below) that the phases pass
// on; the counts live in the Ctx, which the driver owns.

enum Slot {
    kVisited = 1,  // every object the walk reached before the new chunk ran (set)
    kOldFns,       // functions of the file that existed then (set)
    kPlaces,       // references to those functions: kPlaceWidth values each
    kWork,         // the walk's worklist
    kTMap,         // new table -> the old table it was merged into
    kFMap,         // old function -> its new version
    kFInv,         // new function -> the (first) old function it replaces
    kNewSeen,      // tables and functions the new chunk made, as found (set)
    kNewFns,       // functions of the new chunk (array)
    kUpFn,         // upvalue name -> an old function holding it
    kUpIdx,        // upvalue name -> its index there
    kPending,      // field writes of the merge: table, key, value
    kMetaPending,  // metatables to set: table, metatable
    kPairs,        // new functions in the order they were paired (array)
    kCaptured,     // the new chunk's globals
    kSlots = kCaptured
};

enum PlaceKind : lua_Integer { kField = 1, kKey, kUpvalue, kUserValue, kLocal, kSlot };
constexpr lua_Integer kPlaceWidth = 5;  // kind, container, key, extra, old function
constexpr int kMaxDepth = 200;

struct Ctx {
    lua_State* L = nullptr;
    const char* source = nullptr;  // the file's chunk name: "@Demo/Game.lua"
    const char* name = nullptr;    // the module's name (null: a plain script)
    const char* file = nullptr;    // what the chunk gets as its second argument
    bool keepData = true;
    bool failed = false;  // the new chunk did not run through
    lua_Integer nplaces = 0, nwork = 0, nnew = 0, npending = 0, nmeta = 0, npairs = 0;
    int functions = 0, references = 0;
    int slot[kSlots + 1] = {};  // stack index of each workspace table in the running phase
};

int T(const Ctx& c, Slot s) {
    return c.slot[s];
}

// Pushes the workspace's tables (the table at `ws`) and notes where they are.
void LoadWorkspace(Ctx& c, int ws) {
    lua_State* L = c.L;
    luaL_checkstack(L, kSlots + 8, "reload");
    for (int i = 1; i <= kSlots; ++i) {
        lua_rawgeti(L, ws, i);
        c.slot[i] = lua_gettop(L);
    }
}

bool Has(lua_State* L, int set, int idx) {
    lua_pushvalue(L, idx);
    const bool has = lua_rawget(L, set) != LUA_TNIL;
    lua_pop(L, 1);
    return has;
}

void Put(lua_State* L, int map, int key, int value) {
    lua_pushvalue(L, key);
    lua_pushvalue(L, value);
    lua_rawset(L, map);
}

void Add(lua_State* L, int set, int idx) {
    lua_pushvalue(L, idx);
    lua_pushboolean(L, 1);
    lua_rawset(L, set);
}

// Pushes map[key]; true unless that is nil (which stays pushed too).
bool Get(lua_State* L, int map, int key) {
    lua_pushvalue(L, key);
    return lua_rawget(L, map) != LUA_TNIL;
}

void Append(lua_State* L, int array, lua_Integer& n, int idx) {
    lua_pushvalue(L, idx);
    lua_rawseti(L, array, ++n);
}

bool IsLuaFunction(lua_State* L, int idx) {
    return lua_type(L, idx) == LUA_TFUNCTION && !lua_iscfunction(L, idx);
}

// A Lua function defined in the file being reloaded (either version).
bool IsFileFunction(const Ctx& c, int idx) {
    lua_State* L = c.L;
    if (!IsLuaFunction(L, idx)) return false;
    lua_Debug ar;
    lua_pushvalue(L, idx);
    lua_getinfo(L, ">S", &ar);
    return ar.source && std::strcmp(ar.source, c.source) == 0;
}

bool IsOldFunction(const Ctx& c, int idx) {
    return IsLuaFunction(c.L, idx) && Has(c.L, T(c, kOldFns), idx);
}

// A function the new chunk made.
bool IsNewFunction(const Ctx& c, int idx) {
    return IsLuaFunction(c.L, idx) && Has(c.L, T(c, kNewSeen), idx);
}

bool IsName(const char* n) {
    return n && *n && *n != '(';
}

// ---- the walk: every reference to a function of the file ----

void Enqueue(Ctx& c, int idx) {
    lua_State* L = c.L;
    const int t = lua_type(L, idx);
    if (t != LUA_TTABLE && t != LUA_TFUNCTION && t != LUA_TUSERDATA && t != LUA_TTHREAD) return;
    if (Has(L, T(c, kVisited), idx)) return;
    Add(L, T(c, kVisited), idx);
    Append(L, T(c, kWork), c.nwork, idx);
}

void AddPlace(Ctx& c, PlaceKind kind, int container, int keyIdx, lua_Integer key, lua_Integer extra,
              int old) {
    lua_State* L = c.L;
    const int places = T(c, kPlaces);
    const lua_Integer base = c.nplaces * kPlaceWidth;
    lua_pushinteger(L, kind);
    lua_rawseti(L, places, base + 1);
    lua_pushvalue(L, container);
    lua_rawseti(L, places, base + 2);
    if (keyIdx)
        lua_pushvalue(L, keyIdx);
    else
        lua_pushinteger(L, key);
    lua_rawseti(L, places, base + 3);
    lua_pushinteger(L, extra);
    lua_rawseti(L, places, base + 4);
    lua_pushvalue(L, old);
    lua_rawseti(L, places, base + 5);
    ++c.nplaces;
}

void VisitTable(Ctx& c, int o) {
    lua_State* L = c.L;
    if (lua_getmetatable(L, o)) {
        Enqueue(c, lua_gettop(L));
        lua_pop(L, 1);
    }
    lua_pushnil(L);
    while (lua_next(L, o)) {
        const int k = lua_gettop(L) - 1, v = k + 1;
        if (IsFileFunction(c, v)) AddPlace(c, kField, o, k, 0, 0, v);
        Enqueue(c, v);
        if (IsFileFunction(c, k)) AddPlace(c, kKey, o, k, 0, 0, k);
        Enqueue(c, k);
        lua_pop(L, 1);
    }
}

void VisitFunction(Ctx& c, int o) {
    lua_State* L = c.L;
    if (IsFileFunction(c, o)) Add(L, T(c, kOldFns), o);
    for (int i = 1;; ++i) {
        if (!lua_getupvalue(L, o, i)) break;
        const int v = lua_gettop(L);
        if (IsFileFunction(c, v)) AddPlace(c, kUpvalue, o, 0, i, 0, v);
        Enqueue(c, v);
        lua_pop(L, 1);
    }
}

void VisitUserdata(Ctx& c, int o) {
    lua_State* L = c.L;
    if (lua_getmetatable(L, o)) {
        Enqueue(c, lua_gettop(L));
        lua_pop(L, 1);
    }
    for (int n = 1;; ++n) {
        if (lua_getiuservalue(L, o, n) == LUA_TNONE) {
            lua_pop(L, 1);
            break;
        }
        const int v = lua_gettop(L);
        if (IsFileFunction(c, v)) AddPlace(c, kUserValue, o, 0, n, 0, v);
        Enqueue(c, v);
        lua_pop(L, 1);
    }
}

// A coroutine's frames: their functions and locals (named locals of a
// suspended coroutine's Lua frames are places); a coroutine not started yet:
// its function and arguments.
void VisitThread(Ctx& c, int o) {
    lua_State* L = c.L;
    lua_State* co = lua_tothread(L, o);
    if (!co || !lua_checkstack(co, 4)) return;
    lua_Debug ar;
    const int status = lua_status(co);
    if (status == LUA_OK && !lua_getstack(co, 0, &ar)) {
        const int top = lua_gettop(co);
        for (int idx = 1; idx <= top; ++idx) {
            lua_pushvalue(co, idx);
            lua_xmove(co, L, 1);
            const int v = lua_gettop(L);
            if (IsFileFunction(c, v)) AddPlace(c, kSlot, o, 0, idx, 0, v);
            Enqueue(c, v);
            lua_pop(L, 1);
        }
        return;
    }
    if (status != LUA_OK && status != LUA_YIELD) return;  // died with an error
    // Locals of a suspended coroutine are places; those of functions running
    // now (this thread and the ones that resumed it) keep what they hold.
    const bool suspended = status == LUA_YIELD;
    for (int level = 0; lua_getstack(co, level, &ar); ++level) {
        lua_getinfo(co, "Sf", &ar);
        lua_xmove(co, L, 1);
        Enqueue(c, lua_gettop(L));
        lua_pop(L, 1);
        const bool luaFrame = suspended && std::strcmp(ar.what, "C") != 0;
        for (int n = 1;; ++n) {
            const char* name = lua_getlocal(co, &ar, n);
            if (!name) break;
            lua_xmove(co, L, 1);
            const int v = lua_gettop(L);
            if (luaFrame && IsName(name) && IsFileFunction(c, v))
                AddPlace(c, kLocal, o, 0, level, n, v);
            Enqueue(c, v);
            lua_pop(L, 1);
        }
    }
}

void Walk(Ctx& c) {
    lua_State* L = c.L;
    while (c.nwork > 0) {
        luaL_checkstack(L, 16, "reload");
        lua_rawgeti(L, T(c, kWork), c.nwork);
        lua_pushnil(L);
        lua_rawseti(L, T(c, kWork), c.nwork);
        --c.nwork;
        const int o = lua_gettop(L);
        switch (lua_type(L, o)) {
            case LUA_TTABLE:
                VisitTable(c, o);
                break;
            case LUA_TFUNCTION:
                VisitFunction(c, o);
                break;
            case LUA_TUSERDATA:
                VisitUserdata(c, o);
                break;
            case LUA_TTHREAD:
                VisitThread(c, o);
                break;
            default:
                break;
        }
        lua_settop(L, o - 1);
    }
}

// ---- phase 1: before the new chunk runs ----

// Args: ctx, chunk. Sets the chunk's environment to a table of its own that
// falls back to the globals, walks the heap, and returns the workspace, the
// module's current value (nil for a plain script), its name and the file.
int PreparePhase(lua_State* L) {
    Ctx& c = *static_cast<Ctx*>(lua_touserdata(L, 1));
    c.L = L;
    const int chunk = 2;
    lua_createtable(L, kSlots, 0);
    const int ws = lua_gettop(L);
    for (int i = 1; i < kCaptured; ++i) {
        lua_newtable(L);
        lua_rawseti(L, ws, i);
    }
    // The new chunk's globals: reads fall back to the globals.
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_rawseti(L, ws, kCaptured);
    LoadWorkspace(c, ws);
    lua_pushvalue(L, T(c, kCaptured));
    if (!lua_setupvalue(L, chunk, 1)) lua_pop(L, 1);

    // The reload's own values are not part of the program.
    Add(L, T(c, kVisited), ws);
    for (int i = 1; i <= kSlots; ++i) Add(L, T(c, kVisited), T(c, static_cast<Slot>(i)));
    lua_getmetatable(L, T(c, kCaptured));
    Add(L, T(c, kVisited), lua_gettop(L));
    lua_pop(L, 1);
    Add(L, T(c, kVisited), chunk);

    lua_pushvalue(L, LUA_REGISTRYINDEX);
    Enqueue(c, lua_gettop(L));
    lua_pop(L, 1);
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        Enqueue(c, lua_gettop(L));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    Walk(c);

    lua_settop(L, ws);
    if (c.name) {
        lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
        lua_pushstring(L, c.name);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        lua_pushstring(L, c.name);
    } else {
        lua_pushnil(L);
        lua_pushnil(L);
    }
    lua_pushstring(L, c.file);
    return 4;
}

// ---- phase 2: after it ran ----

// Args: ctx, old, result, name. package.loaded keeps the old table (or takes
// a new value of another kind); returns the new value and its __reload.
int AfterPhase(lua_State* L) {
    Ctx& c = *static_cast<Ctx*>(lua_touserdata(L, 1));
    const int old = 2, result = 3, name = 4;
    if (!c.name) {
        lua_pushnil(L);
        lua_pushnil(L);
        return 2;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    const int loaded = lua_gettop(L);
    lua_pushvalue(L, name);
    lua_rawget(L, loaded);
    const int now = lua_gettop(L);
    // The module's new value: what the chunk returned, else what it put into package.loaded.
    if (!c.failed && !lua_isnil(L, result))
        lua_pushvalue(L, result);
    else if (!c.failed && !lua_rawequal(L, now, old))
        lua_pushvalue(L, now);
    else
        lua_pushnil(L);
    const int fresh = lua_gettop(L);
    lua_pushvalue(L, name);
    const bool keepOld = (lua_istable(L, old) && lua_istable(L, fresh)) || lua_isnil(L, fresh);
    lua_pushvalue(L, keepOld ? old : fresh);
    lua_rawset(L, loaded);
    lua_pushnil(L);
    if (lua_istable(L, fresh) && !lua_rawequal(L, fresh, old)) {
        lua_pushliteral(L, "__reload");
        if (lua_rawget(L, fresh) == LUA_TFUNCTION) {
            lua_replace(L, -2);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pushvalue(L, fresh);
    lua_insert(L, -2);
    return 2;
}

// ---- phase 3: the merge ----

void Pair(Ctx& c, int old, int fresh) {
    lua_State* L = c.L;
    if (Has(L, T(c, kFMap), old)) return;
    Put(L, T(c, kFMap), old, fresh);
    if (!Has(L, T(c, kFInv), fresh)) {
        Put(L, T(c, kFInv), fresh, old);
        Append(L, T(c, kPairs), c.npairs, fresh);
    }
    ++c.functions;
}

void Pending(Ctx& c, int table, int key, int value) {
    lua_State* L = c.L;
    const int p = T(c, kPending);
    Append(L, p, c.npending, table);
    Append(L, p, c.npending, key);
    Append(L, p, c.npending, value);
}

// Merges the new table into the old one: functions replaced, tables merged,
// data kept (or, without keepData, replaced); writes are queued, since the
// old table may be one the merge still walks.
void MergeTable(Ctx& c, int old, int fresh, int depth, bool withMeta) {
    lua_State* L = c.L;
    if (lua_rawequal(L, old, fresh) || Has(L, T(c, kTMap), fresh)) return;
    Put(L, T(c, kTMap), fresh, old);
    if (depth > kMaxDepth) return;
    luaL_checkstack(L, 12, "reload");
    const int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, fresh)) {
        const int k = lua_gettop(L) - 1, nv = k + 1;
        lua_pushvalue(L, k);
        lua_rawget(L, old);
        const int ov = lua_gettop(L);
        const int tn = lua_type(L, nv), to = lua_type(L, ov);
        if (tn == LUA_TFUNCTION) {
            if (!lua_rawequal(L, ov, nv)) {
                if (IsOldFunction(c, ov) && IsLuaFunction(L, nv)) Pair(c, ov, nv);
                Pending(c, old, k, nv);
            }
        } else if (tn == LUA_TTABLE && to == LUA_TTABLE) {
            MergeTable(c, ov, nv, depth + 1, true);
        } else if (to == LUA_TNIL || to == LUA_TFUNCTION ||
                   (!c.keepData && !lua_rawequal(L, ov, nv))) {
            Pending(c, old, k, nv);
        }
        lua_settop(L, k);
    }
    if (withMeta && lua_getmetatable(L, fresh)) {
        const int nm = lua_gettop(L);
        if (lua_getmetatable(L, old)) {
            MergeTable(c, lua_gettop(L), nm, depth + 1, true);
        } else {
            const int p = T(c, kMetaPending);
            Append(L, p, c.nmeta, old);
            Append(L, p, c.nmeta, nm);
        }
    }
    lua_settop(L, top);
}

void ApplyPending(Ctx& c) {
    lua_State* L = c.L;
    const int p = T(c, kPending);
    for (lua_Integer i = 1; i + 2 <= c.npending; i += 3) {
        lua_rawgeti(L, p, i);
        lua_rawgeti(L, p, i + 1);
        lua_rawgeti(L, p, i + 2);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    const int m = T(c, kMetaPending);
    for (lua_Integer i = 1; i + 1 <= c.nmeta; i += 2) {
        lua_rawgeti(L, m, i);
        lua_rawgeti(L, m, i + 1);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
}

// Fields of the file's old functions that the new chunk wrote itself (a
// module that fills package.loaded[...] or a global table directly): those
// new functions replace the old ones too.
void PairChangedFields(Ctx& c) {
    lua_State* L = c.L;
    const int places = T(c, kPlaces);
    for (lua_Integer i = 0; i < c.nplaces; ++i) {
        const lua_Integer base = i * kPlaceWidth;
        lua_rawgeti(L, places, base + 1);
        const bool field = lua_tointeger(L, -1) == kField;
        lua_pop(L, 1);
        if (!field) continue;
        lua_rawgeti(L, places, base + 2);
        const int container = lua_gettop(L);
        lua_rawgeti(L, places, base + 5);
        const int old = container + 1;
        lua_rawgeti(L, places, base + 3);
        lua_rawget(L, container);
        const int now = old + 1;
        if (!lua_rawequal(L, now, old) && IsFileFunction(c, now) && !Has(L, T(c, kOldFns), now))
            Pair(c, old, now);
        lua_settop(L, container - 1);
    }
}

// Finds the new chunk's functions: reached from its module value and globals
// through tables it made and through upvalues.
void CollectNew(Ctx& c, int idx, int depth) {
    lua_State* L = c.L;
    const int t = lua_type(L, idx);
    if (t == LUA_TTABLE) {
        if (Has(L, T(c, kVisited), idx) || Has(L, T(c, kNewSeen), idx)) return;
        Add(L, T(c, kNewSeen), idx);
        if (depth > kMaxDepth) return;
        luaL_checkstack(L, 8, "reload");
        const int top = lua_gettop(L);
        if (lua_getmetatable(L, idx)) CollectNew(c, lua_gettop(L), depth + 1);
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            const int k = lua_gettop(L) - 1;
            CollectNew(c, k + 1, depth + 1);
            CollectNew(c, k, depth + 1);
            lua_settop(L, k);
        }
        lua_settop(L, top);
    } else if (t == LUA_TFUNCTION) {
        if (!IsLuaFunction(L, idx) || Has(L, T(c, kNewSeen), idx)) return;
        if (!IsFileFunction(c, idx) || Has(L, T(c, kOldFns), idx)) return;
        Add(L, T(c, kNewSeen), idx);
        Append(L, T(c, kNewFns), c.nnew, idx);
        if (depth > kMaxDepth) return;
        luaL_checkstack(L, 4, "reload");
        for (int i = 1;; ++i) {
            if (!lua_getupvalue(L, idx, i)) break;
            CollectNew(c, lua_gettop(L), depth + 1);
            lua_pop(L, 1);
        }
    }
}

// The index of the upvalue named `name` of the function at `fn`; 0 when it has none.
int UpvalueIndex(lua_State* L, int fn, const char* name) {
    for (int i = 1;; ++i) {
        const char* n = lua_getupvalue(L, fn, i);
        if (!n) return 0;
        lua_pop(L, 1);
        if (std::strcmp(n, name) == 0) return i;
    }
}

// Where the old code kept the upvalue `name` of a new function: pushes the
// old function holding it (the paired one `f` when it has it, else the one
// the name map gives) and returns the upvalue's index; 0 (nothing pushed)
// when no old function has it.
int FindOldUpvalue(Ctx& c, int f, const char* name) {
    lua_State* L = c.L;
    if (f) {
        if (int i = UpvalueIndex(L, f, name)) {
            lua_pushvalue(L, f);
            return i;
        }
    }
    lua_pushstring(L, name);
    const int key = lua_gettop(L);
    lua_pushvalue(L, key);
    if (lua_rawget(L, T(c, kUpIdx)) != LUA_TNUMBER) {
        lua_settop(L, key - 1);
        return 0;
    }
    const int index = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    lua_rawget(L, T(c, kUpFn));  // replaces the key by the function
    return index;
}

// Notes the upvalue names of an old function, for the new functions that
// have no old counterpart of their own (the first one of a name wins).
void AddNames(Ctx& c, int fn) {
    lua_State* L = c.L;
    for (int i = 1;; ++i) {
        const char* n = lua_getupvalue(L, fn, i);
        if (!n) break;
        lua_pop(L, 1);
        if (!IsName(n)) continue;
        lua_pushstring(L, n);
        const int key = lua_gettop(L);
        lua_pushvalue(L, key);
        if (lua_rawget(L, T(c, kUpIdx)) == LUA_TNIL) {
            lua_pushvalue(L, key);
            lua_pushinteger(L, i);
            lua_rawset(L, T(c, kUpIdx));
            lua_pushvalue(L, key);
            lua_pushvalue(L, fn);
            lua_rawset(L, T(c, kUpFn));
        }
        lua_settop(L, key - 1);
    }
}

// Pairs the local helper functions a new function uses (its function
// upvalues) with the old helpers of the same names.
void PairHelpers(Ctx& c, int g) {
    lua_State* L = c.L;
    luaL_checkstack(L, 10, "reload");
    const int top = lua_gettop(L);
    const bool paired = Get(L, T(c, kFInv), g);
    const int f = paired ? lua_gettop(L) : 0;
    if (paired) AddNames(c, f);
    for (int i = 1;; ++i) {
        const char* n = lua_getupvalue(L, g, i);
        if (!n) break;
        const int v = lua_gettop(L);
        if (IsName(n) && IsNewFunction(c, v) && !Has(L, T(c, kFInv), v)) {
            if (int j = FindOldUpvalue(c, f, n)) {
                lua_getupvalue(L, -1, j);
                const int ov = lua_gettop(L);
                if (IsOldFunction(c, ov) && !Has(L, T(c, kFMap), ov)) Pair(c, ov, v);
            }
        }
        lua_settop(L, v - 1);
    }
    lua_settop(L, top);
}

void PairAllHelpers(Ctx& c) {
    lua_State* L = c.L;
    lua_Integer cursor = 1;
    auto drain = [&c, L, &cursor] {
        while (cursor <= c.npairs) {
            lua_rawgeti(L, T(c, kPairs), cursor++);
            PairHelpers(c, lua_gettop(L));
            lua_pop(L, 1);
        }
    };
    drain();
    // New functions without an old counterpart find old helpers by name.
    for (lua_Integer i = 1; i <= c.nnew; ++i) {
        lua_rawgeti(L, T(c, kNewFns), i);
        const int g = lua_gettop(L);
        if (!Has(L, T(c, kFInv), g)) PairHelpers(c, g);
        lua_pop(L, 1);
        drain();
    }
}

// The new functions' upvalues: a new table merged into an old one becomes
// the old one; with keepData, other values (top-level locals) become the
// old code's variables of the same names, shared from then on.
void JoinUpvalues(Ctx& c) {
    lua_State* L = c.L;
    for (lua_Integer i = 1; i <= c.nnew; ++i) {
        luaL_checkstack(L, 10, "reload");
        lua_rawgeti(L, T(c, kNewFns), i);
        const int g = lua_gettop(L);
        const bool paired = Get(L, T(c, kFInv), g);
        const int f = paired ? g + 1 : 0;
        for (int u = 1;; ++u) {
            const int top = lua_gettop(L);
            const char* n = lua_getupvalue(L, g, u);
            if (!n) break;
            const int v = lua_gettop(L);
            if (lua_istable(L, v)) {
                if (Get(L, T(c, kTMap), v)) {
                    lua_setupvalue(L, g, u);
                    lua_settop(L, top);
                    continue;
                }
                lua_pop(L, 1);
            }
            if (lua_type(L, v) != LUA_TFUNCTION && c.keepData && IsName(n) &&
                std::strcmp(n, "_ENV") != 0) {
                if (int j = FindOldUpvalue(c, f, n)) {
                    const int fo = lua_gettop(L);
                    lua_getupvalue(L, fo, j);
                    // An old helper function stays the new version's own.
                    if (lua_type(L, -1) != LUA_TFUNCTION) lua_upvaluejoin(L, g, u, fo, j);
                }
            }
            lua_settop(L, top);
        }
        lua_settop(L, g - 1);
    }
}

// Moves every recorded reference to an old function that now has a new
// version, where it still holds that old function.
void Redirect(Ctx& c) {
    lua_State* L = c.L;
    const int places = T(c, kPlaces);
    for (int pass = 0; pass < 2; ++pass) {
        for (lua_Integer i = 0; i < c.nplaces; ++i) {
            luaL_checkstack(L, 10, "reload");
            const int top = lua_gettop(L);
            const lua_Integer base = i * kPlaceWidth;
            lua_rawgeti(L, places, base + 1);
            const lua_Integer kind = lua_tointeger(L, -1);
            // Keys last: moving them adds keys to tables the first pass may write.
            if ((kind == kKey) != (pass == 1)) {
                lua_settop(L, top);
                continue;
            }
            lua_rawgeti(L, places, base + 2);
            const int container = lua_gettop(L);
            lua_rawgeti(L, places, base + 3);
            const int key = container + 1;
            lua_rawgeti(L, places, base + 4);
            const int extra = static_cast<int>(lua_tointeger(L, -1));
            lua_rawgeti(L, places, base + 5);
            const int old = lua_gettop(L);
            if (!Get(L, T(c, kFMap), old)) {
                lua_settop(L, top);
                continue;
            }
            const int fresh = lua_gettop(L);
            // References held by replaced functions themselves are not counted.
            const bool counts =
                !(lua_type(L, container) == LUA_TFUNCTION && Has(L, T(c, kFMap), container));
            bool moved = false;
            switch (kind) {
                case kField:
                    lua_pushvalue(L, key);
                    lua_rawget(L, container);
                    if (lua_rawequal(L, -1, old)) {
                        lua_pushvalue(L, key);
                        lua_pushvalue(L, fresh);
                        lua_rawset(L, container);
                        moved = true;
                    }
                    break;
                case kKey:
                    lua_pushvalue(L, old);
                    if (lua_rawget(L, container) != LUA_TNIL) {
                        const int value = lua_gettop(L);
                        lua_pushvalue(L, fresh);
                        if (lua_rawget(L, container) == LUA_TNIL) {
                            lua_pushvalue(L, fresh);
                            lua_pushvalue(L, value);
                            lua_rawset(L, container);
                        }
                        lua_pushvalue(L, old);
                        lua_pushnil(L);
                        lua_rawset(L, container);
                        moved = true;
                    }
                    break;
                case kUpvalue: {
                    const int u = static_cast<int>(lua_tointeger(L, key));
                    if (lua_getupvalue(L, container, u) && lua_rawequal(L, -1, old)) {
                        lua_pushvalue(L, fresh);
                        lua_setupvalue(L, container, u);
                        moved = true;
                    }
                    break;
                }
                case kUserValue: {
                    const int n = static_cast<int>(lua_tointeger(L, key));
                    if (lua_getiuservalue(L, container, n) != LUA_TNONE &&
                        lua_rawequal(L, -1, old)) {
                        lua_pushvalue(L, fresh);
                        lua_setiuservalue(L, container, n);
                        moved = true;
                    }
                    break;
                }
                case kLocal:
                case kSlot: {
                    lua_State* co = lua_tothread(L, container);
                    if (!co || !lua_checkstack(co, 2)) break;
                    const int at = static_cast<int>(lua_tointeger(L, key));
                    lua_Debug ar;
                    if (kind == kLocal) {
                        if (!lua_getstack(co, at, &ar) || !lua_getlocal(co, &ar, extra)) break;
                        lua_xmove(co, L, 1);
                        if (!lua_rawequal(L, -1, old)) break;
                        lua_pushvalue(L, fresh);
                        lua_xmove(L, co, 1);
                        lua_setlocal(co, &ar, extra);
                    } else {
                        if (lua_status(co) != LUA_OK || lua_getstack(co, 0, &ar) ||
                            at > lua_gettop(co))
                            break;
                        lua_pushvalue(co, at);
                        lua_xmove(co, L, 1);
                        if (!lua_rawequal(L, -1, old)) break;
                        lua_pushvalue(L, fresh);
                        lua_xmove(L, co, 1);
                        lua_replace(co, at);
                    }
                    moved = true;
                    break;
                }
                default:
                    break;
            }
            if (moved && counts) ++c.references;
            lua_settop(L, top);
        }
    }
}

// New versions keep the identity of their first version for the C++ side.
void NoteAliases(Ctx& c) {
    lua_State* L = c.L;
    if (lua_rawgetp(L, LUA_REGISTRYINDEX, &LuaState::kFunctionAliases) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &LuaState::kFunctionAliases);
    }
    const int aliases = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, T(c, kFMap))) {
        const int old = lua_gettop(L) - 1, fresh = old + 1;
        lua_pushvalue(L, fresh);
        lua_pushvalue(L, old);
        if (lua_rawget(L, aliases) == LUA_TNIL) {
            lua_pop(L, 1);
            lua_pushvalue(L, old);
        }
        lua_rawset(L, aliases);
        lua_settop(L, old);
    }
    lua_settop(L, aliases - 1);
}

// Args: ctx, workspace, old, new, chunk. The merge, then the upvalues, then
// every other reference.
int MergePhase(lua_State* L) {
    Ctx& c = *static_cast<Ctx*>(lua_touserdata(L, 1));
    c.L = L;
    const int old = 3, fresh = 4, chunk = 5;
    LoadWorkspace(c, 2);
    lua_pushglobaltable(L);
    const int globals = lua_gettop(L);

    if (lua_istable(L, old) && lua_istable(L, fresh)) {
        MergeTable(c, old, fresh, 0, true);
    } else if (IsOldFunction(c, old) && IsLuaFunction(L, fresh)) {
        Pair(c, old, fresh);  // a module whose value is a function
    }
    MergeTable(c, globals, T(c, kCaptured), 0, false);
    PairChangedFields(c);
    ApplyPending(c);
    // Every closure of the new chunk shares its environment: the globals from now on.
    if (const char* n = lua_getupvalue(L, chunk, 1)) {
        const bool own = lua_rawequal(L, -1, T(c, kCaptured));
        lua_pop(L, 1);
        if (own && std::strcmp(n, "_ENV") == 0) {
            lua_pushvalue(L, globals);
            lua_setupvalue(L, chunk, 1);
        }
    }

    CollectNew(c, fresh, 0);
    lua_pushnil(L);
    while (lua_next(L, T(c, kCaptured))) {
        const int k = lua_gettop(L) - 1;
        CollectNew(c, k + 1, 0);
        lua_settop(L, k);
    }
    for (lua_Integer i = 1; i <= c.npairs; ++i) {
        lua_rawgeti(L, T(c, kPairs), i);
        CollectNew(c, lua_gettop(L), 0);
        lua_pop(L, 1);
    }
    PairAllHelpers(c);
    JoinUpvalues(c);
    Redirect(c);
    if (c.functions > 0) NoteAliases(c);
    return 0;
}

// Args: the name (a std::string behind a light userdata). True when
// package.loaded holds a value for it.
int IsLoadedPhase(lua_State* L) {
    const auto* name = static_cast<const std::string*>(lua_touserdata(L, 1));
    lua_getfield(L, LUA_REGISTRYINDEX, LUA_LOADED_TABLE);
    if (!lua_istable(L, -1)) return 0;
    lua_pushlstring(L, name->data(), name->size());
    lua_pushboolean(L, lua_rawget(L, -2) != LUA_TNIL);
    return 1;
}

bool IsLoaded(lua_State* L, const std::string& name) {
    if (!lua_checkstack(L, 4)) return false;
    const int top = lua_gettop(L);
    lua_pushcfunction(L, IsLoadedPhase);
    lua_pushlightuserdata(L, const_cast<std::string*>(&name));
    const bool loaded = lua_pcall(L, 1, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    lua_settop(L, top);
    return loaded;
}

// Stops the collector for the phases that keep object addresses apart; back on at the end.
class CollectorPause {
public:
    explicit CollectorPause(lua_State* L) : m_L(L), m_Was(lua_gc(L, LUA_GCISRUNNING) != 0) {
        lua_gc(L, LUA_GCSTOP);
    }
    ~CollectorPause() {
        if (m_Was) lua_gc(m_L, LUA_GCRESTART);
    }
    CollectorPause(const CollectorPause&) = delete;
    CollectorPause& operator=(const CollectorPause&) = delete;

private:
    lua_State* m_L;
    bool m_Was;
};

std::string StackText(lua_State* L, int idx) {
    size_t len = 0;
    const char* s = lua_tolstring(L, idx, &len);
    return s ? std::string(s, len) : std::string("(no message)");
}

struct Target {
    std::string name;  // module name, or the script's loader name
    std::string file;  // the loader's name
    bool module = true;
    std::optional<uint64_t> digest;  // of what ran, when known
};

ReloadResult Reload(LuaState& s, const Target& t, bool onlyIfChanged) {
    ReloadResult r;
    r.name = t.name;
    r.module = t.module;
    r.file = LuaFileLoader::DisplayName(t.file);
    std::optional<LuaChunkSource> src;
    try {
        src = s.Loader().Fetch(t.file);
    } catch (const std::exception& e) {
        r.error = r.file + ": " + e.what();
        return r;
    }
    if (!src) {
        r.error = "cannot read " + r.file + " through the script loader";
        return r;
    }
    r.file = src->chunkName.size() > 1 ? src->chunkName.substr(1) : src->chunkName;
    const uint64_t digest = LoadedScript::Digest(src->bytes);
    if (onlyIfChanged && t.digest && *t.digest == digest) {
        r.ok = r.unchanged = true;
        return r;
    }

    lua_State* L = s.Running();
    LuaStackRestore restore(L);
    if (!lua_checkstack(L, 24)) {
        r.error = "the Lua stack is full";
        return r;
    }
    if (LuaState::LoadSource(L, *src) != LUA_OK) {
        r.error = StackText(L, -1);
        return r;
    }
    const int chunk = lua_gettop(L);
    Ctx c;
    c.L = L;
    c.source = src->chunkName.c_str();
    c.name = t.module ? t.name.c_str() : nullptr;
    c.file = r.file.c_str();
    {
        CollectorPause pause(L);
        lua_pushcfunction(L, PreparePhase);
        lua_pushlightuserdata(L, &c);
        lua_pushvalue(L, chunk);
        if (lua_pcall(L, 2, 4, 0) != LUA_OK) {
            r.error = "reloading " + r.file + ": " + StackText(L, -1);
            return r;
        }
    }
    const int ws = chunk + 1, old = chunk + 2, name = chunk + 3, file = chunk + 4;
    if (t.module && lua_isnil(L, old)) {
        r.error = "module '" + t.name + "' has not been loaded";
        return r;
    }

    // The new chunk runs as `require` runs it (on the per-call clock).
    int result = 0;
    try {
        s.PushHandler(L);
        lua_pushvalue(L, chunk);
        int nargs = 0;
        if (t.module) {
            lua_pushvalue(L, name);
            lua_pushvalue(L, file);
            nargs = 2;
        }
        s.CallTop(L, nargs, 1);
        result = lua_gettop(L);
    } catch (const LuaAbort& e) {
        r.aborted = true;
        r.error = e.Message();
        c.failed = true;
    } catch (const LuaError& e) {
        r.error = e.Message();
        r.traceback = e.Traceback();
        c.failed = true;
    }
    if (!result) {
        lua_settop(L, file);
        lua_pushnil(L);
        result = lua_gettop(L);
    }
    lua_pushcfunction(L, AfterPhase);
    lua_pushlightuserdata(L, &c);
    lua_pushvalue(L, old);
    lua_pushvalue(L, result);
    lua_pushvalue(L, name);
    if (lua_pcall(L, 4, 2, 0) != LUA_OK) {
        if (!c.failed) r.error = "reloading " + r.file + ": " + StackText(L, -1);
        return r;
    }
    if (c.failed) return r;
    const int fresh = lua_gettop(L) - 1, hook = fresh + 1;

    if (!lua_isnil(L, hook)) {
        // The module carries its state over itself; its new fields win.
        c.keepData = false;
        try {
            s.PushHandler(L);
            lua_pushvalue(L, hook);
            lua_pushvalue(L, old);
            s.CallTop(L, 1, 0);
        } catch (const LuaAbort& e) {
            r.aborted = true;
            r.error = e.Message();
            return r;
        } catch (const LuaError& e) {
            r.error = e.Message();
            r.traceback = e.Traceback();
            return r;
        }
    }
    {
        CollectorPause pause(L);
        lua_pushcfunction(L, MergePhase);
        lua_pushlightuserdata(L, &c);
        lua_pushvalue(L, ws);
        lua_pushvalue(L, old);
        lua_pushvalue(L, fresh);
        lua_pushvalue(L, chunk);
        if (lua_pcall(L, 5, 0, 0) != LUA_OK) {
            r.error = "reloading " + r.file + " stopped part way: " + StackText(L, -1);
            return r;
        }
    }
    if (c.functions > 0) s.NoteFunctionAliases();
    r.ok = true;
    r.functions = c.functions;
    r.references = c.references;
    LoadedScript loaded{t.file, src->chunkName, digest};
    if (t.module)
        s.NoteModule(t.name, std::move(loaded));
    else
        s.NoteScript(std::move(loaded));
    return r;
}

}  // namespace

ReloadResult ReloadModule(LuaState& s, std::string_view name, bool onlyIfChanged) {
    Target t;
    t.name = std::string(name);
    auto it = s.Modules().find(name);
    if (it != s.Modules().end()) {
        t.file = it->second.file;
        t.digest = it->second.digest;
    } else {
        // As the searcher names it: dots are folders.
        t.file = t.name;
        for (char& ch : t.file)
            if (ch == '.') ch = '/';
    }
    return Reload(s, t, onlyIfChanged);
}

ReloadResult ReloadScript(LuaState& s, std::string_view file, bool onlyIfChanged) {
    Target t;
    t.name = std::string(file);
    t.file = t.name;
    t.module = false;
    for (const auto& [chunkName, loaded] : s.Scripts())
        if (loaded.file == file) t.digest = loaded.digest;
    return Reload(s, t, onlyIfChanged);
}

std::vector<ReloadResult> ReloadChanged(LuaState& s, const std::set<std::string>* chunkNames) {
    // Copies: each reload notes what it ran.
    const LuaState::LoadedScripts modules = s.Modules();
    const LuaState::LoadedScripts scripts = s.Scripts();
    std::vector<ReloadResult> out;
    auto wanted = [chunkNames](const LoadedScript& l) {
        return !chunkNames || chunkNames->count(l.chunkName) > 0;
    };
    for (const auto& [name, loaded] : modules) {
        if (!wanted(loaded) || !IsLoaded(s.Running(), name)) continue;
        ReloadResult r = ReloadModule(s, name, true);
        if (!r.unchanged) out.push_back(std::move(r));
        if (out.size() && out.back().aborted) return out;
    }
    for (const auto& [chunkName, loaded] : scripts) {
        if (!wanted(loaded)) continue;
        ReloadResult r = ReloadScript(s, loaded.file, true);
        if (!r.unchanged) out.push_back(std::move(r));
        if (out.size() && out.back().aborted) return out;
    }
    return out;
}

void LogReload(const ReloadResult& r) {
    if (r.unchanged || r.aborted) return;
    const std::string what =
        r.module ? engine::Format("module {0}", r.name) : engine::Format("script {0}", r.name);
    if (!r.ok) {
        std::string note = engine::Format("reloading {0} failed; its old code keeps running", what);
        if (!r.traceback.empty()) note += "\n" + r.traceback;
        engine::Debug::LogException("LuaException", r.error, note);
        return;
    }
    const std::string from = r.module ? " (" + r.file + ")" : std::string();
    engine::Debug::LogFormat(
        "Reloaded {0}{1}: {2} function(s) replaced, {3} other reference(s) "
        "moved to the new code",
        what, from, r.functions, r.references);
}

}  // namespace brio::lua
