// Container proxies: C++ lists (0-based, like Count) and maps (in insertion
// order) as Lua userdata with Count, indexing, pairs and a few methods. A
// proxy read from a field writes its changes back through that field.
#include <algorithm>

#include "engine/Format.h"
#include "script/LuaBindingInternal.h"

namespace brio::lua::detail {

using engine::Variant;
using engine::VariantList;
using engine::VariantMap;

namespace {

void* SelfOfVariant(const Variant& v) {
    if (v.Kind() == engine::VariantKind::Object) return v.AsObject();
    if (v.Kind() == engine::VariantKind::Boxed) return v.AsBoxed().ptr.get();
    return nullptr;
}

void WriteBack(LuaBox* b) {
    if (!b->owner || !b->owner->field || !b->owner->field->set) return;
    void* self = SelfOfVariant(b->owner->value);
    if (!self) return;
    if (b->kind == LuaBox::Kind::List)
        b->owner->field->set(self, Variant(b->list));
    else if (b->kind == LuaBox::Kind::Map)
        b->owner->field->set(self, Variant(b->map));
}

// ---- lists ----

LuaBox* CheckList(lua_State* L, int idx) {
    LuaBox* b = LuaBinding::ToBox(L, idx);
    if (!b || b->kind != LuaBox::Kind::List || !b->list) throw BindingError("expected a List");
    return b;
}

int64_t ListIndexArg(lua_State* L, int idx, const char* what) {
    int64_t i = 0;
    if (!IntegerAt(L, idx, i))
        throw BindingError(engine::Format("List.{0}: the index must be an integer, got {1}", what,
                                          luaL_typename(L, idx)));
    return i;
}

int ListIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) return 1;
        lua_pop(L, 1);
    }
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        if (lua_type(L, 2) == LUA_TSTRING) {
            std::string_view key = lua_tostring(L, 2);
            if (key == "Count") {
                lua_pushinteger(L, static_cast<lua_Integer>(b->list->size()));
                return 1;
            }
            throw BindingError(engine::Format("List has no member '{0}'", key));
        }
        int64_t i = ListIndexArg(L, 2, "[]");
        if (i < 0 || static_cast<size_t>(i) >= b->list->size()) {
            lua_pushnil(L);
            return 1;
        }
        PushSafe(L, (*b->list)[static_cast<size_t>(i)], b->element);
        return 1;
    });
}

int ListNewIndex(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        int64_t i = ListIndexArg(L, 2, "[]");
        auto& list = *b->list;
        if (i < 0 || static_cast<size_t>(i) > list.size())
            throw BindingError(
                engine::Format("List index {0} is out of range (Count {1})", i, list.size()));
        Variant v = BindingOf(L).ToVariant(L, 3, b->element);
        if (static_cast<size_t>(i) == list.size())
            list.push_back(std::move(v));
        else
            list[static_cast<size_t>(i)] = std::move(v);
        WriteBack(b);
        return 0;
    });
}

int ListLen(lua_State* L) {
    LuaBox* b = LuaBinding::ToBox(L, 1);
    lua_pushinteger(L, b && b->kind == LuaBox::Kind::List && b->list
                           ? static_cast<lua_Integer>(b->list->size())
                           : 0);
    return 1;
}

int ListNext(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        int64_t i = lua_isnil(L, 2) ? 0 : ListIndexArg(L, 2, "pairs") + 1;
        if (i < 0 || static_cast<size_t>(i) >= b->list->size()) return 0;
        lua_pushinteger(L, i);
        PushSafe(L, (*b->list)[static_cast<size_t>(i)], b->element);
        return 2;
    });
}

int ListPairs(lua_State* L) {
    lua_pushcfunction(L, ListNext);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int ListAdd(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        b->list->push_back(BindingOf(L).ToVariant(L, 2, b->element));
        WriteBack(b);
        return 0;
    });
}

int ListInsert(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        int64_t i = ListIndexArg(L, 2, "Insert");
        if (i < 0 || static_cast<size_t>(i) > b->list->size())
            throw BindingError(engine::Format("List.Insert: index {0} is out of range (Count {1})",
                                              i, b->list->size()));
        b->list->insert(b->list->begin() + i, BindingOf(L).ToVariant(L, 3, b->element));
        WriteBack(b);
        return 0;
    });
}

int ListRemoveAt(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        int64_t i = ListIndexArg(L, 2, "RemoveAt");
        if (i < 0 || static_cast<size_t>(i) >= b->list->size())
            throw BindingError(engine::Format(
                "List.RemoveAt: index {0} is out of range (Count {1})", i, b->list->size()));
        b->list->erase(b->list->begin() + i);
        WriteBack(b);
        return 0;
    });
}

