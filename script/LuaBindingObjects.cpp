// Object metamethods: reading and writing fields and properties of instances
// and classes, equality, text, collection, and the globals IsNull and typeof.
#include "engine/Format.h"
#include "engine/Node.h"
#include "script/LuaBindingInternal.h"
#include "script/LuaFunction.h"

namespace brio::lua {

using engine::Boxed;
using engine::FieldInfo;
using engine::TypeInfo;
using engine::TypeRegistry;
using engine::Variant;
using engine::VariantKind;

namespace detail {

// Only boxes that hold an instance can match. Functions, lists and maps answer false whatever
// their type pointer says, and so does a null box, a null type or a box without a type.
bool BoxIsA(const LuaBox* b, const TypeInfo* t) {
    if (!b || !t) return false;
    if (b->kind != LuaBox::Kind::Object && b->kind != LuaBox::Kind::Shared &&
        b->kind != LuaBox::Kind::Value)
        return false;
    return b->type && b->type->IsA(t);
}

// The box must not be null. A list without a known element type is plain "List", and any kind
// without a case of its own falls back to "userdata" when it has no type.
std::string BoxTypeName(const LuaBox* b) {
    switch (b->kind) {
        case LuaBox::Kind::Function:
            return "function";
        case LuaBox::Kind::List:
            return b->element ? "List<" + b->element->fullName + ">" : "List";
        case LuaBox::Kind::Map:
            return "Map";
        default:
            return b->type ? b->type->fullName : "userdata";
    }
}

void ThrowDestroyed(std::string_view member, const LuaBox* b) {
    // An object that went with its owner (an unloaded bundle) says why.
    const std::string why =
        b && b->kind == LuaBox::Kind::Object && b->life && !b->life->epitaph.empty()
            ? " (" + b->life->epitaph + ")"
            : "";
    throw BindingError(
        engine::Format("{0}: the {1} object has been destroyed{2} (test it with IsNull)", member,
                       b && b->type ? b->type->fullName : "engine", why));
}

Variant OwnerOf(const LuaBox* b) {
    if (b->kind == LuaBox::Kind::Object) return Variant(b->GetObject());
    if (!b->HoldsPtr()) return Variant();
    return Variant(Boxed{b->ptr, b->type});
}

// Follows Lua's own conversion: 3, 3.0 and the string "3" all give 3, while 3.5 fails. On failure
// `out` keeps its old value.
bool IntegerAt(lua_State* L, int idx, int64_t& out) {
    int isnum = 0;
    lua_Integer i = lua_tointegerx(L, idx, &isnum);
    if (isnum) {
        out = i;
        return true;
    }
    return false;
}

// The slot depends on the closure: instance metamethods keep their members table in upvalue 1 and
// the type in 2, while the class table functions keep the type in 1.
const TypeInfo* UpvalueType(lua_State* L, int n) {
    return static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(n)));
}

// Always throws, judging the key at stack index 2. The type test comes first because lua_tostring
// gives null for a key that is neither string nor number.
void ThrowBadKey(lua_State* L, const TypeInfo* type) {
    if (lua_type(L, 2) != LUA_TSTRING)
        throw BindingError(engine::Format("{0} cannot be indexed with a {1}", type->fullName,
                                          luaL_typename(L, 2)));
    throw BindingError(
        engine::Format("{0} has no member '{1}'", type->fullName, lua_tostring(L, 2)));
}

std::string MemberName(const TypeInfo* type, const FieldInfo* f) {
    return type->fullName + "." + f->name;
}

// Never returns null: a key that isn't a string, an unknown name, a method and a field without a
// setter each throw. Callers can use the result and its setter unchecked.
const FieldInfo* WritableField(lua_State* L, const TypeInfo* type) {
    if (lua_type(L, 2) != LUA_TSTRING) ThrowBadKey(L, type);
    // lua_rawget replaces the key it is given, so a copy is looked up and the original stays at 2
    // for the error texts.
    lua_pushvalue(L, 2);
    int t = lua_rawget(L, lua_upvalueindex(1));
    const FieldInfo* f =
        t == LUA_TLIGHTUSERDATA ? static_cast<const FieldInfo*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    if (t == LUA_TFUNCTION)
        throw BindingError(engine::Format("{0}.{1} is a method and cannot be assigned",
                                          type->fullName, lua_tostring(L, 2)));
    if (!f) ThrowBadKey(L, type);
    if (!f->set) throw BindingError(MemberName(type, f) + " is read-only");
    return f;
}

