// Value marshalling: C++ values onto a Lua stack (one userdata per native
// object, through weak caches) and Lua values into engine::Variant (tables,
// coroutines and foreign userdata given as untyped values stay themselves).
//
// The raw pushes run inside protected calls, and a Lua error inside them (an
// allocation) unwinds their own frames too: they hold no C++ object with a
// destructor (no shared handle by value, no temporary) while Lua may raise, and
// a box takes its shares only once its allocation and metatable are done.
#include <cmath>
#include <new>

#include "engine/Component.h"
#include "engine/Format.h"
#include "engine/Node.h"
#include "script/LuaBindingInternal.h"
#include "script/LuaFunction.h"
#include "script/LuaValue.h"

namespace brio::lua {

using engine::Boxed;
using engine::FieldInfo;
using engine::Primitive;
using engine::TypeInfo;
using engine::TypeKind;
using engine::TypeRegistry;
using engine::Variant;
using engine::VariantError;
using engine::VariantKind;
using engine::VariantList;
using engine::VariantMap;

namespace detail {

// An object whose own class is not registered still gets a usable type: Component is tried first,
// then Node, and Object is the last resort. `o` is dereferenced at once, so callers rule out null
// first.
const TypeInfo* DynamicType(engine::Object* o) {
    auto& reg = TypeRegistry::Instance();
    if (const TypeInfo* t = reg.FindByObject(*o)) return t;
    if (dynamic_cast<engine::Component*>(o)) return &TypeRegistry::Get<engine::Component>();
    if (dynamic_cast<engine::Node*>(o)) return &TypeRegistry::Get<engine::Node>();
    return &TypeRegistry::Get<engine::Object>();
}

}  // namespace detail

using namespace detail;

LuaBox* LuaBinding::NewBox(lua_State* L, LuaBox::Kind kind) {
    void* mem = lua_newuserdatauv(L, sizeof(LuaBox), 0);
    return new (mem) LuaBox(kind);
}

// ---- pushing: the protected entry points ----

void LuaBinding::Push(lua_State* L, const Variant& v, const TypeInfo* hint) {
    PushSafe(L, v, hint);
}

void LuaBinding::PushObject(lua_State* L, engine::Object* o) {
    // PushCached does not reserve stack slots itself, so they are reserved here, outside the
    // protected call.
    if (!lua_checkstack(L, 4)) throw LuaError("the Lua stack is full");
    if (!o || !o->Life()->object) {
        lua_pushnil(L);
        return;
    }
    // The cache look-up uses only raw reads, which allocate nothing and run no metamethods, so it
    // may run unprotected. An object the script already holds thus costs no protected call.
    if (PushCached(L, o, nullptr, nullptr, o->Life().get())) return;
    PushSafe(L, Variant(o));
}

void LuaBinding::PushBoxed(lua_State* L, const Boxed& b) {
    PushSafe(L, Variant(b));
}

void LuaBinding::PushFunction(lua_State* L, const engine::FunctionPtr& f) {
    PushSafe(L, Variant(f));
}

void LuaBinding::PushList(lua_State* L, std::shared_ptr<VariantList> list,
                          const TypeInfo* element) {
    if (!list) {
        PushSafe(L, Variant());
        return;
    }
    // The hint lives only for this call. The box copies the `element` pointer out of it and never
    // keeps the hint itself, so `element` must outlive the box but the hint need not.
    engine::TypeInfo hint;
    hint.kind = TypeKind::List;
    hint.element = element;
    PushSafe(L, Variant(std::move(list)), &hint);
}

void LuaBinding::PushMap(lua_State* L, std::shared_ptr<VariantMap> map, const TypeInfo* key,
                         const TypeInfo* value) {
    if (!map) {
        PushSafe(L, Variant());
        return;
    }
    // A map hint carries the key type in `key` and the value type in `element`, which is how
    // PushRaw reads them back.
    engine::TypeInfo hint;
    hint.kind = TypeKind::Map;
    hint.key = key;
    hint.element = value;
    PushSafe(L, Variant(std::move(map)), &hint);
}

void LuaBinding::PushType(lua_State* L, const TypeInfo* t) {
    PushSafe(L, TypeHandle(t));
}

// ---- pushing: raw ----

void LuaBinding::PushRaw(lua_State* L, const Variant& v, const TypeInfo* hint) {
    // `hint` matters only for lists and maps, and a hint of another kind is ignored. Both string
    // and container cases read through `v`, so the caller keeps it alive until the push returns.
    switch (v.Kind()) {
        case VariantKind::Nil:
            lua_pushnil(L);
            return;
        case VariantKind::Bool:
            lua_pushboolean(L, v.AsBool());
            return;
        case VariantKind::Int:
            lua_pushinteger(L, v.AsInt());
            return;
        case VariantKind::Float:
            lua_pushnumber(L, v.AsFloat());
            return;
        case VariantKind::String: {
            const std::string& s = v.AsString();
            lua_pushlstring(L, s.data(), s.size());
            return;
        }
        case VariantKind::Object:
            PushObjectRaw(L, v.AsObject());
            return;
        case VariantKind::Boxed:
            PushBoxedRaw(L, v.AsBoxed());
            return;
        case VariantKind::Function:
            PushFunctionRaw(L, v.AsFunction());
            return;
        case VariantKind::List:
            PushListRaw(L, v.ListPtr(),
                        hint && hint->kind == TypeKind::List ? hint->element : nullptr);
            return;
        case VariantKind::Map:
            PushMapRaw(L, v.MapPtr(), hint && hint->kind == TypeKind::Map ? hint->key : nullptr,
                       hint && hint->kind == TypeKind::Map ? hint->element : nullptr);
            return;
        case VariantKind::Script: {
            const LuaValue* value = LuaValue::Of(*v.AsScript(), L);
            if (!value || !value->Push(L)) lua_pushnil(L);  // another runtime's value
            return;
        }
    }
    lua_pushnil(L);
}

// With `life` given, the object cache is searched by address; otherwise the search goes through
// the table that the shared cache keeps for `sharedType`. A hit leaves exactly the cached userdata
// on the stack, and a miss leaves the stack as it was. The caller provides the free slots, up to
// three on the shared path.
bool LuaBinding::PushCached(lua_State* L, const void* key, const TypeInfo* sharedType,
                            const std::shared_ptr<void>* ptr, const engine::ObjectLife* life) {
    const int top = lua_gettop(L);
    if (life) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectCache);
    } else {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_SharedCache);
        if (lua_rawgetp(L, -1, sharedType) != LUA_TTABLE) {
            lua_settop(L, top);
            return false;
        }
    }
    if (lua_rawgetp(L, -1, key) == LUA_TUSERDATA) {
        auto* b = static_cast<LuaBox*>(lua_touserdata(L, -1));
        // The address alone does not prove identity: a new object may sit where a destroyed one
        // was while the old box still exists. The box holds a share of the old life record, so
        // that record's address cannot be reused and the comparison tells the two apart.
        bool same = life ? (b->kind == LuaBox::Kind::Object && b->life.get() == life)
                         : (b->kind == LuaBox::Kind::Shared && b->ptr == *ptr);
        if (same) {
            // On the shared path the cache is at top+1, the type's table at top+2 and the userdata
            // at top+3. Moving the userdata down to top+1 and cutting the stack there drops the
            // tables, and the shorter object path works the same way.
            lua_replace(L, top + 1);
            lua_settop(L, top + 1);
            return true;
        }
    }
    lua_settop(L, top);
    return false;
}

