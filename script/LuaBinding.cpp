/*
 * Gives Lua scripts access to the types of the engine's TypeRegistry. Open creates the caches and
 * shared metatables, then places each bound type as a class table among the globals; instances
 * travel as LuaBox userdata whose metatables find fields and overload sets. A script call enters
 * through a C function, has its arguments scored by Match and converted by ToVariant, and its
 * result pushed by Push. Failures are thrown as C++ exceptions, stored per thread, and raised in
 * Lua once the C++ frames have ended. L() follows the running coroutine through UseThread.
 */
#include "script/LuaBinding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <unordered_set>

#include "engine/Component.h"
#include "engine/Format.h"
#include "engine/Node.h"
#include "script/LuaError.h"
#include "script/LuaFunction.h"
#include "script/LuaStackGuard.h"
#include "script/LuaState.h"

namespace brio::lua {

using engine::Boxed;
using engine::FieldInfo;
using engine::MethodInfo;
using engine::Primitive;
using engine::TypeInfo;
using engine::TypeKind;
using engine::TypeRegistry;
using engine::Variant;
using engine::VariantError;
using engine::VariantKind;
using engine::VariantList;
using engine::VariantMap;

namespace {

// Nesting limit of ToVariantDepth: the outermost value has depth 0, depth 64 is still accepted and
// 65 throws. Without it a table that contains itself would recurse until the C++ stack overflows.
constexpr int kMaxDepth = 64;

// The error of the last protected frame, raised right after it returned.
thread_local std::string tl_Error;
// Whether RaiseStored puts the script position in front of tl_Error; false when the text already
// carries one.
thread_local bool tl_ErrorWhere = true;

// Thrown for misuse by a script. It is not a LuaError, so StoreErrorFrom asks for the script's
// position to be added to its text.
class BindingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs a registry call; a C++ failure becomes a BindingError naming `member`,
// a Lua error passes through unchanged.
template <typename F>
decltype(auto) CallNamed(const std::string& member, F&& fn) {
    // LuaError must be caught before std::exception: it is a std::exception too, and the second
    // handler would wrap it in a BindingError, which loses its type and gets a second position.
    try {
        return fn();
    } catch (const LuaError&) {
        throw;
    } catch (const std::exception& e) {
        throw BindingError(member + ": " + e.what());
    }
}

// The binding is found from the state on each call, so the C functions need no upvalue for it.
LuaBinding& BindingOf(lua_State* L) {
    return LuaState::From(L)->Binding();
}

// Splits the primitives for Match and ToVariantDepth: these eight refuse a number with a fraction.
// Bool and String fall under default.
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

// Accepts ASCII letters, digits and underscores with no leading digit, so that a type can be
// written in a script as a plain name. A name with template brackets or a space fails, which keeps
// such types out of the globals.
bool IsIdentifier(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (char c : s)
        if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9')))
            return false;
    return true;
}

// An empty string passes, since a type without a namespace is placed straight into the globals.
bool IsDottedIdentifier(std::string_view s) {
    if (s.empty()) return true;
    size_t start = 0;
    // The test is <= so that a trailing dot is caught: for "a." the second round starts at 2, the
    // size, sees an empty part and fails. For "a" the start becomes 2, past the size of 1, and the
    // loop ends.
    while (start <= s.size()) {
        size_t end = s.find('.', start);
        if (end == std::string_view::npos) end = s.size();
        if (!IsIdentifier(s.substr(start, end - start))) return false;
        start = end + 1;
    }
    return true;
}

// Primitives, lists, maps, functions and the other kinds get no class table, because they cross
// into Lua as plain values or proxies.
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

// Parameter list for the "expected" part of an error message; a parameter without type information
// shows as "?".
std::string Signature(const MethodInfo& m) {
    std::string s = "(";
    for (size_t i = 0; i < m.params.size(); ++i) {
        if (i) s += ", ";
        s += m.params[i] ? m.params[i]->fullName : "?";
    }
    return s + ")";
}

std::string Signature(const engine::ConstructorInfo& c) {
    std::string s = "(";
    for (size_t i = 0; i < c.params.size(); ++i) {
        if (i) s += ", ";
        s += c.params[i] ? c.params[i]->fullName : "?";
    }
    return s + ")";
}

// Compares types only and does not ask whether the object is still alive. A call on a destroyed
// object therefore still finds its overload and then gets the precise error from ThrowDestroyed.
bool BoxIsA(const LuaBox* b, const TypeInfo* t) {
    if (!b || !t) return false;
    if (b->kind != LuaBox::Kind::Object && b->kind != LuaBox::Kind::Shared &&
        b->kind != LuaBox::Kind::Value)
        return false;
    return b->type && b->type->IsA(t);
}

// Name of a boxed value for error messages. The element type of a list is shown when known, as in
// "List<" plus the type's full name plus ">".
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

// Lets a script author tell a dead object from a missing argument. The member name comes first, as
// in the other binding errors.
[[noreturn]] void ThrowDestroyed(std::string_view member, const LuaBox* b) {
    throw BindingError(
        engine::Format("{0}: the {1} object has been destroyed (test it with IsNull)", member,
                       b->type ? b->type->fullName : "engine"));
}

// Fields that a script reaches: public, in the base chain, derived first.
const FieldInfo* FindPublicField(const TypeInfo* t, std::string_view name, bool wantStatic) {
    // Walking from derived to base makes a derived field hide a base field of the same name. A
    // field whose isStatic differs from the request is skipped, so the search goes on past it. The
    // result points into the registry entry.
    for (; t; t = t->base)
        for (auto& f : t->fields)
            if (f.isPublic && f.name == name && f.isStatic == wantStatic) return &f;
    return nullptr;
}

// Remembers what a container was read from. An engine object is stored as an object pointer, while
// shared and value boxes store the same shared_ptr, which keeps the owner alive as long as the
// proxy needs it.
Variant OwnerOf(const LuaBox* b) {
    if (b->kind == LuaBox::Kind::Object) return Variant(b->GetObject());
    return Variant(Boxed{b->ptr, b->type});
}

// Inverse of OwnerOf: yields the address that a field setter expects, or null for a variant that
// is neither an object nor boxed.
void* SelfOfVariant(const Variant& v) {
    if (v.Kind() == VariantKind::Object) return v.AsObject();
    if (v.Kind() == VariantKind::Boxed) return v.AsBoxed().ptr.get();
    return nullptr;
}

// Writes a container proxy's contents back through the field it came from.
void WriteBack(LuaBox* b) {
    // A container that did not come from a settable field, such as the result of Keys or of a
    // method, has no ownerField and needs no write.
    if (!b->ownerField || !b->ownerField->set) return;
    // Without an owner address there is nothing to set, so the edit stays in the proxy alone.
    void* self = SelfOfVariant(b->owner);
    if (!self) return;
    // The setter receives the whole container, not the changed element, so one Add on a list of
    // 100 entries passes all 101 of them to the property.
    if (b->kind == LuaBox::Kind::List)
        b->ownerField->set(self, Variant(b->list));
    else if (b->kind == LuaBox::Kind::Map)
        b->ownerField->set(self, Variant(b->map));
}

// Follows Lua's own conversion: 2, 2.0 and the string "2" all give 2, while 2.5 and "x" give false
// and leave out untouched.
bool IntegerAt(lua_State* L, int idx, int64_t& out) {
    int isnum = 0;
    lua_Integer i = lua_tointegerx(L, idx, &isnum);
    if (isnum) {
        out = i;
        return true;
    }
    return false;
}

// Small argument arrays live on the stack.
class ArgArray {
public:
    // Up to six arguments use m_Small and need no allocation of the array; a seventh moves the
    // whole list to m_Big. The choice rests on m_Size, so the accessors below must test it in the
    // same way.
    explicit ArgArray(size_t n) : m_Size(n) {
        if (n > m_Small.size()) m_Big.resize(n);
    }
    Variant& operator[](size_t i) { return m_Size > m_Small.size() ? m_Big[i] : m_Small[i]; }
    // The span points into this object, so the ArgArray must outlive the call that receives it.
    std::span<const Variant> Span() const {
        return m_Size > m_Small.size() ? std::span<const Variant>(m_Big)
                                       : std::span<const Variant>(m_Small.data(), m_Size);
    }

private:
    size_t m_Size;
    std::array<Variant, 6> m_Small;
    std::vector<Variant> m_Big;
};

// Frame for nearly every C function here that can fail. The body returns its number of Lua
// results; Protect reports a failure as a negative number, with the message already stored.
template <typename F>
int Run(lua_State* L, F&& body) {
    int r;
    {
        // The inner block ends this guard before RaiseStored runs. lua_error does not return and
        // may jump past destructors, which would leave the binding pointing at the wrong thread.
        LuaBinding::UseThread use(L);  // the caller's thread, a coroutine's as well
        r = LuaBinding::Protect(std::forward<F>(body));
    }
    // The body and its C++ objects are gone by now, so leaving through lua_error skips no cleanup.
    if (r < 0) return LuaBinding::RaiseStored(L);
    return r;
}

}  // namespace

// Moves an exception's text into the thread's error slot, so that it survives until the exception
// and its frames are gone.
void StoreErrorFrom(const std::exception& e) {
    if (auto* le = dynamic_cast<const LuaError*>(&e)) {
        // A script error from a callback already names its file and line.
        tl_Error = le->what();
        // Adding another position would put the place of the native call in front of the place
        // where the script really failed.
        tl_ErrorWhere = false;
        return;
    }
    tl_Error = e.what();
    tl_ErrorWhere = true;
}

// For callers that have a message but no exception. It overwrites an earlier stored error, so
// RaiseStored must follow before another native call fails on this thread.
void LuaBinding::StoreError(std::string message, bool addWhere) {
    tl_Error = std::move(message);
    tl_ErrorWhere = addWhere;
}

// Raises the error stored last on this thread. No local with a destructor may be alive here or in
// the caller, since lua_error leaves without returning. tl_Error itself is thread-local, so it
// stays valid.
int LuaBinding::RaiseStored(lua_State* L) {
    if (tl_ErrorWhere) {
        // Level 1 is the function that called the running C function, so the message points at the
        // script line that made the native call.
        luaL_where(L, 1);
        lua_pushlstring(L, tl_Error.data(), tl_Error.size());
        lua_concat(L, 2);
    } else {
        lua_pushlstring(L, tl_Error.data(), tl_Error.size());
    }
    return lua_error(L);
}

// Judges kind and name only and accepts null. IsBound is stricter.
bool LuaBinding::IsExposable(const TypeInfo* t) {
    return t && IsExposableType(t);
}

// The lookup by full name must return this very entry. When two entries share a full name, only
// the one the registry finds is bound, so a global never switches between them.
bool LuaBinding::IsBound(const TypeInfo* t) {
    return IsExposable(t) && TypeRegistry::Instance().FindByName(t->fullName) == t;
}

// Variant of RaiseStored for functions whose first upvalue is an Overloads set, as PushOverloads
// arranges. The name is added only to errors that also want a position; an error from a script
// callback stays as it was.
int LuaBinding::RaiseStoredForMember(lua_State* L) {
    if (tl_ErrorWhere)
        if (auto* set = static_cast<const Overloads*>(lua_touserdata(L, lua_upvalueindex(1))))
            tl_Error = set->name + ": " + tl_Error;
    return RaiseStored(L);
}

// ---- the metamethods and library functions ----

struct BindingAccess {
    // obj.key: methods from the members table, fields through their getters.
    static int InstanceIndex(lua_State* L) {
        // Methods are the common case and are answered before Run, without a protected frame. The
        // key is copied because lua_rawget replaces it, and the original is still needed for the
        // error texts below.
        lua_pushvalue(L, 2);
        int t = lua_rawget(L, lua_upvalueindex(1));
        if (t == LUA_TFUNCTION) return 1;
        return Run(L, [L, t]() -> int {
            LuaBox* box = LuaBinding::ToBox(L, 1);
            auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
            // BuildMembers stores a function for a method and a light userdata for a field, so the
            // Lua type of the entry tells which one was found.
            if (t == LUA_TLIGHTUSERDATA) {
                auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
                lua_pop(L, 1);
                return GetField(L, box, f, type);
            }
            lua_pop(L, 1);
            // The type is tested before lua_tostring, which would turn a number key into a string
            // in place and would return null for a table or boolean key.
            if (lua_type(L, 2) != LUA_TSTRING)
                throw BindingError(engine::Format("{0} cannot be indexed with a {1}",
                                                  type->fullName, luaL_typename(L, 2)));
            throw BindingError(
                engine::Format("{0} has no member '{1}'", type->fullName, lua_tostring(L, 2)));
        });
    }

