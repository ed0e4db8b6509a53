#pragma once
// What the *Bind.cpp files use to expose a class to Lua: a builder that extends
// the class's registry entry with the members scripts need, native thunks for
// hot methods, and the per-instantiation members of the singleton bases.
//
// A member its owner already declared in Reflect stays the owner's when it is
// the same (a method with the same parameters, a field of the same type); a
// method with other parameters is one more overload; anything else under a
// taken name (another field type, a field and a method) stops the binding at
// start-up with a TypeDefinitionError naming it.
//
//     void BindMD5Tool() {
//         brio::lua::Binder<Custom::MD5Tool> b;
//         b.Name("MD5Tool", "Custom").Method("Get", [](std::string s) { return
//         Custom::MD5Tool::Get(s); });
//     }
//
// Each such function is called from the one list in script/LuaBindList.cpp.
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "engine/TypeRegistry.h"
#include "script/LuaThunk.h"
#include "shell/Singleton.h"

namespace brio::lua {

// A non-owning shared handle to an object that lives for the whole run.
template <typename T>
std::shared_ptr<T> Unowned(T& object) {
    return std::shared_ptr<T>(std::shared_ptr<void>(), &object);
}

// The overload of a function taking exactly A..., where a name has several:
//     .Method("GetValue", Overload<const std::string&>(&LocalData::GetValue))
template <typename... A>
struct OverloadOf {
    template <typename R, typename C>
    constexpr auto operator()(R (C::*f)(A...)) const {
        return f;
    }
    template <typename R, typename C>
    constexpr auto operator()(R (C::*f)(A...) const) const {
        return f;
    }
    template <typename R>
    constexpr auto operator()(R (*f)(A...)) const {
        return f;
    }
};
template <typename... A>
inline constexpr OverloadOf<A...> Overload{};

template <typename T>
class Binder {
public:
    Binder() : m_B(const_cast<engine::TypeInfo&>(engine::TypeRegistry::Get<T>())) {
        auto& info = m_B.Info();
        for (auto& m : info.methods) m_Owned.insert(m.name);
        m_OwnedMethods = info.methods.size();
        m_OwnedFields = info.fields.size();
        for (auto& f : info.fields) m_Owned.insert(f.name);
        for (auto& e : info.events) m_Owned.insert(e.name);
        m_OwnerConstructors = !info.constructors.empty();
    }

    engine::TypeInfo& Info() { return m_B.Info(); }
    engine::TypeBuilder<T>& Builder() { return m_B; }