void LuaBinding::PushObjectRaw(lua_State* L, engine::Object* o) {
    if (!o || !o->Life()->object) {
        lua_pushnil(L);
        return;
    }
    if (PushCached(L, o, nullptr, nullptr, o->Life().get())) return;
    const TypeInfo* type = DynamicType(o);
    // The metatable first: the box owns nothing until its finalizer is set.
    PushMetatable(L, type);
    // The stack goes from (metatable, box) to (box, metatable) by the insert, and setmetatable
    // then pops the metatable, leaving the box on top.
    LuaBox* b = NewBox(L, LuaBox::Kind::Object);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    b->type = type;
    b->life = o->Life();
    // The cache entry comes last. If storing it raises a memory error, the box already has its
    // finalizer and its share, so the collector can clean it up.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectCache);
    lua_pushvalue(L, -2);
    lua_rawsetp(L, -2, o);
    lua_pop(L, 1);
}

void LuaBinding::PushBoxedRaw(lua_State* L, const Boxed& bx) {
    if (!bx.ptr) {
        lua_pushnil(L);
        return;
    }
    const TypeInfo* type = bx.type;
    // Value types skip the identity cache: pushing the same Boxed twice makes two userdata that
    // hold the same pointer. Other types reuse the userdata the script already has.
    const bool value = type && type->kind == TypeKind::Value;
    if (!value && PushCached(L, bx.ptr.get(), type, &bx.ptr, nullptr)) return;
    if (type)
        PushMetatable(L, type);
    else
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_PlainMeta);
    LuaBox* b = NewBox(L, value ? LuaBox::Kind::Value : LuaBox::Kind::Shared);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    b->type = type;
    b->ptr = bx.ptr;
    if (value) return;
    // One weak table per type: a member shares its owner's address.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_SharedCache);
    // The first box of a type creates that type's table. A null `type` works as well, since a null
    // light userdata is a valid table key, so untyped boxes share one table.
    if (lua_rawgetp(L, -1, type) != LUA_TTABLE) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_WeakValues);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, type);
    }
    // The stack is now (box, cache, type table), so -3 is the box. The final pop removes both
    // tables and leaves the box as the result.
    lua_pushvalue(L, -3);
    lua_rawsetp(L, -2, bx.ptr.get());
    lua_pop(L, 2);
}