    // Reads one field and pushes its value. Static fields are reachable through an instance as
    // well and are read with a null self.
    static int GetField(lua_State* L, LuaBox* box, const FieldInfo* f, const TypeInfo* type) {
        std::string member = type->fullName + "." + f->name;
        if (!f->get) throw BindingError(member + " is write-only");
        void* self = nullptr;
        if (!f->isStatic) {
            self = box ? box->Self() : nullptr;
            if (!self) ThrowDestroyed(member, box);
        }
        // The getter runs before anything is pushed, so a failing getter leaves no half-built
        // result.
        Variant v = f->get(self);
        LuaBinding& b = BindingOf(L);
        b.Push(v, f->type);
        // A list or map read from a settable property may be a copy, so the proxy remembers where
        // it came from and WriteBack can hand edits back. With no setter there is nowhere to
        // write, and with a static field there is no owner to store.
        if (!f->isStatic && f->set &&
            (v.Kind() == VariantKind::List || v.Kind() == VariantKind::Map)) {
            if (LuaBox* proxy = LuaBinding::ToBox(L, -1)) {
                proxy->owner = OwnerOf(box);
                proxy->ownerField = f;
            }
        }
        return 1;
    }

    // obj.key = value: fields and properties with a setter.
    static int InstanceNewIndex(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* box = LuaBinding::ToBox(L, 1);
            auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(2)));
            if (lua_type(L, 2) != LUA_TSTRING)
                throw BindingError(engine::Format("{0} cannot be indexed with a {1}",
                                                  type->fullName, luaL_typename(L, 2)));
            std::string key = lua_tostring(L, 2);
            lua_pushvalue(L, 2);
            int t = lua_rawget(L, lua_upvalueindex(1));
            // Methods are refused here because the members table is shared by all instances of the
            // type; replacing an entry would change every one of them.
            if (t == LUA_TFUNCTION) {
                lua_pop(L, 1);
                throw BindingError(engine::Format("{0}.{1} is a method and cannot be assigned",
                                                  type->fullName, key));
            }
            if (t != LUA_TLIGHTUSERDATA) {
                lua_pop(L, 1);
                throw BindingError(engine::Format("{0} has no member '{1}'", type->fullName, key));
            }
            auto* f = static_cast<const FieldInfo*>(lua_touserdata(L, -1));
            lua_pop(L, 1);
            std::string member = type->fullName + "." + f->name;
            // Checked before the object's state, so a read-only field reports that even on a
            // destroyed object.
            if (!f->set) throw BindingError(member + " is read-only");
            void* self = nullptr;
            if (!f->isStatic) {
                self = box ? box->Self() : nullptr;
                if (!self) ThrowDestroyed(member, box);
            }
            // The value at index 3 is converted inside CallNamed, so a conversion failure names
            // the member just as a failing setter does.
            CallNamed(member, [&] { f->set(self, BindingOf(L).ToVariant(3, f->type)); });
            return 0;
        });
    }

    // Compares two boxes by what they refer to: the life record for engine objects, the pointer
    // for shared ones, functions and containers. Two proxies of the same list are therefore equal
    // although they are separate userdata, and boxes of different kinds are never equal.
    static int Equal(lua_State* L) {
        LuaBox* a = LuaBinding::ToBox(L, 1);
        LuaBox* b = LuaBinding::ToBox(L, 2);
        bool eq = false;
        if (a && b && a->kind == b->kind) {
            switch (a->kind) {
                case LuaBox::Kind::Object:
                    eq = a->life == b->life;
                    break;
                case LuaBox::Kind::Shared:
                    eq = a->ptr == b->ptr;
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
                case LuaBox::Kind::Value: {
                    // Getters may throw, so only this case needs Run. The 1 or 0 returned by the
                    // body is the answer and not a count of results; nothing is pushed until after
                    // the switch.
                    int r = Run(L, [&]() -> int { return ValuesEqual(a, b) ? 1 : 0; });
                    eq = r == 1;
                    break;
                }
            }
        }
        lua_pushboolean(L, eq);
        return 1;
    }

    // Compares field by field through the getters, along the whole base chain. Properties are left
    // out, so only stored fields count, whether public or not.
    static bool ValuesEqual(const LuaBox* a, const LuaBox* b) {
        if (a->type != b->type) return false;
        if (a->ptr == b->ptr) return true;
        bool any = false;
        for (const TypeInfo* t = a->type; t; t = t->base)
            for (auto& f : t->fields) {
                if (f.isStatic || f.isProperty || !f.get) continue;
                any = true;
                if (!(f.get(a->ptr.get()) == f.get(b->ptr.get()))) return false;
            }
        // A type with no stored field to compare gives false for two different pointers, since
        // nothing showed them to be equal.
        return any;
    }

    static int ToString(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = LuaBinding::ToBox(L, 1);
            std::string s = "userdata";
            if (b) s = Text(b);
            lua_pushlstring(L, s.data(), s.size());
            return 1;
        });
    }

    // Builds the text for tostring. A value with two stored fields 1 and 2 gives its type name
    // followed by "(1, 2)", with fields of the derived class first.
    static std::string Text(const LuaBox* b) {
        switch (b->kind) {
            case LuaBox::Kind::Object: {
                engine::Object* o = b->GetObject();
                std::string type = b->type ? b->type->fullName : "Object";
                // The box outlives the engine object, so a destroyed one still prints its type and
                // is marked as such.
                return o ? type + ": " + o->GetName() : type + " (destroyed)";
            }
            case LuaBox::Kind::Value: {
                std::string s = (b->type ? b->type->fullName : std::string("value")) + "(";
                bool first = true;
                for (const TypeInfo* t = b->type; t; t = t->base)
                    for (auto& f : t->fields) {
                        // The same filter as in ValuesEqual: the text shows exactly the fields
                        // that equality compares.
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

    // Lua frees the memory of the userdata itself but knows nothing of C++ members, so the
    // destructor is run by hand. It releases the shared pointers that the box holds.
    static int Collect(lua_State* L) {
        if (LuaBox* b = LuaBinding::ToBox(L, 1)) {
            b->~LuaBox();
            b->magic = 0;
        }
        return 0;
    }

    // Class tables: static fields read and written through the registry;
    // other keys may be added by scripts.
    static int StaticIndex(lua_State* L) {
        // Lua calls this only for keys missing from the class table, so methods and New never come
        // here. A key that is not a string cannot name a field and simply reads as nil.
        if (lua_type(L, 2) != LUA_TSTRING) return 0;
        return Run(L, [L]() -> int {
            auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
            const FieldInfo* f = FindPublicField(type, lua_tostring(L, 2), true);
            // An unknown static name gives nil and no error, unlike on an instance, so that a
            // script can test whether an addition is already there.
            if (!f) {
                lua_pushnil(L);
                return 1;
            }
            if (!f->get) throw BindingError(type->fullName + "." + f->name + " is write-only");
            Variant v = f->get(nullptr);
            BindingOf(L).Push(v, f->type);
            return 1;
        });
    }

    // Called only for keys the class table does not hold yet. A static field goes through its
    // setter; another free name becomes an ordinary entry of the table, which later reads find
    // without a metamethod.
    static int StaticNewIndex(lua_State* L) {
        return Run(L, [L]() -> int {
            auto* type = static_cast<const TypeInfo*>(lua_touserdata(L, lua_upvalueindex(1)));
            const FieldInfo* f = lua_type(L, 2) == LUA_TSTRING
                                     ? FindPublicField(type, lua_tostring(L, 2), true)
                                     : nullptr;
            if (!f) {
                // Assigning an instance field on the class would create a table entry that no
                // instance ever sees, so it is an error.
                if (lua_type(L, 2) == LUA_TSTRING &&
                    FindPublicField(type, lua_tostring(L, 2), false))
                    throw BindingError(engine::Format("{0}.{1} is an instance member",
                                                      type->fullName, lua_tostring(L, 2)));
                // settop leaves exactly table, key and value. The raw set is needed because a
                // normal one would call this metamethod again without end.
                lua_settop(L, 3);
                lua_rawset(L, 1);
                return 0;
            }
            std::string member = type->fullName + "." + f->name;
            if (!f->set) throw BindingError(member + " is read-only");
            CallNamed(member, [&] { f->set(nullptr, BindingOf(L).ToVariant(3, f->type)); });
            return 0;
        });
    }

    // The metatable's "__name" was set by BuildClassTable and already begins with "class ".
    static int ClassToString(lua_State* L) {
        lua_getmetatable(L, 1);
        lua_getfield(L, -1, "__name");
        return 1;
    }

    // ---- native functions (C++ callables held by scripts) ----

    static int FunctionCall(lua_State* L) {
        // Index 1 is the function box itself and the arguments start at 2. A call with three
        // arguments has a top of 4, so n is 3 and indexes 2 to 4 are read.
        return Run(L, [L]() -> int {
            LuaBox* b = LuaBinding::ToBox(L, 1);
            if (!b || !b->fn) throw BindingError("attempt to call a released function");
            LuaBinding& binding = BindingOf(L);
            int n = lua_gettop(L) - 1;
            VariantList args;
            args.reserve(static_cast<size_t>(n));
            // A native function carries no parameter types here, so each value is converted by its
            // Lua type alone; a table with array entries becomes a list.
            for (int i = 0; i < n; ++i) args.push_back(binding.ToVariant(i + 2));
            Variant r = b->fn->Invoke(args);
            binding.Push(r);
            return 1;
        });
    }

    // ---- list proxies (0-based like Count) ----

    static LuaBox* CheckList(lua_State* L, int idx) {
        LuaBox* b = LuaBinding::ToBox(L, idx);
        if (!b || b->kind != LuaBox::Kind::List || !b->list) throw BindingError("expected a List");
        return b;
    }

    // Accepts what IntegerAt accepts, so 2.0 works and 2.5 fails. The range is not checked,
    // because each caller has its own upper bound.
    static int64_t ListIndexArg(lua_State* L, int idx, const char* what) {
        int64_t i = 0;
        if (!IntegerAt(L, idx, i))
            throw BindingError(engine::Format("List.{0}: the index must be an integer, got {1}",
                                              what, luaL_typename(L, idx)));
        return i;
    }

    static int ListIndex(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            // String keys are tried as "Count", then as a method from the upvalue table, and
            // otherwise fail. A numeric string such as "0" is thus a member name here and not an
            // index.
            if (lua_type(L, 2) == LUA_TSTRING) {
                std::string_view key = lua_tostring(L, 2);
                if (key == "Count") {
                    lua_pushinteger(L, static_cast<lua_Integer>(b->list->size()));
                    return 1;
                }
                lua_pushvalue(L, 2);
                if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) return 1;
                throw BindingError(engine::Format("List has no member '{0}'", key));
            }
            int64_t i = ListIndexArg(L, 2, "[]");
            // Reading outside the range gives nil, as with a Lua table. With Count 3, the indexes
            // 0 to 2 hold elements and both -1 and 3 read as nil.
            if (i < 0 || static_cast<size_t>(i) >= b->list->size()) {
                lua_pushnil(L);
                return 1;
            }
            BindingOf(L).Push((*b->list)[static_cast<size_t>(i)], b->element);
            return 1;
        });
    }

    static int ListNewIndex(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            int64_t i = ListIndexArg(L, 2, "[]");
            auto& list = *b->list;
            // One past the end is allowed and appends. With Count 3, index 1 replaces, index 3
            // appends and index 4 fails, so an assignment cannot leave a gap.
            if (i < 0 || static_cast<size_t>(i) > list.size())
                throw BindingError(
                    engine::Format("List index {0} is out of range (Count {1})", i, list.size()));
            // Converted before the list is touched: a value that cannot be converted leaves the
            // list as it was.
            Variant v = BindingOf(L).ToVariant(3, b->element);
            if (static_cast<size_t>(i) == list.size())
                list.push_back(std::move(v));
            else
                list[static_cast<size_t>(i)] = std::move(v);
            WriteBack(b);
            return 0;
        });
    }

    // Does not throw for a wrong or empty box but answers 0, so it needs no Run.
    static int ListLen(lua_State* L) {
        LuaBox* b = LuaBinding::ToBox(L, 1);
        lua_pushinteger(L, b && b->list ? static_cast<lua_Integer>(b->list->size()) : 0);
        return 1;
    }

    // Iterator for pairs. The control value is the last index: nil starts at 0, then 0 gives 1,
    // and with Count 2 the step after 1 reaches 2 and returns nothing, which ends the loop. The
    // size is read anew at each step, so a list that shrinks during the loop ends it earlier.
    static int ListNext(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            int64_t i = lua_isnil(L, 2) ? 0 : ListIndexArg(L, 2, "pairs") + 1;
            if (i < 0 || static_cast<size_t>(i) >= b->list->size()) return 0;
            lua_pushinteger(L, i);
            BindingOf(L).Push((*b->list)[static_cast<size_t>(i)], b->element);
            return 2;
        });
    }

    // Returns the iterator, the proxy as loop state and nil as the first control value, the three
    // values that Lua expects from pairs.
    static int ListPairs(lua_State* L) {
        lua_pushcfunction(L, ListNext);
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        return 3;
    }

    static int ListAdd(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            // The element type steers the conversion, so a table given to a list of records
            // becomes a record and not a list or map.
            b->list->push_back(BindingOf(L).ToVariant(2, b->element));
            WriteBack(b);
            return 0;
        });
    }

    static int ListInsert(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            int64_t i = ListIndexArg(L, 2, "Insert");
            // Inserting at Count is allowed and equals Add. RemoveAt is stricter by one, since
            // there is no element at Count to remove.
            if (i < 0 || static_cast<size_t>(i) > b->list->size())
                throw BindingError(engine::Format(
                    "List.Insert: index {0} is out of range (Count {1})", i, b->list->size()));
            b->list->insert(b->list->begin() + i, BindingOf(L).ToVariant(3, b->element));
            WriteBack(b);
            return 0;
        });
    }

    static int ListRemoveAt(lua_State* L) {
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

    // Linear search by Variant equality, returning the first match or -1. Contains, IndexOf and
    // Remove share it so that they agree on what counts as equal.
    static int64_t Find(LuaBox* b, const Variant& v) {
        for (size_t i = 0; i < b->list->size(); ++i)
            if ((*b->list)[i] == v) return static_cast<int64_t>(i);
        return -1;
    }

    static int ListIndexOf(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            lua_pushinteger(L, Find(b, BindingOf(L).ToVariant(2, b->element)));
            return 1;
        });
    }

    static int ListContains(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            lua_pushboolean(L, Find(b, BindingOf(L).ToVariant(2, b->element)) >= 0);
            return 1;
        });
    }

    static int ListRemove(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            // The argument is converted with the element type first, so an enum name given as a
            // string is compared as the enum's value.
            int64_t i = Find(b, BindingOf(L).ToVariant(2, b->element));
            // Only the first equal element goes, and the property's setter is not called when
            // nothing was removed.
            if (i >= 0) {
                b->list->erase(b->list->begin() + i);
                WriteBack(b);
            }
            lua_pushboolean(L, i >= 0);
            return 1;
        });
    }

    static int ListClear(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            // Empties the list in place, so other proxies that hold the same list see it empty
            // too.
            b->list->clear();
            WriteBack(b);
            return 0;
        });
    }

    static int ListToTable(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckList(L, 1);
            LuaBinding& binding = BindingOf(L);
            lua_createtable(L, static_cast<int>(b->list->size()), 0);
            for (size_t i = 0; i < b->list->size(); ++i) {
                binding.Push((*b->list)[i], b->element);
                // The proxy counts from 0 and a Lua table from 1, so element 0 lands at key 1. The
                // table is independent afterwards: assigning to it changes neither the list nor
                // the property.
                lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
            }
            return 1;
        });
    }

    // ---- map proxies ----

    static LuaBox* CheckMap(lua_State* L, int idx) {
        LuaBox* b = LuaBinding::ToBox(L, idx);
        if (!b || b->kind != LuaBox::Kind::Map || !b->map) throw BindingError("expected a Map");
        return b;
    }

    // The map is a sequence of pairs searched from the front. This keeps insertion order, at the
    // price of a lookup time that grows with the number of entries.
    static VariantMap::iterator FindKey(LuaBox* b, const Variant& k) {
        return std::find_if(b->map->begin(), b->map->end(), [&](auto& e) { return e.first == k; });
    }

    // Shared by map[key] and Get. A missing key gives nil, so a script cannot tell it from a
    // stored nil here; ContainsKey can.
    static int MapGetAt(lua_State* L, LuaBox* b, int keyIdx) {
        LuaBinding& binding = BindingOf(L);
        auto it = FindKey(b, binding.ToVariant(keyIdx, b->key));
        if (it == b->map->end())
            lua_pushnil(L);
        else
            binding.Push(it->second, b->element);
        return 1;
    }

    static int MapIndex(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckMap(L, 1);
            // "Count" and the method names win over entries. A map that holds the key "Keys"
            // returns the method for map.Keys, and the entry is reached with map:Get("Keys").
            if (lua_type(L, 2) == LUA_TSTRING) {
                std::string_view key = lua_tostring(L, 2);
                if (key == "Count") {
                    lua_pushinteger(L, static_cast<lua_Integer>(b->map->size()));
                    return 1;
                }
                lua_pushvalue(L, 2);
                if (lua_rawget(L, lua_upvalueindex(1)) == LUA_TFUNCTION) return 1;
                lua_pop(L, 1);
            }
            return MapGetAt(L, b, 2);
        });
    }

    // Shared by map[key] = value and Set. The key is converted once and used for both the search
    // and the insertion.
    static int MapSetAt(lua_State* L, LuaBox* b, int keyIdx, int valueIdx) {
        LuaBinding& binding = BindingOf(L);
        Variant k = binding.ToVariant(keyIdx, b->key);
        auto it = FindKey(b, k);
        // Assigning nil removes the entry, as in a Lua table; a missing key is then no error.
        if (lua_isnil(L, valueIdx)) {
            if (it != b->map->end()) b->map->erase(it);
        } else {
            Variant v = binding.ToVariant(valueIdx, b->element);
            // An existing key keeps its position in the order and only its value changes; a new
            // key goes to the end.
            if (it != b->map->end())
                it->second = std::move(v);
            else
                b->map->emplace_back(std::move(k), std::move(v));
        }
        // Runs in every case that gets this far, even when nil was assigned to a key that was not
        // there.
        WriteBack(b);
        return 0;
    }

    static int MapNewIndex(lua_State* L) {
        return Run(L, [L]() -> int { return MapSetAt(L, CheckMap(L, 1), 2, 3); });
    }

    static int MapGet(lua_State* L) {
        return Run(L, [L]() -> int { return MapGetAt(L, CheckMap(L, 1), 2); });
    }

    static int MapSet(lua_State* L) {
        return Run(L, [L]() -> int { return MapSetAt(L, CheckMap(L, 1), 2, 3); });
    }

    static int MapContainsKey(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckMap(L, 1);
            lua_pushboolean(L, FindKey(b, BindingOf(L).ToVariant(2, b->key)) != b->map->end());
            return 1;
        });
    }

    static int MapRemove(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckMap(L, 1);
            auto it = FindKey(b, BindingOf(L).ToVariant(2, b->key));
            bool found = it != b->map->end();
            // The setter of the property runs only when an entry was really removed; the result
            // tells the script which case it was.
            if (found) {
                b->map->erase(it);
                WriteBack(b);
            }
            lua_pushboolean(L, found);
            return 1;
        });
    }

    static int MapClear(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckMap(L, 1);
            b->map->clear();
            WriteBack(b);
            return 0;
        });
    }

    // Collects one side of the pairs into a new list, in insertion order. That list has no owner
    // field, so adding to it or removing from it does not change the map.
    static int MapKeysOrValues(lua_State* L, bool keys) {
        LuaBox* b = CheckMap(L, 1);
        auto list = std::make_shared<VariantList>();
        for (auto& [k, v] : *b->map) list->push_back(keys ? k : v);
        BindingOf(L).PushList(std::move(list), keys ? b->key : b->element);
        return 1;
    }
    static int MapKeys(lua_State* L) {
        return Run(L, [L]() -> int { return MapKeysOrValues(L, true); });
    }
    static int MapValues(lua_State* L) {
        return Run(L, [L]() -> int { return MapKeysOrValues(L, false); });
    }

    // The pairs go into a plain Lua table, so their insertion order is lost to whoever walks it
    // afterwards.
    static int MapToTable(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckMap(L, 1);
            LuaBinding& binding = BindingOf(L);
            lua_createtable(L, 0, static_cast<int>(b->map->size()));
            for (auto& [k, v] : *b->map) {
                binding.Push(k, b->key);
                binding.Push(v, b->element);
                lua_rawset(L, -3);
            }
            return 1;
        });
    }

    static int MapLen(lua_State* L) {
        LuaBox* b = LuaBinding::ToBox(L, 1);
        lua_pushinteger(L, b && b->map ? static_cast<lua_Integer>(b->map->size()) : 0);
        return 1;
    }

    // pairs(map): entries in insertion order; the position is the closure's upvalue.
    static int MapNext(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBox* b = CheckMap(L, lua_upvalueindex(1));
            lua_Integer pos = lua_tointeger(L, lua_upvalueindex(2));
            if (pos < 0 || static_cast<size_t>(pos) >= b->map->size()) return 0;
            // The position is advanced before the entry is pushed. With two entries it goes 0, 1,
            // 2, and the call that finds 2 returns nothing, which ends the loop.
            lua_pushinteger(L, pos + 1);
            lua_replace(L, lua_upvalueindex(2));
            auto& e = (*b->map)[static_cast<size_t>(pos)];
            LuaBinding& binding = BindingOf(L);
            binding.Push(e.first, b->key);
            binding.Push(e.second, b->element);
            return 2;
        });
    }

    // Each pairs call makes a new closure with its own position, so nested loops over one map do
    // not disturb each other. The map is pushed again as loop state only to follow the usual form.
    static int MapPairs(lua_State* L) {
        lua_pushvalue(L, 1);
        lua_pushinteger(L, 0);
        lua_pushcclosure(L, MapNext, 2);
        lua_pushvalue(L, 1);
        lua_pushnil(L);
        return 3;
    }

    // ---- globals ----

    static int IsNull(lua_State* L) {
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
                            // A function box may still hold its callable after that was disposed,
                            // so both conditions are tested.
                            null = !b->fn || b->fn->IsDisposed();
                            break;
                        case LuaBox::Kind::List:
                            null = !b->list;
                            break;
                        case LuaBox::Kind::Map:
                            null = !b->map;
                            break;
                        default:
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

    // Takes a class table, a type's full name or a boxed instance and returns a type handle. An
    // unknown name or a plain table gives nil instead of an error.
    static int TypeOf(lua_State* L) {
        return Run(L, [L]() -> int {
            LuaBinding& b = BindingOf(L);
            const TypeInfo* t = nullptr;
            if (lua_type(L, 1) == LUA_TTABLE) {
                t = b.TypeOfClassTable(1);
            } else if (lua_type(L, 1) == LUA_TSTRING) {
                t = TypeRegistry::Instance().FindByName(lua_tostring(L, 1));
            } else if (LuaBox* box = LuaBinding::ToBox(L, 1)) {
                t = box->type;
            }
            if (!t) {
                lua_pushnil(L);
                return 1;
            }
            b.PushType(t);
            return 1;
        });
    }
};

