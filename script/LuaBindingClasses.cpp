// Class tables, instance metatables and member tables, built from the type
// registry; opening the binding on a state.
//
// The table builders may raise (they allocate) and are written so that no C++
// destructor is skipped when they do (the lazy ones check the stack with
// LuaStackCheck, which has none): they run inside protected pushes, or at
// set-up.
#include <algorithm>

#include "engine/Format.h"
#include "script/LuaBindingInternal.h"
#include "script/LuaStackGuard.h"

namespace brio::lua {

using engine::FieldInfo;
using engine::MethodInfo;
using engine::Primitive;
using engine::TypeInfo;
using engine::TypeKind;
using engine::TypeRegistry;

namespace detail {

bool IsIntegerPrimitive(Primitive p) {
    switch (p) {
        case Primitive::Int8:
        case Primitive::UInt8:
        case Primitive::Int16:
        case Primitive::UInt16:
        case Primitive::Int32:
        case Primitive::UInt32:
        case Primitive::Int64:
        case Primitive::UInt64:
            return true;
        default:
            return false;
    }
}

bool IsFloatPrimitive(Primitive p) {
    return p == Primitive::Float || p == Primitive::Double;
}

bool IsIdentifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9')))
            return false;
    return true;
}

namespace {
bool IsDottedIdentifier(std::string_view s) {
    if (s.empty()) return true;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find('.', start);
        if (end == std::string_view::npos) end = s.size();
        if (!IsIdentifier(s.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}
}  // namespace

bool IsExposableType(const TypeInfo* t) {
    switch (t->kind) {
        case TypeKind::Class:
        case TypeKind::Object:
        case TypeKind::Value:
        case TypeKind::Enum:
            break;
        default:
            return false;
    }
    return IsIdentifier(t->name) && IsDottedIdentifier(t->nameSpace);
}

std::string Signature(const std::vector<const TypeInfo*>& params) {
    std::string s = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i) s += ", ";
        s += params[i] ? params[i]->fullName : "?";
    }
    return s + ")";
}

const FieldInfo* FindPublicField(const TypeInfo* t, std::string_view name, bool wantStatic) {
    for (; t; t = t->base)
        for (auto& f : t->fields)
            if (f.isPublic && f.name == name && f.isStatic == wantStatic) return &f;
    return nullptr;
}

// Whether the members table at idx holds methods only (no field, whose read
// needs the object).
bool OnlyMethods(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        const bool method = lua_type(L, -1) == LUA_TFUNCTION;
        lua_pop(L, 1);
        if (!method) {
            lua_pop(L, 1);
            return false;
        }
    }
    return true;
}

}  // namespace detail

using namespace detail;

LuaBinding::LuaBinding(LuaState& state) : m_State(state) {}
LuaBinding::~LuaBinding() = default;

lua_State* LuaBinding::L() const {
    return m_State.L();
}

lua_State* LuaBinding::Running() const {
    return m_State.Running();
}

bool LuaBinding::IsExposable(const TypeInfo* t) {
    return t && IsExposableType(t);
}

bool LuaBinding::IsBound(const TypeInfo* t) {
    return IsExposable(t) && TypeRegistry::Instance().FindByName(t->fullName) == t;
}

// ---- opening ----

void LuaBinding::Open() {
    Open(m_State.L());
}

void LuaBinding::Open(lua_State* L) {
    // Contradictory members are a start-up error, before anything is built.
    TypeRegistry::Instance().Validate();
    LuaStackGuard guard(L, 0, "LuaBinding::Open");
    m_TypeType = &TypeRegistry::Get<TypeInfo>();

    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_pushvalue(L, -1);
    m_WeakValues = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    lua_pushvalue(L, -2);
    lua_setmetatable(L, -2);
    m_ObjectCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
    lua_newtable(L);
    m_SharedCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    m_MetaCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    m_MemberCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    m_ClassCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    m_PacketMeta = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_createtable(L, 1, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_WeakValues);
    lua_setmetatable(L, -2);
    m_LastSource = luaL_ref(L, LUA_REGISTRYINDEX);
    m_ListMeta = MakeListMetatable(L);
    m_MapMeta = MakeMapMetatable(L);

    auto plain = [L](const char* name) {
        lua_newtable(L);
        lua_pushstring(L, name);
        lua_setfield(L, -2, "__name");
        lua_pushcfunction(L, detail::ToString);
        lua_setfield(L, -2, "__tostring");
        lua_pushcfunction(L, Equal);
        lua_setfield(L, -2, "__eq");
        lua_pushcfunction(L, Collect);
        lua_setfield(L, -2, "__gc");
    };
    plain("native function");
    lua_pushcfunction(L, FunctionCall);
    lua_setfield(L, -2, "__call");
    m_FunctionMeta = luaL_ref(L, LUA_REGISTRYINDEX);
    plain("native value");
    m_PlainMeta = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, detail::IsNull);
    lua_setglobal(L, "IsNull");
    lua_pushcfunction(L, TypeOf);
    lua_setglobal(L, "typeof");

    BindTypes(L);
}