LuaBox* LuaBinding::PushEmptyValueRaw(lua_State* L, const TypeInfo* t, int metatable) {
    metatable = lua_absindex(L, metatable);
    LuaBox* b = NewBox(L, LuaBox::Kind::Value);
    lua_pushvalue(L, metatable);
    lua_setmetatable(L, -2);
    b->type = t;
    return b;
}

void LuaBinding::PushFunctionRaw(lua_State* L, const engine::FunctionPtr& f) {
    if (!f) {
        lua_pushnil(L);
        return;
    }
    // A function that came from this Lua state goes back as the original Lua function, not as a
    // userdata wrapped around its wrapper.
    if (auto* lf = dynamic_cast<LuaFunction*>(f.get()); lf && lf->SameState(L)) {
        if (!lf->Push(L)) lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectCache);
    // Functions share the cache table with engine objects, both keyed by address, so the kind is
    // checked before `fn` is compared.
    if (lua_rawgetp(L, -1, f.get()) == LUA_TUSERDATA) {
        auto* b = static_cast<LuaBox*>(lua_touserdata(L, -1));
        if (b->kind == LuaBox::Kind::Function && b->fn == f) {
            lua_remove(L, -2);
            return;
        }
    }
    // Only the value that did not match is popped. The cache table stays below the new box for the
    // store at -3 and is removed at the end.
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_FunctionMeta);
    LuaBox* b = NewBox(L, LuaBox::Kind::Function);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    b->fn = f;
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, f.get());
    lua_remove(L, -2);
}

void LuaBinding::PushListRaw(lua_State* L, const std::shared_ptr<VariantList>& list,
                             const TypeInfo* element) {
    if (!list) {
        lua_pushnil(L);
        return;
    }
    // Lists are not cached, so each push makes a new proxy, but all proxies of one list share the
    // same VariantList and see each other's changes. A null `element` means the elements have no
    // declared type.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ListMeta);
    LuaBox* b = NewBox(L, LuaBox::Kind::List);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    b->list = list;
    b->element = element;
}