namespace {

int GetField(lua_State* L, LuaBox* box, const FieldInfo* f, const TypeInfo* type) {
    if (!f->get) throw BindingError(MemberName(type, f) + " is write-only");
    Variant v;
    if (f->isStatic) {
        v = f->get(nullptr);
    } else {
        void* self = box ? box->Self() : nullptr;
        if (!self) ThrowDestroyed(MemberName(type, f), box);
        // A member object of a shared owner is the member itself.
        if (f->getShared && box->kind == LuaBox::Kind::Shared)
            v = f->getShared(box->ptr);
        else
            v = f->get(self);
    }
    PushSafe(L, v, f->type);
    if (!f->isStatic && f->set && (v.Kind() == VariantKind::List || v.Kind() == VariantKind::Map)) {
        // A container read from a field writes its changes back through it.
        LuaBox* proxy = LuaBinding::ToBox(L, -1);
        if (proxy && (proxy->kind == LuaBox::Kind::List || proxy->kind == LuaBox::Kind::Map))
            proxy->owner = std::make_unique<LuaBox::Owner>(LuaBox::Owner{OwnerOf(box), f});
    }
    return 1;
}

// Both boxes must be of Kind::Value. Types must match exactly, so a derived value never equals a
// base one. The stored fields are then compared one by one up the base chain: (1, 2) and (1, 3)
// part at the second field.
bool ValuesEqual(const LuaBox* a, const LuaBox* b) {
    if (a->type != b->type) return false;
    if (a->ptr == b->ptr) return true;
    bool any = false;
    for (const TypeInfo* t = a->type; t; t = t->base)
        for (auto& f : t->fields) {
            if (f.isStatic || f.isProperty || !f.get) continue;
            any = true;
            if (!(f.get(a->ptr.get()) == f.get(b->ptr.get()))) return false;
        }
    // With no field to compare, nothing shows that two separate instances are equal, so such a
    // type is equal only to itself by pointer.
    return any;
}

std::string Text(const LuaBox* b) {
    switch (b->kind) {
        case LuaBox::Kind::Object: {
            // GetObject is null for a destroyed object. It still gets a text here, so printing one
            // doesn't raise as reading its fields does.
            engine::Object* o = b->GetObject();
            std::string type = b->type ? b->type->fullName : "Object";
            return o ? type + ": " + o->GetName() : type + " (destroyed)";
        }
        case LuaBox::Kind::Value: {
            std::string s = (b->type ? b->type->fullName : std::string("value")) + "(";
            bool first = true;
            // The type's own fields come first, then those of its bases, as in "T(1, 2)" for two
            // fields holding 1 and 2.
            for (const TypeInfo* t = b->type; t; t = t->base)
                for (auto& f : t->fields) {
                    if (f.isStatic || f.isProperty || !f.get) continue;
                    if (!first) s += ", ";
                    first = false;
                    s += f.get(b->ptr.get()).ToString();
                }
            return s + ")";
        }
        case LuaBox::Kind::Shared:
            return (b->type ? b->type->fullName : std::string("object"));
        case LuaBox::Kind::Function:
            return "native function";
        case LuaBox::Kind::List:
            return engine::Format("List({0})", b->list ? b->list->size() : 0);
        case LuaBox::Kind::Map:
            return engine::Format("Map({0})", b->map ? b->map->size() : 0);
    }
    return "userdata";
}

}  // namespace

// obj.key: methods from the members table, fields through their getters.
int InstanceIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    int t = lua_rawget(L, lua_upvalueindex(1));
    if (t == LUA_TFUNCTION) return 1;
    const FieldInfo* f =
        t == LUA_TLIGHTUSERDATA ? static_cast<const FieldInfo*>(lua_touserdata(L, -1)) : nullptr;
    lua_pop(L, 1);
    if (f && f->directGet)
        if (int r = DirectGet(L, f); r >= 0) return r;
    return Run(L, [L, f]() -> int {
        LuaBox* box = LuaBinding::ToBox(L, 1);
        const TypeInfo* type = UpvalueType(L, 2);
        if (!f) ThrowBadKey(L, type);
        return GetField(L, box, f, type);
    });
}