void LuaBinding::BindTypes(lua_State* L) {
    TypeRegistry::Instance().Validate();
    // A snapshot: building tables may register more types.
    for (const TypeInfo* t : TypeRegistry::Instance().All())
        if (IsBound(t)) PlaceClassTable(L, t);
}

// ---- per-type tables ----

void LuaBinding::PushMetatable(lua_State* L, const TypeInfo* t) {
    PushCachedMetatable(L, m_MetaCache, t, InstanceIndex, InstanceNewIndex, Collect);
}

void LuaBinding::PushCachedMetatable(lua_State* L, int cache, const TypeInfo* t,
                                     lua_CFunction index, lua_CFunction newIndex,
                                     lua_CFunction gc) {
    LuaStackCheck check(L, 1, "LuaBinding::PushCachedMetatable");
    lua_rawgeti(L, LUA_REGISTRYINDEX, cache);
    if (lua_rawgetp(L, -1, t) == LUA_TTABLE) {
        lua_remove(L, -2);
        check.Done();
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, t->fullName.c_str());
    lua_setfield(L, -2, "__name");
    PushMembers(L, t);
    if (index == InstanceIndex && OnlyMethods(L, -1)) {
        // The VM finds a method in the members table itself, with no call; a
        // miss raises there as InstanceIndex would.
        if (lua_getmetatable(L, -1)) {
            lua_pop(L, 1);
        } else {
            lua_createtable(L, 0, 1);
            lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
            lua_pushcclosure(L, MissingMember, 1);
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
        }
    } else {
        lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
        lua_pushcclosure(L, index, 2);
    }
    lua_setfield(L, -2, "__index");
    PushMembers(L, t);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_pushcclosure(L, newIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, Equal);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, detail::ToString);
    lua_setfield(L, -2, "__tostring");
    if (gc) {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_setfield(L, -2, "__typeinfo");
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
    check.Done();
}

void LuaBinding::PushMembers(lua_State* L, const TypeInfo* t) {
    LuaStackCheck check(L, 1, "LuaBinding::PushMembers");
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_MemberCache);
    if (lua_rawgetp(L, -1, t) == LUA_TTABLE) {
        lua_remove(L, -2);
        check.Done();
        return;
    }
    lua_pop(L, 1);
    BuildMembers(L, t);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
    check.Done();
}

void LuaBinding::BuildMembers(lua_State* L, const TypeInfo* t) {
    LuaStackCheck check(L, 1, "LuaBinding::BuildMembers");
    lua_newtable(L);
    // Derived first: a name the table already has is hidden further up the chain.
    for (const TypeInfo* tt = t; tt; tt = tt->base) {
        for (auto& m : tt->methods) {
            if (!m.isPublic) continue;
            if (lua_getfield(L, -1, m.name.c_str()) != LUA_TNIL) {
                lua_pop(L, 1);
                continue;
            }
            lua_pop(L, 1);
            PushOverloads(L, t, m.name);
            lua_setfield(L, -2, m.name.c_str());
        }
        for (auto& f : tt->fields) {
            if (!f.isPublic) continue;
            if (lua_getfield(L, -1, f.name.c_str()) != LUA_TNIL) {
                lua_pop(L, 1);
                continue;
            }
            lua_pop(L, 1);
            CheckDirect(f);
            lua_pushlightuserdata(L, const_cast<FieldInfo*>(&f));
            lua_setfield(L, -2, f.name.c_str());
        }
    }
    check.Done();
}

namespace {

// The C++ part of an overload set, done before any Lua call.
LuaBinding::Overloads* CollectOverloads(std::vector<std::unique_ptr<LuaBinding::Overloads>>& sets,
                                        const TypeInfo* t, const std::string& name) {
    auto set = std::make_unique<LuaBinding::Overloads>();
    set->owner = t;
    set->name = t->fullName + "." + name;
    for (const TypeInfo* tt = t; tt; tt = tt->base)
        for (auto& m : tt->methods) {
            if (!m.isPublic || m.name != name) continue;
            // A signature a derived class declares again hides the base's.
            bool hidden = std::any_of(set->methods.begin(), set->methods.end(),
                                      [&](auto& e) { return e.method->SameSignature(m); });
            if (!hidden) set->methods.push_back({&m, tt});
        }
    sets.push_back(std::move(set));
    return sets.back().get();
}

LuaBinding::Overloads* CollectConstructor(std::vector<std::unique_ptr<LuaBinding::Overloads>>& sets,
                                          const TypeInfo* t) {
    auto set = std::make_unique<LuaBinding::Overloads>();
    set->owner = t;
    set->name = t->fullName + ".New";
    set->isConstructor = true;
    sets.push_back(std::move(set));
    return sets.back().get();
}

}  // namespace