void LuaBinding::PushMapRaw(lua_State* L, const std::shared_ptr<VariantMap>& map,
                            const TypeInfo* key, const TypeInfo* value) {
    if (!map) {
        lua_pushnil(L);
        return;
    }
    // As with lists, each push makes a new proxy over the same shared map. The type pointers are
    // stored as they are and must outlive the box.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_MapMeta);
    LuaBox* b = NewBox(L, LuaBox::Kind::Map);
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    b->map = map;
    b->key = key;
    b->element = value;
}

// The aliasing constructor gives a pointer that is not null but has no owner, so PushBoxedRaw does
// not take the handle for nil, and dropping the last copy deletes nothing. A null type becomes
// nil.
Variant LuaBinding::TypeHandle(const TypeInfo* t) {
    if (!t) return Variant();
    // Registry entries live for the whole process: the handle owns nothing.
    std::shared_ptr<void> alias(std::shared_ptr<void>(), const_cast<TypeInfo*>(t));
    return Variant(Boxed{alias, &TypeRegistry::Get<TypeInfo>()});
}

// The inverse of TypeHandle. The cast is valid only because the box's type is first checked to be
// TypeInfo itself; any other value gives null.
const TypeInfo* LuaBinding::TypeFromHandle(const Variant& v) {
    if (v.Kind() != VariantKind::Boxed) return nullptr;
    const Boxed& b = v.AsBoxed();
    if (b.type != &TypeRegistry::Get<TypeInfo>()) return nullptr;
    return static_cast<const TypeInfo*>(b.ptr.get());
}

// ---- reading Lua values ----

std::string LuaBinding::Describe(lua_State* L, int idx) {
    // Integers and floats are named apart because Match scores them differently, so an overload
    // error shows which one was given. Boxes are tried before packets, and a userdata that is
    // neither is just "userdata".
    switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
            return lua_isinteger(L, idx) ? "integer" : "number";
        case LUA_TUSERDATA:
            if (LuaBox* b = ToBox(L, idx)) return BoxTypeName(b);
            if (LuaPacket* p = ToPacket(L, idx)) return p->type->fullName;
            return "userdata";
        case LUA_TTABLE:
            if (const TypeInfo* t = TypeOfClassTable(L, idx)) return "class " + t->fullName;
            return "table";
        default:
            return luaL_typename(L, idx);
    }
}

// A class table is known by an entry in its metatable, keyed by the address of this binding's
// `m_ClassCache`. A metatable without that entry yields nil, which reads as a null type. Every
// path leaves the stack as it found it.
const TypeInfo* LuaBinding::TypeOfClassTable(lua_State* L, int idx) {
    if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return nullptr;
    // A light-userdata key: the look-up allocates nothing.
    lua_rawgetp(L, -1, &m_ClassCache);
    auto* t = static_cast<const TypeInfo*>(lua_touserdata(L, -1));
    lua_pop(L, 2);
    return t;
}

