// Dispatch: choosing the overload that fits the Lua arguments best (by count
// and Lua types), converting them, calling, and pushing the result; the same
// for constructors and for native functions held by scripts.
#include "engine/Format.h"
#include "script/LuaBindingInternal.h"

namespace brio::lua {

using engine::MethodInfo;
using engine::TypeInfo;
using engine::TypeKind;
using engine::Variant;
using engine::VariantError;
using engine::VariantList;

namespace detail {

namespace {

std::string Given(lua_State* L, int first, int n) {
    LuaBinding& b = BindingOf(L);
    std::string s = "(";
    for (int i = first; i <= n; ++i) {
        if (i > first) s += ", ";
        s += b.Describe(L, i);
    }
    return s + ")";
}

[[noreturn]] void ThrowNoMatch(lua_State* L, const LuaBinding::Overloads& set, int n,
                               LuaBox* selfBox) {
    bool hasInstance = false, selfGiven = false;
    for (auto& e : set.methods)
        if (!e.method->isStatic) {
            hasInstance = true;
            if (BoxIsA(selfBox, e.declaring)) selfGiven = true;
        }
    std::string msg = set.name + ": no overload takes " + Given(L, selfGiven ? 2 : 1, n);
    std::string expected;
    for (auto& e : set.methods) {
        if (!expected.empty()) expected += " or ";
        expected += Signature(e.method->params);
    }
    msg += "; expected " + expected;
    if (hasInstance && !selfGiven) {
        if (selfBox && selfBox->type)
            msg += engine::Format(" on a {0}", set.owner->fullName);
        else
            msg += " (call instance methods with ':')";
    }
    throw BindingError(msg);
}

// How well the arguments from `first` on fit `params`: negative when they do
// not. Trailing parameters that take any value may be left out (nil).
int Score(lua_State* L, int first, int argc, const std::vector<const TypeInfo*>& params) {
    LuaBinding& b = BindingOf(L);
    const int want = static_cast<int>(params.size());
    // Trailing nils beyond the parameters are no arguments (f(x, nil) is f(x)).
    while (argc > want && lua_isnil(L, first + argc - 1)) --argc;
    if (argc > want) return -1;
    for (int i = argc; i < want; ++i)
        if (!params[static_cast<size_t>(i)] ||
            params[static_cast<size_t>(i)]->kind != TypeKind::Any)
            return -1;
    int score = 0;
    for (int i = 0; i < argc; ++i) {
        int s = b.Match(L, first + i, params[static_cast<size_t>(i)]);
        if (s < 0) return -1;
        score += s;
    }
    // Never negative for a fit; a left-out argument fits worse than a given one.
    return 1000 + 2 * score - (want - argc);
}

void ReadArgs(lua_State* L, const LuaBinding::Overloads& set, int first, int argc,
              const std::vector<const TypeInfo*>& params, ArgArray& args) {
    LuaBinding& b = BindingOf(L);
    for (size_t i = 0; i < params.size(); ++i) {
        if (static_cast<int>(i) >= argc) break;  // left out: nil
        try {
            args[i] = b.ToVariant(L, first + static_cast<int>(i), params[i]);
        } catch (const VariantError& e) {
            throw BindingError(
                engine::Format("{0}: bad argument #{1} ({2})", set.name, i + 1, e.what()));
        } catch (const LuaError& e) {
            throw BindingError(
                engine::Format("{0}: bad argument #{1} ({2})", set.name, i + 1, e.what()));
        }
    }
}

int Dispatch(lua_State* L, const LuaBinding::Overloads& set) {
    if (int r = TryDirectByCount(L, set); r >= 0) return r;
    const int n = lua_gettop(L);
    LuaBox* selfBox = n >= 1 ? LuaBinding::ToBox(L, 1) : nullptr;
    if (!selfBox && n >= 1 && ToPacket(L, 1)) {
        // A method of a received packet or of a part of its header runs on its buffer.
        PushSafe(L, PacketToVariant(L, 1));
        lua_replace(L, 1);
        selfBox = LuaBinding::ToBox(L, 1);
    }
    const LuaBinding::Overloads::Entry* best = nullptr;
    int bestScore = -1;
    for (auto& e : set.methods) {
        const MethodInfo* m = e.method;
        int first = 1;
        if (!m->isStatic) {
            if (!BoxIsA(selfBox, e.declaring)) continue;
            first = 2;
        }
        int score = Score(L, first, n - first + 1, m->params);
        if (score > bestScore) {
            best = &e;
            bestScore = score;
        }
    }
    if (!best) ThrowNoMatch(L, set, n, selfBox);
    const MethodInfo* m = best->method;
    void* self = nullptr;
    int first = 1;
    if (!m->isStatic) {
        self = selfBox->Self();
        if (!self) ThrowDestroyed(set.name, selfBox);
        first = 2;
    }
    if (int r = TryDirect(L, set, static_cast<size_t>(best - set.methods.data()), self, first);
        r >= 0)
        return r;
    ArgArray args(m->params.size());
    ReadArgs(L, set, first, n - first + 1, m->params, args);
    Variant r = CallNamed(set.name, [&] { return m->invoke(self, args.Span()); });
    if (!m->returnType || m->returnType->kind == TypeKind::Void) return 0;
    PushSafe(L, r, m->returnType);
    return 1;
}

int Construct(lua_State* L, const LuaBinding::Overloads& set) {
    const TypeInfo* t = set.owner;
    const int n = lua_gettop(L);
    const engine::ConstructorInfo* best = nullptr;
    int bestScore = -1;
    for (auto& c : t->constructors) {
        if (static_cast<int>(c.params.size()) != n) continue;
        int score = Score(L, 1, n, c.params);
        if (score > bestScore) {
            best = &c;
            bestScore = score;
        }
    }
    if (!best) {
        if (n == 0 && t->constructors.empty() && t->makeDefault) {
            PushSafe(L, t->makeDefault(), t);
            return 1;
        }
        std::string expected;
        for (auto& c : t->constructors) {
            if (!expected.empty()) expected += " or ";
            expected += Signature(c.params);
        }
        if (expected.empty())
            throw BindingError(set.name + ": " + t->fullName + " has no public constructor");
        throw BindingError(set.name + ": no constructor takes " + Given(L, 1, n) + "; expected " +
                           expected);
    }
    ArgArray args(best->params.size());
    ReadArgs(L, set, 1, n, best->params, args);
    Variant r = CallNamed(set.name, [&] { return best->create(args.Span()); });
    PushSafe(L, r, t);
    return 1;
}

}  // namespace

// A native function held by a script, called with untyped arguments.
int FunctionCall(lua_State* L) {
    return Run(L, [L]() -> int {
        LuaBox* b = LuaBinding::ToBox(L, 1);
        if (!b || b->kind != LuaBox::Kind::Function || !b->fn)
            throw BindingError("attempt to call a released function");
        LuaBinding& binding = BindingOf(L);
        int n = lua_gettop(L) - 1;
        VariantList args;
        args.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) args.push_back(binding.ToVariant(L, i + 2));
        Variant r = b->fn->Invoke(args);
        PushSafe(L, r);
        return 1;
    });
}

}  // namespace detail

int LuaBinding::CallEntry(lua_State* L) {
    return detail::Run(L, [L]() -> int {
        auto* set = static_cast<const Overloads*>(lua_touserdata(L, lua_upvalueindex(1)));
        LuaState* state = LuaState::From(L);
        if (state->Life()->hasPending.load(std::memory_order_relaxed))
            state->ReleasePendingReferences(L);
        return set->isConstructor ? detail::Construct(L, *set) : detail::Dispatch(L, *set);
    });
}

}  // namespace brio::lua