// ---- method dispatch ----

namespace {

// Lists the types of the arguments from first to n, so that the message shows what the script
// really passed, for example "(integer, string)".
std::string Given(LuaBinding& b, int first, int n) {
    std::string s = "(";
    for (int i = first; i <= n; ++i) {
        if (i > first) s += ", ";
        s += b.Describe(i);
    }
    return s + ")";
}

// Builds the message when no overload fits: the given types, then each signature joined with " or
// ".
[[noreturn]] void ThrowNoMatch(lua_State* L, const LuaBinding::Overloads& set, int n,
                               LuaBox* selfBox) {
    LuaBinding& b = BindingOf(L);
    bool hasInstance = false, selfGiven = false;
    for (auto& e : set.methods)
        if (!e.method->isStatic) {
            hasInstance = true;
            if (BoxIsA(selfBox, e.declaring)) selfGiven = true;
        }
    // A fitting self at index 1 is left out of the list, so that the given types line up with the
    // printed signatures, which do not contain self either.
    std::string msg = set.name + ": no overload takes " + Given(b, selfGiven ? 2 : 1, n);
    std::string expected;
    for (auto& e : set.methods) {
        if (!expected.empty()) expected += " or ";
        expected += Signature(*e.method);
    }
    msg += "; expected " + expected;
    // The usual mistake is a dot in place of a colon. obj.Move(5) leaves no box at index 1, so the
    // hint about ':' is added; a box of an unrelated type gets the name of the expected class
    // instead.
    if (hasInstance && !selfGiven) {
        if (selfBox && selfBox->type)
            msg += engine::Format(" on a {0}", set.owner->fullName);
        else
            msg += " (call instance methods with ':')";
    }
    throw BindingError(msg);
}

// Picks the overload with the highest total of Match scores, converts the arguments and calls it.
// The argument count must be exact, and a trailing nil counts as an argument.
int Dispatch(lua_State* L, const LuaBinding::Overloads& set) {
    LuaBinding& b = BindingOf(L);
    const int n = lua_gettop(L);
    LuaBox* selfBox = n >= 1 ? LuaBinding::ToBox(L, 1) : nullptr;
    const LuaBinding::Overloads::Entry* best = nullptr;
    // Starts below 0 so that a method without parameters, whose total is 0, can still win.
    int bestScore = -1;
    for (auto& e : set.methods) {
        const MethodInfo* m = e.method;
        int first = 1;
        if (!m->isStatic) {
            // An instance method takes its self from index 1 and its first argument from 2; a
            // static one starts at 1. Sets may mix both, so the start is decided per entry.
            if (!BoxIsA(selfBox, e.declaring)) continue;
            first = 2;
        }
        const int argc = n - first + 1;
        if (argc != static_cast<int>(m->params.size())) continue;
        int score = 0;
        bool ok = true;
        for (int i = 0; i < argc; ++i) {
            int s = b.Match(first + i, m->params[static_cast<size_t>(i)]);
            if (s < 0) {
                ok = false;
                break;
            }
            score += s;
        }
        // For the integer 5, a double parameter scores 2 and an Int32 parameter 3, so the Int32
        // overload wins. On a tie the earlier entry stays, which favours the derived class because
        // PushOverloads lists it first.
        if (ok && score > bestScore) {
            best = &e;
            bestScore = score;
        }
    }
    if (!best) ThrowNoMatch(L, set, n, selfBox);
    const MethodInfo* m = best->method;
    void* self = nullptr;
    int first = 1;
    if (!m->isStatic) {
        // The address is resolved only after an overload was chosen, so a destroyed object is
        // reported as destroyed and not as a wrong argument type.
        self = selfBox->Self();
        if (!self) ThrowDestroyed(set.name, selfBox);
        first = 2;
    }
    const size_t argc = m->params.size();
    ArgArray args(argc);
    for (size_t i = 0; i < argc; ++i) {
        try {
            args[i] = b.ToVariant(first + static_cast<int>(i), m->params[i]);
        } catch (const VariantError& e) {
            // A matching score does not guarantee a conversion: a table may score 2 for a list and
            // still hold an element that fails. The number counts from the first real argument, so
            // self is never #1.
            throw BindingError(
                engine::Format("{0}: bad argument #{1} ({2})", set.name, i + 1, e.what()));
        }
    }
    Variant r = CallNamed(set.name, [&] { return m->invoke(self, args.Span()); });
    // A method without a result returns no Lua values at all, not a nil.
    if (!m->returnType || m->returnType->kind == TypeKind::Void) return 0;
    b.Push(r, m->returnType);
    return 1;
}

// Same scoring as Dispatch, but over the constructors of the type itself; those of its base
// classes are not considered, and there is no self.
int Construct(lua_State* L, const LuaBinding::Overloads& set) {
    LuaBinding& b = BindingOf(L);
    const TypeInfo* t = set.owner;
    const int n = lua_gettop(L);
    const engine::ConstructorInfo* best = nullptr;
    int bestScore = -1;
    for (auto& c : t->constructors) {
        if (static_cast<int>(c.params.size()) != n) continue;
        int score = 0;
        bool ok = true;
        for (int i = 0; i < n; ++i) {
            int s = b.Match(i + 1, c.params[static_cast<size_t>(i)]);
            if (s < 0) {
                ok = false;
                break;
            }
            score += s;
        }
        if (ok && score > bestScore) {
            best = &c;
            bestScore = score;
        }
    }
    if (!best) {
        // The default maker stands in only for a type that lists no constructor. A type whose
        // constructors all need arguments cannot be made empty this way.
        if (n == 0 && t->constructors.empty() && t->makeDefault) {
            b.Push(t->makeDefault(), t);
            return 1;
        }
        std::string expected;
        for (auto& c : t->constructors) {
            if (!expected.empty()) expected += " or ";
            expected += Signature(c);
        }
        if (expected.empty())
            throw BindingError(set.name + ": " + t->fullName + " has no public constructor");
        throw BindingError(set.name + ": no constructor takes " + Given(b, 1, n) + "; expected " +
                           expected);
    }
    ArgArray args(best->params.size());
    for (size_t i = 0; i < best->params.size(); ++i) {
        try {
            args[i] = b.ToVariant(static_cast<int>(i) + 1, best->params[i]);
        } catch (const VariantError& e) {
            throw BindingError(
                engine::Format("{0}: bad argument #{1} ({2})", set.name, i + 1, e.what()));
        }
    }
    // CallNamed puts the type's name and ".New" in front of a failure inside the constructor.
    Variant r = CallNamed(set.name, [&] { return best->create(args.Span()); });
    b.Push(r, t);
    return 1;
}

}  // namespace