// Rates how well a value fits, without converting it: -1 does not fit, 0 is nil, 1 is a loose fit
// such as an untyped parameter, and 4 is the exact native type. Since nil scores 0 for a typed
// parameter and 1 for an untyped one, a nil argument prefers the untyped overload.
int LuaBinding::Match(lua_State* L, int idx, const TypeInfo* want) {
    if (!want || want->kind == TypeKind::Any) return 1;
    const int lt = lua_type(L, idx);
    switch (lt) {
        case LUA_TNONE:
        case LUA_TNIL:
            return 0;
        case LUA_TBOOLEAN:
            return want->kind == TypeKind::Primitive && want->primitive == Primitive::Bool ? 3 : -1;
        case LUA_TNUMBER: {
            const bool isInt = lua_isinteger(L, idx);
            bool integral = isInt;
            if (!isInt) {
                double d = lua_tonumber(L, idx);
                integral = std::isfinite(d) && std::trunc(d) == d;
            }
            if (want->kind == TypeKind::Enum) return integral ? 3 : -1;
            if (want->kind != TypeKind::Primitive) return -1;
            // An integer 3 scores 3 for an integer parameter and 2 for a float one. The float 3.0
            // scores 2 and 3 the other way round, and 3.5 fits only the float parameter.
            if (IsIntegerPrimitive(want->primitive)) return isInt ? 3 : (integral ? 2 : -1);
            if (IsFloatPrimitive(want->primitive)) return isInt ? 2 : 3;
            return -1;
        }
        case LUA_TSTRING:
            if (want->kind == TypeKind::Primitive && want->primitive == Primitive::String) return 3;
            if (want->kind == TypeKind::Enum) {
                size_t len = 0;
                const char* s = lua_tolstring(L, idx, &len);
                // A known enum name scores below a plain string parameter, so an overload that
                // takes a string wins over one that takes the enum.
                return want->EnumValue(std::string_view(s, len)) ? 2 : -1;
            }
            // Any string is accepted for a type parameter here; whether a type of that name exists
            // is checked only in ToVariantDepth, which throws if not.
            if (want == m_TypeType) return 2;
            return -1;
        case LUA_TFUNCTION:
            return want->kind == TypeKind::Function ? 3 : -1;
        case LUA_TTABLE:
            if (want == m_TypeType) return TypeOfClassTable(L, idx) ? 3 : -1;
            // The contents are not examined, so a list and a map parameter tie at 2 and the order
            // of the overloads decides. A record scores only 1 and needs a default factory to fill
            // in.
            if (want->kind == TypeKind::List || want->kind == TypeKind::Map) return 2;
            if ((want->kind == TypeKind::Value || want->kind == TypeKind::Class) &&
                want->makeDefault && !TypeOfClassTable(L, idx))
                return 1;
            return -1;
        case LUA_TUSERDATA: {
            LuaBox* b = ToBox(L, idx);
            if (!b) {
                // Packets score like boxes, 4 for the exact type and 3 for a base, and scoring
                // alone does not create the packet's buffer.
                LuaPacket* p = ToPacket(L, idx);
                if (!p || !p->type->IsA(want)) return -1;
                return p->type == want ? 4 : 3;
            }
            switch (b->kind) {
                case LuaBox::Kind::Function:
                    return want->kind == TypeKind::Function ? 3 : -1;
                case LuaBox::Kind::List:
                    return want->kind == TypeKind::List ? 3 : -1;
                case LuaBox::Kind::Map:
                    return want->kind == TypeKind::Map ? 3 : -1;
                default:
                    if (b->type && b->type->IsA(want)) return b->type == want ? 4 : 3;
                    return -1;
            }
        }
        default:
            return -1;
    }
}

// The index is made absolute because the conversion pushes values, which would shift what a
// negative index refers to.
Variant LuaBinding::ToVariant(lua_State* L, int idx, const TypeInfo* want) {
    return ToVariantDepth(L, lua_absindex(L, idx), want, 0);
}

// Copies the table's entries, where an untyped ToVariant would keep the table as a script value.
// Only the outer level is copied: nested plain tables have no wanted type and stay script values.
Variant LuaBinding::ToContainer(lua_State* L, int idx) {
    idx = lua_absindex(L, idx);
    if (lua_type(L, idx) != LUA_TTABLE)
        throw VariantError(engine::Format("expected a table, got {0}", luaL_typename(L, idx)));
    return TableToContainer(L, idx, nullptr, 0);
}