// A type with methods only has its members table as __index; a key it lacks
// comes here (the members table at 1, the type upvalue 1).
int MissingMember(lua_State* L) {
    return Run(L, [L]() -> int { ThrowBadKey(L, UpvalueType(L, 1)); });
}

// obj.key = value: fields and properties with a setter.
int InstanceNewIndex(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_pushvalue(L, 2);
        const bool field = lua_rawget(L, lua_upvalueindex(1)) == LUA_TLIGHTUSERDATA;
        const auto* f = field ? static_cast<const FieldInfo*>(lua_touserdata(L, -1)) : nullptr;
        lua_pop(L, 1);
        if (f && f->directSet)
            if (int r = DirectSet(L, f, UpvalueType(L, 2)); r >= 0) return r;
    }
    return Run(L, [L]() -> int {
        LuaBox* box = LuaBinding::ToBox(L, 1);
        const TypeInfo* type = UpvalueType(L, 2);
        const FieldInfo* f = WritableField(L, type);
        std::string member = MemberName(type, f);
        void* self = nullptr;
        if (!f->isStatic) {
            self = box ? box->Self() : nullptr;
            if (!self) ThrowDestroyed(member, box);
        }
        CallNamed(member, [&] { f->set(self, BindingOf(L).ToVariant(L, 3, f->type)); });
        return 0;
    });
}

int Equal(lua_State* L) {
    LuaBox* a = LuaBinding::ToBox(L, 1);
    LuaBox* b = LuaBinding::ToBox(L, 2);
    bool eq = false;
    // Taken when at least one side is a packet or part and at least one is not a box; two boxes go
    // to the comparison by kind below.
    if ((!a || !b) && (ToPacket(L, 1) || ToPacket(L, 2))) {
        // A packet or a part of one against a box: the same native member.
        auto side = [L](int i, LuaBox* box, const TypeInfo*& type) -> void* {
            if (box) {
                type = box->type;
                // Only a shared box can point at the memory a packet or its part stands for, so
                // other kinds compare as unequal.
                return box->kind == LuaBox::Kind::Shared ? box->ptr.get() : nullptr;
            }
            LuaPacket* p = ToPacket(L, i);
            if (!p) return nullptr;
            type = p->type;
            return PacketSelf(L, i);
        };
        const TypeInfo *ta = nullptr, *tb = nullptr;
        void* sa = side(1, a, ta);
        void* sb = side(2, b, tb);
        // The address alone is not enough: a struct and its first member both sit at offset 0 and
        // differ only in type. A null side is never equal.
        eq = sa && sa == sb && ta == tb;
    } else if (a && b && a->kind == b->kind) {
        switch (a->kind) {
            case LuaBox::Kind::Object:
                // The life pointers are compared without asking for the object, so the answer
                // doesn't depend on whether it still exists.
                eq = a->life == b->life;
                break;
            case LuaBox::Kind::Shared:
                eq = a->ptr == b->ptr && a->type == b->type;
                break;
            case LuaBox::Kind::Function:
                eq = a->fn == b->fn;
                break;
            case LuaBox::Kind::List:
                eq = a->list == b->list;
                break;
            case LuaBox::Kind::Map:
                eq = a->map == b->map;
                break;
            case LuaBox::Kind::Value:
                // Field getters may throw, hence Run. Its return value carries the answer here,
                // not a count of pushed results.
                eq = Run(L, [&]() -> int { return ValuesEqual(a, b) ? 1 : 0; }) == 1;
                break;
        }
    }
    lua_pushboolean(L, eq);
    return 1;
}

int ToString(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = LuaBinding::ToBox(L, 1);
        LuaPacket* p = b ? nullptr : ToPacket(L, 1);
        PushStringSafe(L, b ? Text(b) : p ? p->type->fullName : std::string("userdata"));
        return 1;
    });
}

int Collect(lua_State* L) {
    if (LuaBox* b = LuaBinding::ToBox(L, 1)) {
        b->~LuaBox();
        // Marks the memory as no longer a box. A script that still reaches it from another
        // finalizer then gets null from ToBox, and a second call here does nothing.
        b->magic = 0;
    }
    return 0;
}