// Common entry of the functions made by PushOverloads and PushConstructor. The first upvalue
// points at a set owned by m_Overloads, so those sets must live as long as scripts can call the
// function.
int LuaBinding::CallEntry(lua_State* L) {
    return Run(L, [L]() -> int {
        auto* set = static_cast<const Overloads*>(lua_touserdata(L, lua_upvalueindex(1)));
        return set->isConstructor ? Construct(L, *set) : Dispatch(L, *set);
    });
}

// ---- the binding object ----

LuaBinding::LuaBinding(LuaState& state) : m_State(state) {}
LuaBinding::~LuaBinding() = default;

// The state's main thread is used when no C function is active, for instance while Open runs.
lua_State* LuaBinding::L() const {
    return m_Active ? m_Active : m_State.L();
}

// Makes L() return the calling thread until the scope ends. A coroutine has its own stack, so
// without this the binding would read its arguments from the main thread. The previous thread is
// saved because native calls nest: a method may run a script callback that calls native code
// again.
LuaBinding::UseThread::UseThread(lua_State* L)
    : m_Binding(LuaState::From(L)->Binding()), m_Saved(m_Binding.m_Active) {
    m_Binding.m_Active = L;
}

LuaBinding::UseThread::~UseThread() {
    m_Binding.m_Active = m_Saved;
}