int64_t Find(LuaBox* b, const Variant& v) {
    for (size_t i = 0; i < b->list->size(); ++i)
        if ((*b->list)[i] == v) return static_cast<int64_t>(i);
    return -1;
}

int ListIndexOf(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        lua_pushinteger(L, Find(b, BindingOf(L).ToVariant(L, 2, b->element)));
        return 1;
    });
}

int ListContains(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        lua_pushboolean(L, Find(b, BindingOf(L).ToVariant(L, 2, b->element)) >= 0);
        return 1;
    });
}

int ListRemove(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        int64_t i = Find(b, BindingOf(L).ToVariant(L, 2, b->element));
        if (i >= 0) {
            b->list->erase(b->list->begin() + i);
            WriteBack(b);
        }
        lua_pushboolean(L, i >= 0);
        return 1;
    });
}

int ListClear(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckList(L, 1);
        b->list->clear();
        WriteBack(b);
        return 0;
    });
}

// A new table filled inside one protected push: the list is held by its box.
int ListToTableBody(lua_State* L) {
    LuaBox* b = static_cast<LuaBox*>(lua_touserdata(L, 1));
    const size_t n = b->list->size();
    lua_createtable(L, static_cast<int>(n), 0);
    LuaBinding& binding = BindingOf(L);
    for (size_t i = 0; i < n && i < b->list->size(); ++i) {
        binding.PushRaw(L, (*b->list)[i], b->element);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i) + 1);
    }
    return 1;
}

int ListToTable(lua_State* L) {
    LuaBox* b = LuaBinding::ToBox(L, 1);
    if (!b || b->kind != LuaBox::Kind::List || !b->list) return luaL_error(L, "expected a List");
    lua_settop(L, 1);
    lua_pushcfunction(L, ListToTableBody);
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// ---- maps ----

LuaBox* CheckMap(lua_State* L, int idx) {
    LuaBox* b = LuaBinding::ToBox(L, idx);
    if (!b || b->kind != LuaBox::Kind::Map || !b->map) throw BindingError("expected a Map");
    return b;
}

VariantMap::iterator FindKey(LuaBox* b, const Variant& k) {
    return std::find_if(b->map->begin(), b->map->end(), [&](auto& e) { return e.first == k; });
}

int MapGetAt(lua_State* L, LuaBox* b, int keyIdx) {
    auto it = FindKey(b, BindingOf(L).ToVariant(L, keyIdx, b->key));
    if (it == b->map->end())
        lua_pushnil(L);
    else
        PushSafe(L, it->second, b->element);
    return 1;
}

int MapIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) return 1;
        lua_pop(L, 1);
    }
    return Run(L, [L]() -> int {
        LuaBox* b = CheckMap(L, 1);
        if (lua_type(L, 2) == LUA_TSTRING && std::string_view(lua_tostring(L, 2)) == "Count") {
            lua_pushinteger(L, static_cast<lua_Integer>(b->map->size()));
            return 1;
        }
        return MapGetAt(L, b, 2);
    });
}

int MapSetAt(lua_State* L, LuaBox* b, int keyIdx, int valueIdx) {
    LuaBinding& binding = BindingOf(L);
    Variant k = binding.ToVariant(L, keyIdx, b->key);
    auto it = FindKey(b, k);
    if (lua_isnil(L, valueIdx)) {
        if (it != b->map->end()) b->map->erase(it);
    } else {
        Variant v = binding.ToVariant(L, valueIdx, b->element);
        if (it != b->map->end())
            it->second = std::move(v);
        else
            b->map->emplace_back(std::move(k), std::move(v));
    }
    WriteBack(b);
    return 0;
}

int MapNewIndex(lua_State* L) {
    return Run(L, [L]() -> int { return MapSetAt(L, CheckMap(L, 1), 2, 3); });
}

int MapGet(lua_State* L) {
    return Run(L, [L]() -> int { return MapGetAt(L, CheckMap(L, 1), 2); });
}

int MapSet(lua_State* L) {
    return Run(L, [L]() -> int { return MapSetAt(L, CheckMap(L, 1), 2, 3); });
}

int MapContainsKey(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckMap(L, 1);
        lua_pushboolean(L, FindKey(b, BindingOf(L).ToVariant(L, 2, b->key)) != b->map->end());
        return 1;
    });
}

int MapRemove(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckMap(L, 1);
        auto it = FindKey(b, BindingOf(L).ToVariant(L, 2, b->key));
        bool found = it != b->map->end();
        if (found) {
            b->map->erase(it);
            WriteBack(b);
        }
        lua_pushboolean(L, found);
        return 1;
    });
}