// Starts from a default-made value and sets one field per table entry, so fields the table does
// not name keep their defaults. `idx` must be absolute, and on an exception the stack returns to
// its height at entry.
Variant LuaBinding::TableToRecord(lua_State* L, int idx, const TypeInfo* want, int depth) {
    if (!want->makeDefault)
        throw VariantError(engine::Format("a {0} cannot be made from a table", want->fullName));
    Variant v = want->makeDefault();
    // This pointer is into the storage that `v` holds, so `v` must stay alive and unchanged until
    // all fields are set.
    void* self = v.AsBoxed().ptr.get();
    const int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        // The type is tested before lua_tolstring, which would turn a number key into a string in
        // place and confuse the next lua_next.
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_settop(L, top);
            throw VariantError(
                engine::Format("a {0} is made from a table with field names", want->fullName));
        }
        size_t len = 0;
        const char* key = lua_tolstring(L, -2, &len);
        const FieldInfo* f = FindPublicField(want, std::string_view(key, len), false);
        if (!f || !f->set) {
            std::string name(key, len);
            lua_settop(L, top);
            throw VariantError(
                engine::Format("{0} has no writable field '{1}'", want->fullName, name));
        }
        try {
            // The value is on top of the stack, and a nested table is converted by the field's own
            // type one level deeper.
            f->set(self, ToVariantDepth(L, lua_gettop(L), f->type, depth + 1));
        } catch (...) {
            lua_settop(L, top);
            throw;
        }
        lua_pop(L, 1);
    }
    return v;
}

Variant LuaBinding::TableToContainer(lua_State* L, int idx, const TypeInfo* want, int depth) {
    const TypeKind k = want ? want->kind : TypeKind::Any;
    const int top = lua_gettop(L);
    try {
        // Without a wanted kind, a table with a sequence part becomes a list and any other table a
        // map. So {10, 20, x = 1} gives the list 10, 20 without x, and {} gives an empty map,
        // unless a list was asked for.
        const bool asList = k == TypeKind::List || (k != TypeKind::Map && lua_rawlen(L, idx) > 0);
        if (asList) {
            const TypeInfo* elem = k == TypeKind::List ? want->element : nullptr;
            VariantList list;
            const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
            list.reserve(static_cast<size_t>(n));
            // Lua counts from 1, so element 1 lands at index 0 of the list. A hole within the
            // length becomes a nil Variant and the later elements keep their positions.
            for (lua_Integer i = 1; i <= n; ++i) {
                lua_rawgeti(L, idx, i);
                list.push_back(ToVariantDepth(L, lua_gettop(L), elem, depth + 1));
                lua_pop(L, 1);
            }
            return Variant::List(std::move(list));
        }
        const TypeInfo* key = k == TypeKind::Map ? want->key : nullptr;
        const TypeInfo* value = k == TypeKind::Map ? want->element : nullptr;
        VariantMap map;
        lua_pushnil(L);
        // Pairs are appended in lua_next's order, which Lua does not specify. Only the value is
        // popped after each round, because lua_next needs the key to go on.
        while (lua_next(L, idx)) {
            const int at = lua_gettop(L);
            Variant kv = ToVariantDepth(L, at - 1, key, depth + 1);
            Variant vv = ToVariantDepth(L, at, value, depth + 1);
            map.emplace_back(std::move(kv), std::move(vv));
            lua_pop(L, 1);
        }
        return Variant::Map(std::move(map));
    } catch (...) {
        // Whatever a failed conversion left on the stack is dropped before the exception moves on,
        // so callers that catch it find the stack as they left it.
        lua_settop(L, top);
        throw;
    }
}