// Must run before anything is pushed or read through this binding, because the other methods rely
// on the registry references created here.
void LuaBinding::Open() {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 0, "LuaBinding::Open");
    // Match and ToVariantDepth compare a wanted type with this pointer to recognise parameters
    // that take a type.
    m_TypeType = &TypeRegistry::Get<TypeInfo>();

    lua_newtable(L);
    lua_createtable(L, 0, 1);
    // Weak values let the collector free a box once no script refers to it; with strong ones each
    // object ever pushed would stay in the cache. The other three caches are strong, since their
    // tables are built once per type and kept.
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    m_ObjectCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    m_MetaCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    m_MemberCache = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    m_ClassCache = luaL_ref(L, LUA_REGISTRYINDEX);

    // Builds the metatable of a proxy kind. The methods go into a separate table that only __index
    // sees, as its upvalue, so an entry such as "__gc" cannot be reached as a member of the list
    // or map.
    auto metatable = [L](const char* name, std::initializer_list<luaL_Reg> methods,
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
        lua_pushcfunction(L, BindingAccess::ToString);
        lua_setfield(L, -2, "__tostring");
        lua_pushcfunction(L, BindingAccess::Equal);
        lua_setfield(L, -2, "__eq");
        lua_pushcfunction(L, BindingAccess::Collect);
        lua_setfield(L, -2, "__gc");
        // luaL_ref pops the table and returns the key under which the registry keeps it, so the
        // stack is level again after each use.
        return luaL_ref(L, LUA_REGISTRYINDEX);
    };
    m_ListMeta = metatable("List",
                           {{"Add", BindingAccess::ListAdd},
                            {"Insert", BindingAccess::ListInsert},
                            {"RemoveAt", BindingAccess::ListRemoveAt},
                            {"Remove", BindingAccess::ListRemove},
                            {"Clear", BindingAccess::ListClear},
                            {"Contains", BindingAccess::ListContains},
                            {"IndexOf", BindingAccess::ListIndexOf},
                            {"ToTable", BindingAccess::ListToTable}},
                           BindingAccess::ListIndex, BindingAccess::ListNewIndex,
                           BindingAccess::ListLen, BindingAccess::ListPairs);
    m_MapMeta = metatable("Map",
                          {{"Get", BindingAccess::MapGet},
                           {"Set", BindingAccess::MapSet},
                           {"ContainsKey", BindingAccess::MapContainsKey},
                           {"Remove", BindingAccess::MapRemove},
                           {"Clear", BindingAccess::MapClear},
                           {"Keys", BindingAccess::MapKeys},
                           {"Values", BindingAccess::MapValues},
                           {"ToTable", BindingAccess::MapToTable}},
                          BindingAccess::MapIndex, BindingAccess::MapNewIndex,
                          BindingAccess::MapLen, BindingAccess::MapPairs);

    // Function boxes get no __index: they can be called, compared and printed, and have no
    // members.
    lua_newtable(L);
    lua_pushliteral(L, "native function");
    lua_setfield(L, -2, "__name");
    lua_pushcfunction(L, BindingAccess::FunctionCall);
    lua_setfield(L, -2, "__call");
    lua_pushcfunction(L, BindingAccess::ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, BindingAccess::Equal);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, BindingAccess::Collect);
    lua_setfield(L, -2, "__gc");
    m_FunctionMeta = luaL_ref(L, LUA_REGISTRYINDEX);

    lua_pushcfunction(L, BindingAccess::IsNull);
    lua_setglobal(L, "IsNull");
    lua_pushcfunction(L, BindingAccess::TypeOf);
    lua_setglobal(L, "typeof");

    // Comes last, because placing class tables needs the member and class caches.
    BindTypes();
}