int MapClear(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckMap(L, 1);
        b->map->clear();
        WriteBack(b);
        return 0;
    });
}

int MapKeysOrValues(lua_State* L, bool keys) {
    LuaBox* b = CheckMap(L, 1);
    auto list = std::make_shared<VariantList>();
    for (auto& [k, v] : *b->map) list->push_back(keys ? k : v);
    BindingOf(L).PushList(L, std::move(list), keys ? b->key : b->element);
    return 1;
}
int MapKeys(lua_State* L) {
    return Run(L, [L]() -> int { return MapKeysOrValues(L, true); });
}
int MapValues(lua_State* L) {
    return Run(L, [L]() -> int { return MapKeysOrValues(L, false); });
}

int MapToTableBody(lua_State* L) {
    LuaBox* b = static_cast<LuaBox*>(lua_touserdata(L, 1));
    lua_createtable(L, 0, static_cast<int>(b->map->size()));
    LuaBinding& binding = BindingOf(L);
    for (size_t i = 0; i < b->map->size(); ++i) {
        auto& e = (*b->map)[i];
        binding.PushRaw(L, e.first, b->key);
        binding.PushRaw(L, e.second, b->element);
        lua_rawset(L, -3);
    }
    return 1;
}

int MapToTable(lua_State* L) {
    LuaBox* b = LuaBinding::ToBox(L, 1);
    if (!b || b->kind != LuaBox::Kind::Map || !b->map) return luaL_error(L, "expected a Map");
    lua_settop(L, 1);
    lua_pushcfunction(L, MapToTableBody);
    lua_insert(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

int MapLen(lua_State* L) {
    LuaBox* b = LuaBinding::ToBox(L, 1);
    lua_pushinteger(L, b && b->kind == LuaBox::Kind::Map && b->map
                           ? static_cast<lua_Integer>(b->map->size())
                           : 0);
    return 1;
}

// pairs(map): entries in insertion order; the position is the closure's upvalue.
int MapNext(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = CheckMap(L, lua_upvalueindex(1));
        lua_Integer pos = lua_tointeger(L, lua_upvalueindex(2));
        if (pos < 0 || static_cast<size_t>(pos) >= b->map->size()) return 0;
        lua_pushinteger(L, pos + 1);
        lua_replace(L, lua_upvalueindex(2));
        auto& e = (*b->map)[static_cast<size_t>(pos)];
        PushSafe(L, e.first, b->key);
        PushSafe(L, e.second, b->element);
        return 2;
    });
}

int MapPairs(lua_State* L) {
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, MapNext, 2);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

int MakeMetatable(lua_State* L, const char* name, std::initializer_list<luaL_Reg> methods,
                  lua_CFunction index, lua_CFunction newindex, lua_CFunction len,
                  lua_CFunction pairs) {
    lua_newtable(L);
    lua_pushstring(L, name);
    lua_setfield(L, -2, "__name");
    lua_newtable(L);  // methods, the upvalue of __index
    for (auto& r : methods) {
        lua_pushcfunction(L, r.func);
        lua_setfield(L, -2, r.name);
    }
    lua_pushcclosure(L, index, 1);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, newindex);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, len);
    lua_setfield(L, -2, "__len");
    lua_pushcfunction(L, pairs);
    lua_setfield(L, -2, "__pairs");
    lua_pushcfunction(L, ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, Equal);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, Collect);
    lua_setfield(L, -2, "__gc");
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

}  // namespace

int MakeListMetatable(lua_State* L) {
    return MakeMetatable(L, "List",
                         {{"Add", ListAdd},
                          {"Insert", ListInsert},
                          {"RemoveAt", ListRemoveAt},
                          {"Remove", ListRemove},
                          {"Clear", ListClear},
                          {"Contains", ListContains},
                          {"IndexOf", ListIndexOf},
                          {"ToTable", ListToTable}},
                         ListIndex, ListNewIndex, ListLen, ListPairs);
}

int MakeMapMetatable(lua_State* L) {
    return MakeMetatable(L, "Map",
                         {{"Get", MapGet},
                          {"Set", MapSet},
                          {"ContainsKey", MapContainsKey},
                          {"Remove", MapRemove},
                          {"Clear", MapClear},
                          {"Keys", MapKeys},
                          {"Values", MapValues},
                          {"ToTable", MapToTable}},
                         MapIndex, MapNewIndex, MapLen, MapPairs);
}

}  // namespace brio::lua::detail