// Class tables: static fields read and written through the registry;
// other keys may be added by scripts.
int StaticIndex(lua_State* L) {
    // Only a string finds anything in the table of static fields (left on the
    // stack: results are taken from the top).
    lua_pushvalue(L, 2);
    const bool known = lua_rawget(L, lua_upvalueindex(2)) == LUA_TLIGHTUSERDATA;
    const auto* found = known ? static_cast<const FieldInfo*>(lua_touserdata(L, -1)) : nullptr;
    lua_settop(L, 2);
    if (found && found->directGet)
        if (int r = DirectGet(L, found); r >= 0) return r;
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    return Run(L, [L, found]() -> int {
        const TypeInfo* type = UpvalueType(L, 1);
        // A field registered after the class table was made is looked up by name.
        const FieldInfo* f = found ? found : FindPublicField(type, lua_tostring(L, 2), true);
        if (!f) {
            lua_pushnil(L);
            return 1;
        }
        if (!f->get) throw BindingError(type->fullName + "." + f->name + " is write-only");
        PushSafe(L, f->get(nullptr), f->type);
        return 1;
    });
}

int StaticNewIndex(lua_State* L) {
    // 1: a key of the script's own, set below, outside the C++ frame.
    int own = Run(L, [L]() -> int {
        const TypeInfo* type = UpvalueType(L, 1);
        // The type test also protects the key: lua_tostring turns a number into a string in place,
        // so key 5 would be stored below as "5".
        const FieldInfo* f = lua_type(L, 2) == LUA_TSTRING
                                 ? FindPublicField(type, lua_tostring(L, 2), true)
                                 : nullptr;
        if (!f) {
            // Refused so that a script can't store a value under an instance member's name and
            // believe it has set that member.
            if (lua_type(L, 2) == LUA_TSTRING && FindPublicField(type, lua_tostring(L, 2), false))
                throw BindingError(engine::Format("{0}.{1} is an instance member", type->fullName,
                                                  lua_tostring(L, 2)));
            return 1;
        }
        std::string member = type->fullName + "." + f->name;
        if (!f->set) throw BindingError(member + " is read-only");
        CallNamed(member, [&] { f->set(nullptr, BindingOf(L).ToVariant(L, 3, f->type)); });
        return 0;
    });
    if (own == 1) {
        // Drops anything left above the arguments, so that key and value are on top as lua_rawset
        // expects. The raw write doesn't call this metamethod again.
        lua_settop(L, 3);
        lua_rawset(L, 1);
    }
    return 0;
}

int ClassToString(lua_State* L) {
    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "__name");
    return 1;
}

// Never throws for a destroyed object, which makes it the test to use before touching one. A
// missing argument counts as null; false, 0 and "" do not.
int IsNull(lua_State* L) {
    bool null = false;
    switch (lua_type(L, 1)) {
        case LUA_TNONE:
        case LUA_TNIL:
            null = true;
            break;
        case LUA_TUSERDATA:
            if (LuaBox* b = LuaBinding::ToBox(L, 1)) {
                switch (b->kind) {
                    case LuaBox::Kind::Object:
                        null = b->GetObject() == nullptr;
                        break;
                    case LuaBox::Kind::Function:
                        null = !b->fn || b->fn->IsDisposed();
                        break;
                    case LuaBox::Kind::List:
                        null = !b->list;
                        break;
                    case LuaBox::Kind::Map:
                        null = !b->map;
                        break;
                    default:
                        // Shared and value boxes are null only when they hold no pointer. Userdata
                        // that is not a box, such as a packet, keeps the initial false.
                        null = !b->ptr;
                        break;
                }
            }
            break;
        default:
            break;
    }
    lua_pushboolean(L, null);
    return 1;
}

int TypeOf(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBinding& b = BindingOf(L);
        const TypeInfo* t = nullptr;
        if (lua_type(L, 1) == LUA_TTABLE) {
            t = b.TypeOfClassTable(L, 1);
        } else if (lua_type(L, 1) == LUA_TSTRING) {
            // A string is taken as the name of a type to look up, not as a value whose type is
            // wanted.
            t = TypeRegistry::Instance().FindByName(lua_tostring(L, 1));
        } else if (LuaBox* box = LuaBinding::ToBox(L, 1)) {
            t = box->type;
        } else if (LuaPacket* p = ToPacket(L, 1)) {
            t = p->type;
        }
        // An unknown name, a table that is no class table, a box without a type and plain Lua
        // values such as numbers all give nil, not an error.
        if (!t) {
            lua_pushnil(L);
            return 1;
        }
        b.PushType(L, t);
        return 1;
    });
}

}  // namespace detail

}  // namespace brio::lua