    // Names the type unless its owner did.
    Binder& Name(std::string name, std::string nameSpace = {}) {
        auto& info = m_B.Info();
        bool unnamed =
            info.nameSpace.empty() && info.name == engine::reflect::BuiltinName(typeid(T));
        if (unnamed) m_B.Name(std::move(name), std::move(nameSpace));
        return *this;
    }
    template <typename B>
    Binder& Base() {
        if (!m_B.Info().base) m_B.template Base<B>();
        return *this;
    }
    template <typename... A>
    Binder& Constructor() {
        if (!m_OwnerConstructors) m_B.template Constructor<A...>();
        return *this;
    }
    // A method of a name the owner declared is one more overload, unless the
    // owner's has the same parameters (the owner's stays). A name the owner
    // uses for a field is a start-up error (TypeRegistry::Validate).
    template <typename F>
    Binder& Method(const std::string& name, F f) {
        m_B.Method(name, std::move(f));
        DropIfOwnersOverload();
        return *this;
    }
    template <typename F>
    Binder& MethodOf(const std::string& name, F f) {
        m_B.MethodOf(name, std::move(f));
        DropIfOwnersOverload();
        return *this;
    }
    // Hot methods: a member function pointer / a static function, with a native thunk.
    template <auto F>
    Binder& Fast(const std::string& name) {
        BindMethod<F>(m_B, name);
        DropIfOwnersOverload();
        return *this;
    }
    // A hot instance method written as a function taking T& first.
    template <auto F>
    Binder& FastOf(const std::string& name) {
        BindMethodOf<F>(m_B, name);
        DropIfOwnersOverload();
        return *this;
    }
    template <auto F>
    Binder& FastStatic(const std::string& name) {
        BindStatic<F>(m_B, name);
        DropIfOwnersOverload();
        return *this;
    }
    template <typename P>
    requires std::is_member_object_pointer_v<P> Binder& Field(const std::string& name, P member) {
        m_B.Field(name, member);
        DropIfOwnersField();
        return *this;
    }
    template <typename M>
    Binder& StaticField(const std::string& name, M* var) {
        m_B.StaticField(name, var);
        DropIfOwnersField();
        return *this;
    }
    template <typename P>
    requires std::is_member_object_pointer_v<P> Binder& MemberProperty(const std::string& name,
                                                                       P member) {
        m_B.MemberProperty(name, member);
        DropIfOwnersField();
        return *this;
    }
    // A field (as reflection sees it) read and written through accessors.
    template <typename G, typename S = std::nullptr_t>
    Binder& FieldOf(const std::string& name, G getter, S setter = nullptr) {
        m_B.FieldOf(name, std::move(getter), std::move(setter));
        DropIfOwnersField();
        return *this;
    }
    template <typename G, typename S = std::nullptr_t>
    Binder& StaticFieldOf(const std::string& name, G getter, S setter = nullptr) {
        m_B.StaticFieldOf(name, std::move(getter), std::move(setter));
        DropIfOwnersField();
        return *this;
    }
    template <typename G, typename S = std::nullptr_t>
    Binder& Property(const std::string& name, G getter, S setter = nullptr) {
        m_B.Property(name, std::move(getter), std::move(setter));
        DropIfOwnersField();
        return *this;
    }
    template <typename G, typename S = std::nullptr_t>
    Binder& StaticProperty(const std::string& name, G getter, S setter = nullptr) {
        m_B.StaticProperty(name, std::move(getter), std::move(setter));
        DropIfOwnersField();
        return *this;
    }
    Binder& Value(const std::string& name, T v) {
        if (!m_B.Info().EnumValue(name)) m_B.Value(name, v);
        return *this;
    }

private:
    // A field or property the owner declared with the same type stays the
    // owner's; another type under that name is a start-up error.
    void DropIfOwnersField() {
        auto& fields = m_B.Info().fields;
        const engine::FieldInfo& added = fields.back();
        if (!m_Owned.count(added.name)) return;
        for (size_t i = 0; i + 1 < fields.size() && i < m_OwnedFields; ++i)
            if (fields[i].name == added.name && fields[i].type == added.type &&
                fields[i].isStatic == added.isStatic) {
                fields.pop_back();
                return;
            }
    }
    void DropIfOwnersOverload() {
        auto& methods = m_B.Info().methods;
        const engine::MethodInfo& added = methods.back();
        if (!m_Owned.count(added.name)) return;
        for (size_t i = 0; i + 1 < methods.size(); ++i)
            if (i < m_OwnedMethods && methods[i].name == added.name &&
                methods[i].SameSignature(added)) {
                methods.pop_back();
                return;
            }
    }
    engine::TypeBuilder<T> m_B;
    std::set<std::string> m_Owned;
    size_t m_OwnedMethods = 0;
    size_t m_OwnedFields = 0;
    bool m_OwnerConstructors = false;
};

namespace detail {
// Reaches the protected m_Instance of the component singleton bases.
template <typename T>
struct SingletonAccess : T {
    static T* Recorded() { return T::m_Instance.Get(); }
};
// Adds a non-public static field for reflection unless the type has one of that name.
template <typename T, typename G>
void NonPublicStatic(Binder<T>& b, const std::string& name, G getter) {
    for (auto& f : b.Info().fields)
        if (f.name == name) return;
    b.Builder().StaticFieldOf(name, std::move(getter), nullptr, false);
}
}  // namespace detail

// Instance (static property), HasInstance and Init of SingletonComponent<T>,
// and the recorded instance m_Instance (non-public: for reflection).
template <typename T>
void BindSingletonComponent(Binder<T>& b) {
    detail::NonPublicStatic(b, "m_Instance", [] { return detail::SingletonAccess<T>::Recorded(); });
    b.StaticProperty("Instance", [] { return T::Instance(); })
        .Method("HasInstance", [] { return T::HasInstance(); })
        .MethodOf("Init", [](T& t) { t.Init(); })
        .MethodOf("PreInit", [](T& t) { t.PreInit(); })
        .Property("IsInit", [](const T& t) { return t.IsInit(); });
}

// The same for SingletonNode<T>, with ResPath and LoadNodeByResources.
template <typename T>
void BindSingletonNode(Binder<T>& b) {
    BindSingletonComponent(b);
    using Base = Custom::SingletonNode<T>;
    b.StaticProperty(
         "ResPath", [] { return Base::ResPath.empty() ? std::string(T::ResPath) : Base::ResPath; },
         [](const std::string& path) { Base::ResPath = path; })
        .Method("LoadNodeByResources", [] { return T::LoadNodeByResources(); });
}

// Instance of Singleton<T> (a plain object alive for the whole run), and m_Instance
// (non-public: for reflection).
template <typename T>
void BindSingleton(Binder<T>& b) {
    detail::NonPublicStatic(b, "m_Instance", [] { return T::Shared(); });
    b.StaticProperty("Instance", [] { return T::Shared(); });
}

}  // namespace brio::lua