Variant LuaBinding::ToVariantDepth(lua_State* L, int idx, const TypeInfo* want, int depth) {
    // The outermost value has depth 0, so 64 levels of nesting pass and the next one throws. This
    // also ends the recursion for a table that contains itself.
    if (depth > kMaxDepth) throw VariantError("tables nest too deep (or refer to themselves)");
    // Each level reserves its own slots, since the enclosing levels keep their keys and values on
    // the stack while a nested value is converted.
    if (!lua_checkstack(L, 4)) throw VariantError("the Lua stack is full");
    const bool untyped = !want || want->kind == TypeKind::Any;
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return Variant();
        case LUA_TBOOLEAN:
            return Variant(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: {
            if (lua_isinteger(L, idx)) return Variant(static_cast<int64_t>(lua_tointeger(L, idx)));
            double d = lua_tonumber(L, idx);
            // Enum and integer targets take a float only if it is whole: 3.0 passes, still as a
            // float Variant, while 3.5, infinities and NaN throw. An integer has already returned
            // above, even for a float target.
            if (want && (want->kind == TypeKind::Enum || (want->kind == TypeKind::Primitive &&
                                                          IsIntegerPrimitive(want->primitive)))) {
                if (!(std::isfinite(d) && std::trunc(d) == d))
                    throw VariantError(engine::Format("expected {0}, got a number with a fraction",
                                                      want->fullName));
            }
            return Variant(d);
        }
        case LUA_TSTRING: {
            size_t len = 0;
            const char* s = lua_tolstring(L, idx, &len);
            if (want && want->kind == TypeKind::Enum) {
                auto v = want->EnumValue(std::string_view(s, len));
                if (!v)
                    throw VariantError(engine::Format("{0} has no value '{1}'", want->fullName,
                                                      std::string_view(s, len)));
                return Variant(*v);
            }
            if (want && want == m_TypeType) {
                const TypeInfo* t = TypeRegistry::Instance().FindByName(std::string_view(s, len));
                if (!t)
                    throw VariantError(
                        engine::Format("no type is named '{0}'", std::string_view(s, len)));
                return TypeHandle(t);
            }
            return Variant(std::string(s, len));
        }
        case LUA_TFUNCTION:
            return Variant(engine::FunctionPtr(LuaFunction::Create(L, idx)));
        case LUA_TTABLE: {
            // This check comes before the wanted type is considered, so a class table always means
            // the type itself and is never read as a record or container.
            if (const TypeInfo* t = TypeOfClassTable(L, idx)) return TypeHandle(t);
            const TypeKind k = want ? want->kind : TypeKind::Any;
            if (k == TypeKind::Value || k == TypeKind::Class)
                return TableToRecord(L, idx, want, depth);
            if (k == TypeKind::List || k == TypeKind::Map)
                return TableToContainer(L, idx, want, depth);
            // Given as itself: the receiver sees the same table.
            return Variant(LuaValue::Create(L, idx));
        }
        case LUA_TUSERDATA: {
            LuaBox* b = ToBox(L, idx);
            if (!b) {
                // A packet given as an untyped value stays itself (it has no
                // identity-cache entry that would bring the same userdata back).
                if (untyped) return Variant(LuaValue::Create(L, idx));
                // With a wanted type, the packet is replaced by its native value, which creates
                // its buffer on first use. Any other userdata without a box is refused here.
                if (ToPacket(L, idx)) return PacketToVariant(L, idx);
                throw VariantError("a userdata that is not a native object cannot be passed");
            }
            switch (b->kind) {
                case LuaBox::Kind::Object:
                    return Variant(b->GetObject());
                case LuaBox::Kind::Function:
                    return Variant(b->fn);
                case LuaBox::Kind::List:
                    return Variant(b->list);
                case LuaBox::Kind::Map:
                    return Variant(b->map);
                // Value and Shared boxes both end here, and the Variant is made from the box's own
                // shared pointer and type.
                default:
                    return Variant(Boxed{b->ptr, b->type});
            }
        }
        case LUA_TTHREAD:
        case LUA_TLIGHTUSERDATA:
            // Coroutines and light userdata have no native counterpart, so they pass only as
            // untyped script values; with a wanted type they fall through to the error.
            if (untyped) return Variant(LuaValue::Create(L, idx));
            [[fallthrough]];
        default:
            throw VariantError(engine::Format("a {0} cannot be passed", luaL_typename(L, idx)));
    }
}

}  // namespace brio::lua