void LuaBinding::PushOverloads(lua_State* L, const TypeInfo* t, const std::string& name) {
    Overloads* raw = CollectOverloads(m_Overloads, t, name);
    PlanDirect(*raw);
    lua_pushlightuserdata(L, raw);
    if (raw->methods.size() == 1 && raw->methods[0].method->nativeThunk)
        lua_pushcclosure(L, reinterpret_cast<lua_CFunction>(raw->methods[0].method->nativeThunk),
                         1);
    else if (raw->direct.call)
        lua_pushcclosure(L, DirectMethod, 1);
    else
        lua_pushcclosure(L, &LuaBinding::CallEntry, 1);
}

void LuaBinding::PushConstructor(lua_State* L, const TypeInfo* t) {
    Overloads* raw = CollectConstructor(m_Overloads, t);
    lua_pushlightuserdata(L, raw);
    if (HasDirectConstructor(t)) {
        PushMetatable(L, t);
        lua_pushcclosure(L, DirectNew, 2);
    } else {
        lua_pushcclosure(L, &LuaBinding::CallEntry, 1);
    }
}

void LuaBinding::BuildClassTable(lua_State* L, const TypeInfo* t) {
    LuaStackGuard guard(L, 1, "LuaBinding::BuildClassTable");
    lua_newtable(L);
    if (t->kind == TypeKind::Enum) {
        for (auto& [name, value] : t->enumValues) {
            lua_pushinteger(L, value);
            lua_setfield(L, -2, name.c_str());
        }
    } else {
        PushMembers(L, t);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            if (lua_type(L, -1) == LUA_TFUNCTION) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, -5);
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        lua_getfield(L, -1, "New");
        bool hasNew = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!hasNew && !t->isComponent && (!t->constructors.empty() || t->makeDefault)) {
            PushConstructor(L, t);
            lua_setfield(L, -2, "New");
        }
    }
    lua_newtable(L);
    lua_pushfstring(L, "class %s", t->fullName.c_str());
    lua_setfield(L, -2, "__name");
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_setfield(L, -2, "__typeinfo");
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_rawsetp(L, -2, &m_ClassCache);  // what TypeOfClassTable reads
    if (t->kind != TypeKind::Enum) {
        lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
        // The public static fields by name, derived first (as FindPublicField finds them).
        lua_newtable(L);
        for (const TypeInfo* tt = t; tt; tt = tt->base)
            for (auto& f : tt->fields) {
                if (!f.isPublic || !f.isStatic) continue;
                if (lua_getfield(L, -1, f.name.c_str()) == LUA_TNIL) {
                    CheckDirect(f);
                    lua_pushlightuserdata(L, const_cast<FieldInfo*>(&f));
                    lua_setfield(L, -3, f.name.c_str());
                }
                lua_pop(L, 1);
            }
        lua_pushcclosure(L, StaticIndex, 2);
        lua_setfield(L, -2, "__index");
        lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
        lua_pushcclosure(L, StaticNewIndex, 1);
        lua_setfield(L, -2, "__newindex");
    }
    lua_pushcfunction(L, ClassToString);
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
}

void LuaBinding::PushClassTable(lua_State* L, const TypeInfo* t) {
    LuaStackGuard guard(L, 1, "LuaBinding::PushClassTable");
    if (!IsExposable(t)) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ClassCache);
    if (lua_rawgetp(L, -1, t) == LUA_TTABLE) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    BuildClassTable(L, t);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
}

void LuaBinding::PlaceClassTable(lua_State* L, const TypeInfo* t) {
    LuaStackGuard guard(L, 0, "LuaBinding::PlaceClassTable");
    PushClassTable(L, t);
    const int cls = lua_gettop(L);
    // Under the namespace tables...
    lua_pushglobaltable(L);
    std::string_view ns = t->nameSpace;
    size_t start = 0;
    while (!ns.empty() && start <= ns.size()) {
        size_t end = ns.find('.', start);
        if (end == std::string_view::npos) end = ns.size();
        lua_pushlstring(L, ns.data() + start, end - start);
        lua_pushvalue(L, -1);
        if (lua_rawget(L, -3) != LUA_TTABLE) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            lua_rawset(L, -5);
        }
        lua_remove(L, -2);
        lua_remove(L, -2);
        start = end + 1;
    }
    lua_pushvalue(L, cls);
    lua_setfield(L, -2, t->name.c_str());
    lua_pop(L, 1);
    // ...and by the bare name when that global is free.
    if (!t->nameSpace.empty()) {
        if (lua_getglobal(L, t->name.c_str()) == LUA_TNIL) {
            lua_pushvalue(L, cls);
            lua_setglobal(L, t->name.c_str());
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

}  // namespace brio::lua
