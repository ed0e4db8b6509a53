// Direct calls: a method, property or field whose parameters and result are
// numbers, booleans or enums runs through its DirectCall, the arguments read
// straight off the stack and the result pushed as it is, without Variants or
// protected pushes (nothing here allocates Lua memory while a C++ object is
// alive: a value type's box is made first, its value put in afterwards).
// Anything but the plain case goes the generic way, which also words the
// errors, so scripts see the same results and messages either way.
#include <algorithm>
#include <iterator>

#include "script/LuaBindingInternal.h"

namespace brio::lua::detail {

using engine::ConstructorInfo;
using engine::FieldInfo;
using engine::MethodInfo;
using engine::Primitive;
using engine::Scalar;
using engine::TypeInfo;
using engine::TypeKind;

namespace {

constexpr size_t kMaxDirectArgs = 8;  // a constructor's

// The value at idx as a scalar of kind k, when it is plainly one: a boolean,
// a number (an integer, or a float with an integer's value, for integers).
bool ReadScalar(lua_State* L, int idx, ScalarKind k, Scalar& out) {
    switch (k) {
        case ScalarKind::Bool:
            if (lua_type(L, idx) != LUA_TBOOLEAN) return false;
            out.b = lua_toboolean(L, idx) != 0;
            return true;
        case ScalarKind::Integer: {
            if (lua_type(L, idx) != LUA_TNUMBER) return false;
            int isnum = 0;
            out.i = lua_tointegerx(L, idx, &isnum);
            return isnum != 0;
        }
        case ScalarKind::Float:
            if (lua_type(L, idx) != LUA_TNUMBER) return false;
            out.f = lua_tonumber(L, idx);
            return true;
        case ScalarKind::None:
            break;
    }
    return false;
}

// A C function always has LUA_MINSTACK free slots: the push cannot fail.
int PushScalar(lua_State* L, ScalarKind k, const Scalar& s) {
    switch (k) {
        case ScalarKind::Bool:
            lua_pushboolean(L, s.b);
            return 1;
        case ScalarKind::Integer:
            lua_pushinteger(L, s.i);
            return 1;
        case ScalarKind::Float:
            lua_pushnumber(L, s.f);
            return 1;
        case ScalarKind::None:
            break;
    }
    return 0;
}

// Runs `call` as a binding function runs (on L, frees held, every C++ failure
// caught); a failure other than a script error is prefixed with `member()`.
// Raises it from this plain frame.
template <typename Call, typename Member>
int RunDirect(lua_State* L, Call&& call, Member&& member) {
    int r;
    {
        LuaState::RunningScope running(L);
        engine::World::FreeHold hold(engine::World::Instance());
        r = LuaBinding::Protect([&] {
            try {
                call();
            } catch (const LuaError&) {
                throw;
            } catch (const std::exception& e) {
                throw BindingError(member() + e.what());
            }
            return 0;
        });
    }
    if (r < 0) return LuaBinding::RaiseStored(L);
    return 0;
}

const LuaBinding::Overloads& SetOf(lua_State* L) {
    return *static_cast<const LuaBinding::Overloads*>(lua_touserdata(L, lua_upvalueindex(1)));
}

}  // namespace

ScalarKind ScalarKindOf(const TypeInfo* t) {
    if (!t) return ScalarKind::None;
    if (t->kind == TypeKind::Enum) return ScalarKind::Integer;
    if (t->kind != TypeKind::Primitive) return ScalarKind::None;
    switch (t->primitive) {
        case Primitive::Bool:
            return ScalarKind::Bool;
        case Primitive::Float:
        case Primitive::Double:
            return ScalarKind::Float;
        case Primitive::None:
        case Primitive::String:
            return ScalarKind::None;
        default:
            return ScalarKind::Integer;
    }
}

void CheckDirect(const FieldInfo& f) {
    // Registry entries are the binding's to complete (as with native thunks).
    auto& field = const_cast<FieldInfo&>(f);
    if (field.directGet && !field.directGet.Mirrors(field.get)) field.directGet = {};
    if (field.directSet && !field.directSet.Mirrors(field.set)) field.directSet = {};
}

namespace {

LuaBinding::Overloads::Direct PlanOf(const LuaBinding::Overloads::Entry& e) {
    const MethodInfo* m = e.method;
    LuaBinding::Overloads::Direct d;
    if (!m->direct.Mirrors(m->invoke) || m->params.size() > std::size(d.params)) return {};
    for (size_t i = 0; i < m->params.size(); ++i) {
        const ScalarKind k = ScalarKindOf(m->params[i]);
        if (k == ScalarKind::None) return {};
        d.params[i] = static_cast<uint8_t>(k);
    }
    const bool none = !m->returnType || m->returnType->kind == TypeKind::Void;
    const ScalarKind result = none ? ScalarKind::None : ScalarKindOf(m->returnType);
    if (!none && result == ScalarKind::None) return {};
    d.call = m->direct;
    d.declaring = e.declaring;
    d.isStatic = m->isStatic;
    d.argc = static_cast<uint8_t>(m->params.size());
    d.result = static_cast<uint8_t>(result);
    return d;
}

// The arguments from `first` on, when they are plainly what d takes.
bool ReadArgs(lua_State* L, const LuaBinding::Overloads::Direct& d, int first, Scalar* args) {
    if (lua_gettop(L) != first - 1 + d.argc) return false;
    for (int i = 0; i < d.argc; ++i)
        if (!ReadScalar(L, first + i, static_cast<ScalarKind>(d.params[i]), args[i])) return false;
    return true;
}

}  // namespace

void PlanDirect(LuaBinding::Overloads& set) {
    set.directs.clear();
    set.direct = {};
    if (set.isConstructor) return;
    bool any = false;
    for (const auto& e : set.methods) {
        set.directs.push_back(PlanOf(e));
        any = any || set.directs.back().call;
    }
    if (!any) set.directs.clear();
    if (set.directs.size() == 1) set.direct = set.directs[0];
    std::fill(std::begin(set.directByCount), std::end(set.directByCount), -1);
    if (!any) return;
    // Counting arguments the same way for every method needs them all of one kind.
    bool instance = true, stat = true;
    for (const auto& e : set.methods) (e.method->isStatic ? instance : stat) = false;
    if (!instance && !stat) return;
    set.instanceOnly = instance;
    // Given arguments that are all numbers or booleans (none nil), a method
    // with fewer parameters cannot take them; one with more only when the rest
    // take any value (left out).
    for (size_t k = 0; k < std::size(set.directByCount); ++k) {
        int only = -1, takers = 0;
        for (size_t i = 0; i < set.methods.size(); ++i) {
            const auto& params = set.methods[i].method->params;
            if (params.size() < k) continue;
            bool restAny = true;
            for (size_t j = k; j < params.size(); ++j)
                restAny = restAny && (!params[j] || params[j]->kind == TypeKind::Any);
            if (!restAny) continue;
            ++takers;
            only = static_cast<int>(i);
        }
        if (takers == 1 && set.directs[static_cast<size_t>(only)].call &&
            set.directs[static_cast<size_t>(only)].argc == k)
            set.directByCount[k] = static_cast<int8_t>(only);
    }
}

int TryDirectByCount(lua_State* L, const LuaBinding::Overloads& set) {
    const int n = lua_gettop(L);
    const int k = set.instanceOnly ? n - 1 : n;
    if (k < 0 || k >= static_cast<int>(std::size(set.directByCount))) return -1;
    const int chosen = set.directByCount[k];
    if (chosen < 0) return -1;
    const LuaBinding::Overloads::Direct& d = set.directs[static_cast<size_t>(chosen)];
    void* self = nullptr;
    if (!d.isStatic) {
        LuaBox* box = LuaBinding::ToBox(L, 1);
        if (!box || (box->type != d.declaring && !BoxIsA(box, d.declaring)) ||
            !(self = box->Self()))
            return -1;
    }
    return TryDirect(L, set, static_cast<size_t>(chosen), self, d.isStatic ? 1 : 2);
}

int TryDirect(lua_State* L, const LuaBinding::Overloads& set, size_t chosen, void* self,
              int first) {
    if (chosen >= set.directs.size()) return -1;
    const LuaBinding::Overloads::Direct& d = set.directs[chosen];
    Scalar args[std::size(d.params)];
    if (!d.call || !ReadArgs(L, d, first, args)) return -1;
    Scalar result{};
    CallNamed(set.name, [&] { d.call(self, args, &result); });
    return PushScalar(L, static_cast<ScalarKind>(d.result), result);
}

int DirectMethod(lua_State* L) {
    const LuaBinding::Overloads& set = SetOf(L);
    const LuaBinding::Overloads::Direct& d = set.direct;
    const int first = d.isStatic ? 1 : 2;
    void* self = nullptr;
    if (!d.isStatic) {
        LuaBox* box = LuaBinding::ToBox(L, 1);
        if (!box || (box->type != d.declaring && !BoxIsA(box, d.declaring)) ||
            box->kind > LuaBox::Kind::Value || !(self = box->Self()))
            return LuaBinding::CallEntry(L);
    }
    Scalar args[std::size(d.params)];
    if (!ReadArgs(L, d, first, args)) return LuaBinding::CallEntry(L);
    Scalar result{};
    RunDirect(
        L, [&] { d.call(self, args, &result); }, [&] { return set.name + ": "; });
    return PushScalar(L, static_cast<ScalarKind>(d.result), result);
}

bool HasDirectConstructor(const TypeInfo* t) {
    if (t->kind != TypeKind::Value) return false;
    bool any = false;
    for (const ConstructorInfo& c : t->constructors) {
        if (!c.directCreate) continue;
        if (!c.directMirrors || !c.create || c.create.target_type() != *c.directMirrors) {
            const_cast<ConstructorInfo&>(c).directCreate = nullptr;
            continue;
        }
        for (const TypeInfo* p : c.params)
            if (ScalarKindOf(p) == ScalarKind::None)
                const_cast<ConstructorInfo&>(c).directCreate = nullptr;
        any = any || c.directCreate;
    }
    return any;
}

int DirectNew(lua_State* L) {
    const LuaBinding::Overloads& set = SetOf(L);
    const TypeInfo* t = set.owner;
    const int n = lua_gettop(L);
    // Only a count that one constructor alone takes: otherwise the types choose.
    const ConstructorInfo* c = nullptr;
    for (const ConstructorInfo& each : t->constructors)
        if (static_cast<int>(each.params.size()) == n) {
            if (c) return LuaBinding::CallEntry(L);
            c = &each;
        }
    if (!c || !c->directCreate || n > static_cast<int>(kMaxDirectArgs))
        return LuaBinding::CallEntry(L);
    Scalar args[kMaxDirectArgs];
    for (int i = 0; i < n; ++i)
        if (!ReadScalar(L, i + 1, ScalarKindOf(c->params[static_cast<size_t>(i)]), args[i]))
            return LuaBinding::CallEntry(L);
    // The box first (it may raise: no C++ object is alive here), then its value.
    LuaBox* box = BindingOf(L).PushEmptyValueRaw(L, t, lua_upvalueindex(2));
    const int r = LuaBinding::Protect([&] {
        box->ptr = CallNamed(set.name, [&] { return c->directCreate(args); });
        return 1;
    });
    if (r < 0) return LuaBinding::RaiseStored(L);
    return 1;
}

int DirectGet(lua_State* L, const FieldInfo* f) {
    const ScalarKind k = ScalarKindOf(f->type);
    if (k == ScalarKind::None) return -1;
    void* self = nullptr;
    if (!f->isStatic) {
        LuaBox* box = LuaBinding::ToBox(L, 1);
        if (!box || !(self = box->Self())) return -1;
    }
    Scalar v{};
    if (f->directGet.plain)
        f->directGet(self, nullptr, &v);
    else
        RunDirect(
            L, [&] { f->directGet(self, nullptr, &v); }, [] { return std::string(); });
    return PushScalar(L, k, v);
}

int DirectSet(lua_State* L, const FieldInfo* f, const TypeInfo* type) {
    const ScalarKind k = ScalarKindOf(f->type);
    if (!f->set || !f->directSet || k == ScalarKind::None) return -1;
    void* self = nullptr;
    if (!f->isStatic) {
        LuaBox* box = LuaBinding::ToBox(L, 1);
        if (!box || !(self = box->Self())) return -1;
    }
    Scalar v{};
    if (!ReadScalar(L, 3, k, v)) return -1;
    if (f->directSet.plain) {
        f->directSet(self, &v, nullptr);
        return 0;
    }
    return RunDirect(
        L, [&] { f->directSet(self, &v, nullptr); }, [&] { return MemberName(type, f) + ": "; });
}

}  // namespace brio::lua::detail