// Allocates a box in Lua's memory and constructs it there; it stays on top of the stack. It has no
// metatable yet, and Collect, which destroys it, runs only once the caller has set one.
LuaBox* LuaBinding::NewBox(LuaBox::Kind kind) {
    void* mem = lua_newuserdatauv(L(), sizeof(LuaBox), 0);
    auto* b = new (mem) LuaBox();
    b->kind = kind;
    return b;
}

// ---- pushing ----

void LuaBinding::Push(const Variant& v, const TypeInfo* hint) {
    lua_State* L = this->L();
    // Lua does not grow the stack for C code by itself. Pushing nested data without this check
    // could write past its end.
    if (!lua_checkstack(L, 8)) throw VariantError("the Lua stack is full");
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
            PushObject(v.AsObject());
            return;
        case VariantKind::Boxed:
            PushBoxed(v.AsBoxed());
            return;
        case VariantKind::Function:
            PushFunction(v.AsFunction());
            return;
        case VariantKind::List:
            // A hint of another kind, or none, leaves the element type null, and the proxy then
            // converts elements by their Lua type alone.
            PushList(v.ListPtr(), hint && hint->kind == TypeKind::List ? hint->element : nullptr);
            return;
        case VariantKind::Map:
            PushMap(v.MapPtr(), hint && hint->kind == TypeKind::Map ? hint->key : nullptr,
                    hint && hint->kind == TypeKind::Map ? hint->element : nullptr);
            return;
    }
    lua_pushnil(L);
}

namespace {
// Chooses the type whose members scripts will see. A C++ class that the registry does not find
// falls back to Component, then Node, then Object, so it still has the members of its base.
const TypeInfo* DynamicType(engine::Object* o) {
    auto& reg = TypeRegistry::Instance();
    if (const TypeInfo* t = reg.FindByObject(*o)) return t;
    if (dynamic_cast<engine::Component*>(o)) return &TypeRegistry::Get<engine::Component>();
    if (dynamic_cast<engine::Node*>(o)) return &TypeRegistry::Get<engine::Node>();
    return &TypeRegistry::Get<engine::Object>();
}
}  // namespace

void LuaBinding::PushObject(engine::Object* o) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::PushObject");
    if (!lua_checkstack(L, 8)) throw VariantError("the Lua stack is full");
    // An object whose life record is already cleared becomes nil, so scripts never receive a new
    // box for a destroyed object.
    if (!o || !o->Life()->object) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectCache);
    if (lua_rawgetp(L, -1, o) == LUA_TUSERDATA) {
        auto* b = static_cast<LuaBox*>(lua_touserdata(L, -1));
        // The cache is keyed by address, and a new object may get the address of one that was
        // destroyed. The life record tells them apart; the kind is checked as well because shared
        // boxes and functions use the same cache.
        if (b->kind == LuaBox::Kind::Object && b->life == o->Life()) {
            // Returning the same userdata for the same object lets scripts use it as a table key.
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    const TypeInfo* type = DynamicType(o);
    LuaBox* b = NewBox(LuaBox::Kind::Object);
    b->type = type;
    b->life = o->Life();
    PushMetatable(type);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // The raw set stores the box under the address and replaces a stale entry for it. The cache
    // table is then removed from below, which leaves only the box.
    lua_rawsetp(L, -3, o);
    lua_remove(L, -2);
}

void LuaBinding::PushBoxed(const Boxed& bx) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::PushBoxed");
    if (!bx.ptr) {
        lua_pushnil(L);
        return;
    }
    const TypeInfo* type = bx.type;
    // Values are told apart by content, so each push makes a new box and the cache is skipped.
    // Other boxed types have identity and are looked up like engine objects.
    const bool value = type && type->kind == TypeKind::Value;
    if (!value) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectCache);
        if (lua_rawgetp(L, -1, bx.ptr.get()) == LUA_TUSERDATA) {
            auto* b = static_cast<LuaBox*>(lua_touserdata(L, -1));
            // The type must agree too: one address can be pushed under two types, for example an
            // object and its first member, and each needs its own metatable.
            if (b->kind == LuaBox::Kind::Shared && b->ptr == bx.ptr && b->type == type) {
                lua_remove(L, -2);
                return;
            }
        }
        lua_pop(L, 1);
    }
    LuaBox* b = NewBox(value ? LuaBox::Kind::Value : LuaBox::Kind::Shared);
    b->type = type;
    b->ptr = bx.ptr;
    if (type) {
        PushMetatable(type);
        lua_setmetatable(L, -2);
    }
    // The same condition as at the lookup: only then does the cache table lie under the box and
    // have to be removed.
    if (!value) {
        lua_pushvalue(L, -1);
        lua_rawsetp(L, -3, bx.ptr.get());
        lua_remove(L, -2);
    }
}

void LuaBinding::PushFunction(const engine::FunctionPtr& f) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::PushFunction");
    if (!f) {
        lua_pushnil(L);
        return;
    }
    // A Lua function that went through C++ comes back as itself and not wrapped in a native box.
    // This holds only within its own state, since a function cannot move between states.
    if (auto* lf = dynamic_cast<LuaFunction*>(f.get()); lf && lf->SameState(L)) {
        if (lf->Push()) return;
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ObjectCache);
    if (lua_rawgetp(L, -1, f.get()) == LUA_TUSERDATA) {
        auto* b = static_cast<LuaBox*>(lua_touserdata(L, -1));
        // Each callable has one box while scripts hold it, so the same native function pushed
        // twice gives the same userdata.
        if (b->kind == LuaBox::Kind::Function && b->fn == f) {
            lua_remove(L, -2);
            return;
        }
    }
    lua_pop(L, 1);
    LuaBox* b = NewBox(LuaBox::Kind::Function);
    b->fn = f;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_FunctionMeta);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, f.get());
    lua_remove(L, -2);
}

// Containers are not cached: each push makes a new proxy around the same list. Equal compares the
// list pointers, so such proxies still count as equal.
void LuaBinding::PushList(std::shared_ptr<VariantList> list, const TypeInfo* element) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::PushList");
    if (!list) {
        lua_pushnil(L);
        return;
    }
    LuaBox* b = NewBox(LuaBox::Kind::List);
    b->list = std::move(list);
    b->element = element;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_ListMeta);
    lua_setmetatable(L, -2);
}

void LuaBinding::PushMap(std::shared_ptr<VariantMap> map, const TypeInfo* key,
                         const TypeInfo* value) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::PushMap");
    if (!map) {
        lua_pushnil(L);
        return;
    }
    LuaBox* b = NewBox(LuaBox::Kind::Map);
    b->map = std::move(map);
    b->key = key;
    b->element = value;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_MapMeta);
    lua_setmetatable(L, -2);
}

// Wraps a registry entry so that it can travel as a Variant.
Variant LuaBinding::TypeHandle(const TypeInfo* t) {
    if (!t) return Variant();
    // Registry entries live for the whole process: the handle owns nothing.
    std::shared_ptr<void> alias(std::shared_ptr<void>(), const_cast<TypeInfo*>(t));
    // The aliasing pointer has no control block but is not null, so PushBoxed does not take it for
    // nil and nothing is ever deleted through it.
    return Variant(Boxed{alias, &TypeRegistry::Get<TypeInfo>()});
}

// Inverse of TypeHandle. Null for a variant that is not boxed or holds another type, so the cast
// below is made only on a real TypeInfo.
const TypeInfo* LuaBinding::TypeFromHandle(const Variant& v) {
    if (v.Kind() != VariantKind::Boxed) return nullptr;
    const Boxed& b = v.AsBoxed();
    if (b.type != &TypeRegistry::Get<TypeInfo>()) return nullptr;
    return static_cast<const TypeInfo*>(b.ptr.get());
}

void LuaBinding::PushType(const TypeInfo* t) {
    Push(TypeHandle(t));
}

// ---- per-type tables ----

void LuaBinding::PushMetatable(const TypeInfo* t) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::PushMetatable");
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_MetaCache);
    if (lua_rawgetp(L, -1, t) == LUA_TTABLE) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushstring(L, t->fullName.c_str());
    lua_setfield(L, -2, "__name");
    // Pushed here and again for __newindex; the second call finds the table in the cache, so both
    // closures share one members table. The upvalue order, members first and type second, is what
    // InstanceIndex and InstanceNewIndex read.
    PushMembers(t);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_pushcclosure(L, BindingAccess::InstanceIndex, 2);
    lua_setfield(L, -2, "__index");
    PushMembers(t);
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_pushcclosure(L, BindingAccess::InstanceNewIndex, 2);
    lua_setfield(L, -2, "__newindex");
    lua_pushcfunction(L, BindingAccess::Equal);
    lua_setfield(L, -2, "__eq");
    lua_pushcfunction(L, BindingAccess::ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushcfunction(L, BindingAccess::Collect);
    lua_setfield(L, -2, "__gc");
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_setfield(L, -2, "__typeinfo");
    // lua_rawsetp consumes the copy, so the metatable itself stays on the stack as the result.
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
}

// Cached by type: the metatable's two closures and the class table all draw on this one table, and
// the overload sets behind it are created once.
void LuaBinding::PushMembers(const TypeInfo* t) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::PushMembers");
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_MemberCache);
    if (lua_rawgetp(L, -1, t) == LUA_TTABLE) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    BuildMembers(t);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
}

void LuaBinding::BuildMembers(const TypeInfo* t) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::BuildMembers");
    lua_newtable(L);
    std::unordered_set<std::string> seen;
    // Derived classes come first and "seen" lets the first name win, so a derived member hides a
    // base member of any sort. Within one class a method wins over a field of the same name.
    for (const TypeInfo* tt = t; tt; tt = tt->base) {
        for (auto& m : tt->methods) {
            // Visibility is tested before the name is recorded, so a non-public member in a
            // derived class does not hide a public one in its base.
            if (!m.isPublic || !seen.insert(m.name).second) continue;
            PushOverloads(t, m.name);
            lua_setfield(L, -2, m.name.c_str());
        }
        for (auto& f : tt->fields) {
            if (!f.isPublic || !seen.insert(f.name).second) continue;
            // Stores the address of the entry in the registry's field list. That list must not
            // change after the type was bound, or the pointer would dangle.
            lua_pushlightuserdata(L, const_cast<FieldInfo*>(&f));
            lua_setfield(L, -2, f.name.c_str());
        }
    }
}

// Gathers all public methods of one name along the base chain into one set and pushes a function
// for it. The set belongs to the type it was built for, so its messages name that type even for
// inherited methods.
void LuaBinding::PushOverloads(const TypeInfo* t, const std::string& name) {
    lua_State* L = this->L();
    auto set = std::make_unique<Overloads>();
    set->owner = t;
    set->name = t->fullName + "." + name;
    for (const TypeInfo* tt = t; tt; tt = tt->base)
        for (auto& m : tt->methods) {
            if (!m.isPublic || m.name != name) continue;
            // A signature declared twice (or hidden by a derived class) is taken once.
            bool dup = std::any_of(set->methods.begin(), set->methods.end(), [&](auto& e) {
                // Derived entries come first, so the overriding version is kept. Parameters and
                // static-ness must both agree; a different return type does not make a separate
                // overload.
                return e.method->isStatic == m.isStatic && e.method->params == m.params;
            });
            // The declaring type is stored as well, because self must be of that type and not
            // necessarily of the set's owner.
            if (!dup) set->methods.push_back({&m, tt});
        }
    Overloads* raw = set.get();
    // m_Overloads keeps ownership, while Lua holds only a raw pointer that it never frees. The
    // pointer stays valid when the vector grows, since the sets themselves do not move.
    m_Overloads.push_back(std::move(set));
    lua_pushlightuserdata(L, raw);
    // With a single candidate there is nothing to choose, so a ready-made C function can take the
    // call directly. It gets the same upvalue, from which RaiseStoredForMember takes the name.
    if (raw->methods.size() == 1 && raw->methods[0].method->nativeThunk)
        lua_pushcclosure(L, reinterpret_cast<lua_CFunction>(raw->methods[0].method->nativeThunk),
                         1);
    else
        lua_pushcclosure(L, &LuaBinding::CallEntry, 1);
}

// The list of methods stays empty: Construct reads the constructors from the owner, and
// isConstructor makes CallEntry go there.
void LuaBinding::PushConstructor(const TypeInfo* t) {
    lua_State* L = this->L();
    auto set = std::make_unique<Overloads>();
    set->owner = t;
    set->name = t->fullName + ".New";
    set->isConstructor = true;
    Overloads* raw = set.get();
    m_Overloads.push_back(std::move(set));
    lua_pushlightuserdata(L, raw);
    lua_pushcclosure(L, &LuaBinding::CallEntry, 1);
}

// Builds the table that scripts see under the type's name. An enum becomes a table of integers;
// other types get their methods, New and a metatable for static fields.
void LuaBinding::BuildClassTable(const TypeInfo* t) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 1, "LuaBinding::BuildClassTable");
    lua_newtable(L);
    if (t->kind == TypeKind::Enum) {
        for (auto& [name, value] : t->enumValues) {
            lua_pushinteger(L, value);
            lua_setfield(L, -2, name.c_str());
        }
    } else {
        PushMembers(t);
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            // Only methods are copied. Instance methods are among them, so Class.Method(obj) works
            // too; fields are left to StaticIndex, which reads the current value each time.
            if (lua_type(L, -1) == LUA_TFUNCTION) {
                // With class, members, key and value on the stack, the key is copied and moved
                // under the value. The raw set at -5 then reaches the class table and takes both,
                // which leaves the first key for lua_next.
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
        // A bound method called New takes precedence. Components get no constructor, nor does a
        // type that has neither a constructor nor a default maker.
        if (!hasNew && !t->isComponent && (!t->constructors.empty() || t->makeDefault)) {
            PushConstructor(t);
            lua_setfield(L, -2, "New");
        }
    }
    lua_newtable(L);
    lua_pushstring(L, ("class " + t->fullName).c_str());
    lua_setfield(L, -2, "__name");
    // Marks the table as a class table. TypeOfClassTable reads this to tell it from ordinary
    // script tables.
    lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
    lua_setfield(L, -2, "__typeinfo");
    // Enum tables already hold all their values, so they need no access to static fields, and an
    // unknown name reads as nil.
    if (t->kind != TypeKind::Enum) {
        lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
        lua_pushcclosure(L, BindingAccess::StaticIndex, 1);
        lua_setfield(L, -2, "__index");
        lua_pushlightuserdata(L, const_cast<TypeInfo*>(t));
        lua_pushcclosure(L, BindingAccess::StaticNewIndex, 1);
        lua_setfield(L, -2, "__newindex");
    }
    lua_pushcfunction(L, BindingAccess::ClassToString);
    lua_setfield(L, -2, "__tostring");
    lua_setmetatable(L, -2);
}

// Returns the same table each time, so entries that a script added to a class are still there. A
// type that cannot be exposed gives nil.
void LuaBinding::PushClassTable(const TypeInfo* t) {
    lua_State* L = this->L();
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
    BuildClassTable(t);
    lua_pushvalue(L, -1);
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
}

// Recognises a class table by the entry in its metatable and returns null for anything else.
// Instance metatables have the same entry, but instances are userdata and fail the first test.
const TypeInfo* LuaBinding::TypeOfClassTable(int idx) {
    lua_State* L = this->L();
    if (lua_type(L, idx) != LUA_TTABLE || !lua_getmetatable(L, idx)) return nullptr;
    lua_getfield(L, -1, "__typeinfo");
    auto* t = static_cast<const TypeInfo*>(lua_touserdata(L, -1));
    // Removes the metatable and the entry. When there is no metatable, lua_getmetatable pushes
    // nothing, so the early return needs no pop.
    lua_pop(L, 2);
    return t;
}

// Stores the class table under its namespace path in the globals, creating the tables on the way.
// For the namespace "a.b" and the name C a script can then write a.b.C.
void LuaBinding::PlaceClassTable(const TypeInfo* t) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 0, "LuaBinding::PlaceClassTable");
    PushClassTable(t);
    const int cls = lua_gettop(L);
    // Under the namespace tables...
    lua_pushglobaltable(L);
    std::string_view ns = t->nameSpace;
    size_t start = 0;
    while (!ns.empty() && start <= ns.size()) {
        size_t end = ns.find('.', start);
        if (end == std::string_view::npos) end = ns.size();
        std::string part(ns.substr(start, end - start));
        lua_getfield(L, -1, part.c_str());
        // An existing table is reused, so types of one namespace share it. A value of another kind
        // under that name is replaced by a new table.
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushvalue(L, -1);
            lua_setfield(L, -3, part.c_str());
        }
        // Removes the parent, so just one table is on top of the class table in each round, and
        // lua_setfield below finds it at a fixed place.
        lua_remove(L, -2);
        start = end + 1;
    }
    lua_pushvalue(L, cls);
    lua_setfield(L, -2, t->name.c_str());
    lua_pop(L, 1);
    // ...and by the bare name when that global is free.
    if (!t->nameSpace.empty()) {
        // The type that is bound first keeps the short name; a later one of the same name is
        // reached through its namespace. This also leaves Lua's own globals alone.
        if (lua_getglobal(L, t->name.c_str()) == LUA_TNIL) {
            lua_pushvalue(L, cls);
            lua_setglobal(L, t->name.c_str());
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void LuaBinding::BindTypes() {
    const auto all =
        TypeRegistry::Instance().All();  // a copy: building tables may register more types
    for (const TypeInfo* t : all)
        if (IsBound(t)) PlaceClassTable(t);
}

// ---- reading Lua values ----

std::string LuaBinding::Describe(int idx) {
    lua_State* L = this->L();
    switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
            return lua_isinteger(L, idx) ? "integer" : "number";
        case LUA_TUSERDATA:
            if (LuaBox* b = ToBox(L, idx)) return BoxTypeName(b);
            return "userdata";
        case LUA_TTABLE:
            if (const TypeInfo* t = TypeOfClassTable(idx)) return "class " + t->fullName;
            return "table";
        default:
            return luaL_typename(L, idx);
    }
}

// Rates how well a value fits a parameter: 4 for the exact boxed type, 3 for a direct fit, 2 for a
// conversion, 1 for a parameter that takes anything or a record built from a table, 0 for nil, and
// -1 for no fit. It pushes nothing lasting and converts nothing.
int LuaBinding::Match(int idx, const TypeInfo* want) {
    lua_State* L = this->L();
    if (!want || want->kind == TypeKind::Any) return 1;
    const int lt = lua_type(L, idx);
    switch (lt) {
        case LUA_TNONE:
        case LUA_TNIL:
            // Nil fits each type but adds nothing, so the other arguments decide between
            // overloads. A parameter of kind Any still gets 1 above.
            return 0;
        case LUA_TBOOLEAN:
            return want->kind == TypeKind::Primitive && want->primitive == Primitive::Bool ? 3 : -1;
        case LUA_TNUMBER: {
            const bool isInt = lua_isinteger(L, idx);
            bool integral = isInt;
            if (!isInt) {
                double d = lua_tonumber(L, idx);
                // Finite numbers without a fraction count as whole. For 2.0 an integer parameter
                // scores 2 and a double 3; for 2.5 the integer is refused; for the integer 2 the
                // scores are 3 and 2.
                integral = std::isfinite(d) && std::trunc(d) == d;
            }
            if (want->kind == TypeKind::Enum) return integral ? 3 : -1;
            if (want->kind != TypeKind::Primitive) return -1;
            if (IsIntegerPrimitive(want->primitive)) return isInt ? 3 : (integral ? 2 : -1);
            if (IsFloatPrimitive(want->primitive)) return isInt ? 2 : 3;
            return -1;
        }
        case LUA_TSTRING:
            if (want->kind == TypeKind::Primitive && want->primitive == Primitive::String) return 3;
            // A string fits an enum only if it names one of its values, so an overload that takes
            // a string still wins with 3.
            if (want->kind == TypeKind::Enum) return want->EnumValue(lua_tostring(L, idx)) ? 2 : -1;
            if (want == m_TypeType) return 2;
            return -1;
        case LUA_TFUNCTION:
            return want->kind == TypeKind::Function ? 3 : -1;
        case LUA_TTABLE:
            if (want == m_TypeType) return TypeOfClassTable(idx) ? 3 : -1;
            if (want->kind == TypeKind::List || want->kind == TypeKind::Map) return 2;
            // Lowest positive score: a table turns into a record only when no list or map overload
            // takes it. The field names are not checked here but in TableToRecord.
            if ((want->kind == TypeKind::Value || want->kind == TypeKind::Class) &&
                want->makeDefault && !TypeOfClassTable(idx))
                return 1;
            return -1;
        case LUA_TUSERDATA: {
            LuaBox* b = ToBox(L, idx);
            if (!b) return -1;
            switch (b->kind) {
                case LuaBox::Kind::Function:
                    return want->kind == TypeKind::Function ? 3 : -1;
                case LuaBox::Kind::List:
                    return want->kind == TypeKind::List ? 3 : -1;
                case LuaBox::Kind::Map:
                    return want->kind == TypeKind::Map ? 3 : -1;
                default:
                    // The exact type scores above a base, so with overloads for a base and a
                    // derived class an instance of the derived one picks its own.
                    if (b->type && b->type->IsA(want)) return b->type == want ? 4 : 3;
                    return -1;
            }
        }
        default:
            return -1;
    }
}

Variant LuaBinding::ToVariant(int idx, const TypeInfo* want) {
    lua_State* L = this->L();
    // The index is made absolute, because the conversion pushes values and a relative index would
    // then point at another slot.
    return ToVariantDepth(lua_absindex(L, idx), want, 0);
}

// Makes a record from a table of field names. It starts from the default instance, so a table that
// names one of three fields leaves the other two at their defaults.
Variant LuaBinding::TableToRecord(int idx, const TypeInfo* want, int depth) {
    lua_State* L = this->L();
    LuaStackGuard guard(L, 0, "LuaBinding::TableToRecord");
    if (!want->makeDefault)
        throw VariantError(engine::Format("a {0} cannot be made from a table", want->fullName));
    Variant v = want->makeDefault();
    void* self = v.AsBoxed().ptr.get();
    lua_pushnil(L);
    while (lua_next(L, idx)) {
        // The key must be known to be a string before lua_tostring touches it: converting a number
        // key in place would confuse lua_next.
        if (lua_type(L, -2) != LUA_TSTRING) {
            lua_pop(L, 2);
            throw VariantError(
                engine::Format("a {0} is made from a table with field names", want->fullName));
        }
        std::string key = lua_tostring(L, -2);
        const FieldInfo* f = FindPublicField(want, key, false);
        // An unknown or read-only name is an error, so a misspelled field does not pass unnoticed.
        if (!f || !f->set) {
            lua_pop(L, 2);
            throw VariantError(
                engine::Format("{0} has no writable field '{1}'", want->fullName, key));
        }
        // The value is on top, and its index is passed as an absolute one. Nested tables become
        // nested records through the field's type, one level deeper.
        Variant fv = ToVariantDepth(lua_gettop(L), f->type, depth + 1);
        f->set(self, fv);
        lua_pop(L, 1);
    }
    return v;
}

// Converts one value, guided by the wanted type where there is one. The index must be absolute;
// ToVariant and the recursive calls see to that.
Variant LuaBinding::ToVariantDepth(int idx, const TypeInfo* want, int depth) {
    lua_State* L = this->L();
    if (depth > kMaxDepth) throw VariantError("tables nest too deep (or refer to themselves)");
    if (!lua_checkstack(L, 4)) throw VariantError("the Lua stack is full");
    switch (lua_type(L, idx)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return Variant();
        case LUA_TBOOLEAN:
            return Variant(lua_toboolean(L, idx) != 0);
        case LUA_TNUMBER: {
            // Integers keep all 64 bits. Going through a double would lose digits above 2 to the
            // power of 53.
            if (lua_isinteger(L, idx)) return Variant(static_cast<int64_t>(lua_tointeger(L, idx)));
            double d = lua_tonumber(L, idx);
            if (want && (want->kind == TypeKind::Enum || (want->kind == TypeKind::Primitive &&
                                                          IsIntegerPrimitive(want->primitive)))) {
                // A fraction is refused instead of cut off: for an integer or enum type 2.0 passes
                // on as a float and 2.5 throws. Infinity and NaN are refused as well.
                if (!(std::isfinite(d) && std::trunc(d) == d))
                    throw VariantError(engine::Format("expected {0}, got a number with a fraction",
                                                      want->fullName));
            }
            return Variant(d);
        }
        case LUA_TSTRING: {
            size_t len = 0;
            // The length is read along with the text, so a string with zero bytes inside arrives
            // whole.
            const char* s = lua_tolstring(L, idx, &len);
            if (want && want->kind == TypeKind::Enum) {
                auto v = want->EnumValue(std::string_view(s, len));
                if (!v)
                    throw VariantError(engine::Format("{0} has no value '{1}'", want->fullName,
                                                      std::string_view(s, len)));
                return Variant(*v);
            }
            // A parameter that takes a type accepts its full name as well as its class table. An
            // unknown name is an error here, while typeof returns nil for it.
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
            // Tested before all other table cases, so a class table passed to a native function
            // arrives as a type and is not walked as data.
            if (const TypeInfo* t = TypeOfClassTable(idx)) return TypeHandle(t);
            const TypeKind k = want ? want->kind : TypeKind::Any;
            if (k == TypeKind::Value || k == TypeKind::Class)
                return TableToRecord(idx, want, depth);
            // With no container wanted, the raw length decides: {1, 2} has length 2 and becomes a
            // list, {x = 1} has length 0 and becomes a map, and so does an empty table. A mixed
            // table counts as a list, and its named keys are not taken over.
            const bool asList =
                k == TypeKind::List || (k != TypeKind::Map && lua_rawlen(L, idx) > 0);
            if (asList) {
                const TypeInfo* elem = k == TypeKind::List ? want->element : nullptr;
                VariantList list;
                const lua_Integer n = static_cast<lua_Integer>(lua_rawlen(L, idx));
                list.reserve(static_cast<size_t>(n));
                for (lua_Integer i = 1; i <= n; ++i) {
                    lua_rawgeti(L, idx, i);
                    // Each element is popped before the next is read, so the stack use depends on
                    // the nesting and not on the length of the list.
                    list.push_back(ToVariantDepth(lua_gettop(L), elem, depth + 1));
                    lua_pop(L, 1);
                }
                return Variant::List(std::move(list));
            }
            const TypeInfo* key = k == TypeKind::Map ? want->key : nullptr;
            const TypeInfo* value = k == TypeKind::Map ? want->element : nullptr;
            VariantMap map;
            lua_pushnil(L);
            while (lua_next(L, idx)) {
                const int top = lua_gettop(L);
                // The key lies just below the value. Both are converted where they are, and only
                // the value is popped, because lua_next needs the key to go on.
                Variant kv = ToVariantDepth(top - 1, key, depth + 1);
                Variant vv = ToVariantDepth(top, value, depth + 1);
                map.emplace_back(std::move(kv), std::move(vv));
                lua_pop(L, 1);
            }
            return Variant::Map(std::move(map));
        }
        case LUA_TUSERDATA: {
            LuaBox* b = ToBox(L, idx);
            if (!b) throw VariantError("a userdata that is not a native object cannot be passed");
            switch (b->kind) {
                case LuaBox::Kind::Object:
                    // A destroyed object is passed as the null pointer that GetObject gives, so
                    // the conversion itself does not fail.
                    return Variant(b->GetObject());
                case LuaBox::Kind::Function:
                    return Variant(b->fn);
                case LuaBox::Kind::List:
                    return Variant(b->list);
                case LuaBox::Kind::Map:
                    return Variant(b->map);
                default:
                    return Variant(Boxed{b->ptr, b->type});
            }
        }
        default:
            // Reached by coroutines and light userdata, which have no counterpart among the
            // variant kinds.
            throw VariantError(engine::Format("a {0} cannot be passed", luaL_typename(L, idx)));
    }
}

}  // namespace brio::lua
