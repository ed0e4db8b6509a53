#pragma once
// The one registry of every class that scripts, reflection and templates reach:
// its name and namespace, base, constructors, methods (with overloads), fields,
// properties and enum values, each static or instance, public or not. Members
// carry generic invokers over engine::Variant; the script binding may attach
// faster native thunks to the same entries.
//
// A type describes itself with a static member
//     static void Reflect(engine::TypeBuilder<T>& t);
// or a specialisation of engine::Reflect<T>. It is registered on first use of
// TypeRegistry::Get<T>(), or when EnsureRegistered<T>() runs at start-up.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/Event.h"
#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/Object.h"
#include "engine/Variant.h"

namespace engine {

class Component;
struct TypeInfo;

enum class TypeKind {
    Void,
    Primitive,  // bool, numbers, text
    Any,        // engine::Variant: whatever is given
    Enum,
    Value,   // copied structs (vectors, colours, records passed by value)
    Class,   // plain objects shared through shared_ptr
    Object,  // engine objects (nodes, components), held through Ref
    List,
    Map,
    Function,
};

enum class Primitive {
    None,
    Bool,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Float,
    Double,
    String
};

struct MethodInfo {
    std::string name;
    bool isStatic = false;
    bool isPublic = true;
    std::vector<const TypeInfo*> params;
    const TypeInfo* returnType = nullptr;
    // self: the object (Object* for engine objects, the T* of a plain object); null when static.
    std::function<Variant(void* self, std::span<const Variant> args)> invoke;
    void* nativeThunk = nullptr;  // filled by the script binding when it has a faster path
};

struct FieldInfo {
    std::string name;
    bool isStatic = false;
    bool isPublic = true;
    bool isProperty = false;
    const TypeInfo* type = nullptr;
    std::function<Variant(void* self)> get;               // null: write-only
    std::function<void(void* self, const Variant&)> set;  // null: read-only
};

struct ConstructorInfo {
    std::vector<const TypeInfo*> params;
    std::function<Variant(std::span<const Variant> args)> create;
};

// A multicast event member: handlers are callables added and removed by id.
struct EventInfo {
    std::string name;
    bool isStatic = false;
    bool isPublic = true;
    const TypeInfo* handlerType = nullptr;  // the handler's function type
    // self as for methods (null when static); returns the handler's id.
    std::function<int(void* self, const FunctionPtr& handler)> add;
    std::function<void(void* self, int id)> remove;
};

struct TypeInfo {
    std::string name;       // "FileUtil"
    std::string nameSpace;  // "Custom" (may be empty)
    std::string fullName;   // "Custom.FileUtil"
    TypeKind kind = TypeKind::Class;
    Primitive primitive = Primitive::None;  // primitives, and an enum's underlying type
    const TypeInfo* base = nullptr;
    const TypeInfo* element = nullptr;  // list element, map value, function result
    const TypeInfo* key = nullptr;      // map key
    std::optional<std::type_index> cppType;
    std::vector<std::pair<std::string, int64_t>> enumValues;
    std::vector<ConstructorInfo> constructors;
    std::vector<MethodInfo> methods;
    std::vector<FieldInfo> fields;  // fields and properties
    std::vector<EventInfo> events;
    // Adds a new component of this type to a node (component types only).
    std::function<Component*(class Node*)> addComponent;
    // A new default value or object, boxed (value and plain class types).
    std::function<Variant()> makeDefault;
    bool isComponent = false;

    bool IsA(const TypeInfo* other) const;
    // Member lookups walk the base chain.
    const FieldInfo* FindField(std::string_view name) const;
    // First overload with `argc` parameters (any count when argc < 0).
    const MethodInfo* FindMethod(std::string_view name, int argc = -1) const;
    std::vector<const MethodInfo*> FindOverloads(std::string_view name) const;
    std::optional<int64_t> EnumValue(std::string_view name) const;
    // Walks the base chain; `ignoreCase` compares names without regard to ASCII case.
    const EventInfo* FindEvent(std::string_view name, bool ignoreCase = false) const;
};

template <typename T>
class TypeBuilder;

// Specialise to describe a type you cannot add a member to.
template <typename T>
struct Reflect;

class TypeRegistry {
public:
    static TypeRegistry& Instance();

    template <typename T>
    static const TypeInfo& Get();
    template <typename T>
    static void EnsureRegistered() {
        (void)Get<T>();
    }

    const TypeInfo* FindByName(std::string_view nameOrFullName) const;
    const TypeInfo* FindByCpp(std::type_index t) const;
    const TypeInfo* FindByObject(const Object& o) const { return FindByCpp(typeid(o)); }
    // Every registered type in registration order.
    const std::vector<TypeInfo*>& All() const { return m_Types; }

    // Low level: makes (or returns) the entry for a C++ type.
    TypeInfo& Entry(std::type_index t, bool& isNew);
    void Index(TypeInfo& info);

private:
    std::vector<TypeInfo*> m_Types;
    std::unordered_map<std::type_index, TypeInfo*> m_ByCpp;
    std::map<std::string, TypeInfo*, std::less<>> m_ByName;
};

// ---------- conversions between C++ values and Variant ----------

namespace reflect {

template <typename T>
struct IsOptional : std::false_type {};
template <typename U>
struct IsOptional<std::optional<U>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename U, typename A>
struct IsVector<std::vector<U, A>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <typename K, typename V, typename H, typename E, typename A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename U>
struct IsSharedPtr<std::shared_ptr<U>> : std::true_type {};
template <typename T>
struct IsRef : std::false_type {};
template <typename U>
struct IsRef<Ref<U>> : std::true_type {};
template <typename T>
struct IsStdFunction : std::false_type {};
template <typename R, typename... A>
struct IsStdFunction<std::function<R(A...)>> : std::true_type {};

template <typename T>
Variant ToVariant(const T& v);
template <typename T>
T FromVariant(const Variant& v);

// Boxing of copied values.
template <typename T>
Variant Box(const T& v) {
    return Variant(Boxed{std::make_shared<T>(v), &TypeRegistry::Get<T>()});
}

[[noreturn]] void ThrowMismatch(const TypeInfo& want, const Variant& got);

template <typename R, typename... A>
std::function<R(A...)> ToStdFunction(const Variant& v) {
    if (v.IsNil()) return {};
    FunctionPtr f = v.AsFunction();
    return [f](A... args) -> R {
        Variant argv[] = {Variant(), ToVariant(args)...};
        Variant r = f->Invoke(std::span<const Variant>(argv + 1, sizeof...(A)));
        if constexpr (!std::is_void_v<R>) return FromVariant<R>(r);
    };
}

template <typename R, typename... A>
Variant CallStd(const std::function<R(A...)>& fn, std::span<const Variant> args);

template <typename T>
Variant ToVariant(const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Variant>) {
        return v;
    } else if constexpr (std::is_same_v<D, bool> || std::is_arithmetic_v<D> || std::is_enum_v<D>) {
        return Variant(v);
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view> ||
                         std::is_same_v<D, const char*>) {
        return Variant(std::string(v));
    } else if constexpr (IsOptional<D>::value) {
        return v ? ToVariant(*v) : Variant();
    } else if constexpr (IsRef<D>::value) {
        return Variant(Ref<Object>(v));
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        if constexpr (std::is_base_of_v<Object, P>) {
            return Variant(static_cast<Object*>(const_cast<P*>(v)));
        } else {
            static_assert(std::is_base_of_v<Object, P>,
                          "raw pointers cross only for engine objects");
        }
    } else if constexpr (IsSharedPtr<D>::value && !std::is_same_v<D, FunctionPtr>) {
        using P = typename D::element_type;
        if (!v) return Variant();
        return Variant(
            Boxed{std::static_pointer_cast<void>(std::const_pointer_cast<std::remove_cv_t<P>>(v)),
                  &TypeRegistry::Get<std::remove_cv_t<P>>()});
    } else if constexpr (IsVector<D>::value) {
        VariantList list;
        list.reserve(v.size());
        for (const auto& e : v) list.push_back(ToVariant(e));
        return Variant::List(std::move(list));
    } else if constexpr (IsMap<D>::value) {
        VariantMap map;
        for (const auto& [k, e] : v) map.emplace_back(ToVariant(k), ToVariant(e));
        return Variant::Map(std::move(map));
    } else if constexpr (std::is_same_v<D, FunctionPtr>) {
        return Variant(v);
    } else if constexpr (IsStdFunction<D>::value) {
        if (!v) return Variant();
        return Variant(MakeFunction(
            [v](std::span<const Variant> args) -> Variant { return CallStd(v, args); }));
    } else {
        return Box(v);
    }
}

template <typename R, typename... A>
Variant CallStd(const std::function<R(A...)>& fn, std::span<const Variant> args);
template <typename F>
F ConvertFunction(const Variant& v);

template <typename T>
T FromVariant(const Variant& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Variant>) {
        return v;
    } else if constexpr (std::is_same_v<D, bool>) {
        return v.AsBool();
    } else if constexpr (std::is_enum_v<D>) {
        return static_cast<D>(v.AsInt());
    } else if constexpr (std::is_integral_v<D>) {
        return static_cast<D>(v.AsInt());
    } else if constexpr (std::is_floating_point_v<D>) {
        return static_cast<D>(v.AsFloat());
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        return v.AsString();
    } else if constexpr (IsOptional<D>::value) {
        if (v.IsNil()) return std::nullopt;
        return FromVariant<typename D::value_type>(v);
    } else if constexpr (IsRef<D>::value) {
        using P = std::remove_pointer_t<decltype(std::declval<D>().Get())>;
        if (v.IsNil()) return D();
        auto* p = dynamic_cast<P*>(v.AsObject());
        if (!p) ThrowMismatch(TypeRegistry::Get<P>(), v);
        return D(p);
    } else if constexpr (std::is_pointer_v<D>) {
        using P = std::remove_cv_t<std::remove_pointer_t<D>>;
        static_assert(std::is_base_of_v<Object, P>, "raw pointers cross only for engine objects");
        if (v.IsNil()) return nullptr;
        auto* p = dynamic_cast<P*>(v.AsObject());
        if (!p) ThrowMismatch(TypeRegistry::Get<P>(), v);
        return p;
    } else if constexpr (IsSharedPtr<D>::value && !std::is_same_v<D, FunctionPtr>) {
        using P = std::remove_cv_t<typename D::element_type>;
        if (v.IsNil()) return nullptr;
        const Boxed& b = v.AsBoxed();
        if (!b.type || !b.type->IsA(&TypeRegistry::Get<P>()))
            ThrowMismatch(TypeRegistry::Get<P>(), v);
        return std::static_pointer_cast<P>(b.ptr);
    } else if constexpr (IsVector<D>::value) {
        D out;
        for (const auto& e : v.AsList()) out.push_back(FromVariant<typename D::value_type>(e));
        return out;
    } else if constexpr (IsMap<D>::value) {
        D out;
        for (const auto& [k, e] : v.AsMap())
            out.emplace(FromVariant<typename D::key_type>(k),
                        FromVariant<typename D::mapped_type>(e));
        return out;
    } else if constexpr (std::is_same_v<D, FunctionPtr>) {
        if (v.IsNil()) return nullptr;
        return v.AsFunction();
    } else if constexpr (IsStdFunction<D>::value) {
        return ConvertFunction<D>(v);
    } else {
        const Boxed& b = v.AsBoxed();
        if (!b.type || !b.type->IsA(&TypeRegistry::Get<D>()))
            ThrowMismatch(TypeRegistry::Get<D>(), v);
        return *static_cast<const D*>(b.ptr.get());
    }
}

template <typename F>
struct StdFunctionConv;
template <typename R, typename... A>
struct StdFunctionConv<std::function<R(A...)>> {
    static std::function<R(A...)> From(const Variant& v) { return ToStdFunction<R, A...>(v); }
};
template <typename F>
F ConvertFunction(const Variant& v) {
    return StdFunctionConv<F>::From(v);
}

template <typename R, typename... A, size_t... I>
Variant CallStdImpl(const std::function<R(A...)>& fn, std::span<const Variant> args,
                    std::index_sequence<I...>) {
    auto arg = [&](size_t i) -> const Variant& {
        static const Variant nil;
        return i < args.size() ? args[i] : nil;
    };
    if constexpr (std::is_void_v<R>) {
        fn(FromVariant<std::decay_t<A>>(arg(I))...);
        return Variant();
    } else {
        return ToVariant(fn(FromVariant<std::decay_t<A>>(arg(I))...));
    }
}

template <typename R, typename... A>
Variant CallStd(const std::function<R(A...)>& fn, std::span<const Variant> args) {
    return CallStdImpl(fn, args, std::index_sequence_for<A...>{});
}

// ---------- function traits ----------

template <typename M>
struct LambdaTraits;
template <typename R, typename L, typename... A>
struct LambdaTraits<R (L::*)(A...) const> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Class = void;
    static constexpr bool isMember = false;
};
template <typename R, typename L, typename... A>
struct LambdaTraits<R (L::*)(A...)> : LambdaTraits<R (L::*)(A...) const> {};
template <typename F>
struct FnTraits : LambdaTraits<decltype(&F::operator())> {};
template <typename R, typename... A>
struct FnTraits<R (*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Class = void;
    static constexpr bool isMember = false;
};
template <typename R, typename... A>
struct FnTraits<R (*)(A...) noexcept> : FnTraits<R (*)(A...)> {};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...)> {
    using Ret = R;
    using Args = std::tuple<A...>;
    using Class = C;
    static constexpr bool isMember = true;
};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...) const> : FnTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...) noexcept> : FnTraits<R (C::*)(A...)> {};
template <typename R, typename C, typename... A>
struct FnTraits<R (C::*)(A...) const noexcept> : FnTraits<R (C::*)(A...)> {};

template <typename Tuple>
struct ParamTypes;
template <typename... A>
struct ParamTypes<std::tuple<A...>> {
    static std::vector<const TypeInfo*> Get() {
        return {&TypeRegistry::Get<std::remove_cvref_t<A>>()...};
    }
};

// Calls f with arguments converted from args; `self` first for members.
template <typename F, typename Self, typename... A, size_t... I>
Variant Apply(F& f, Self* self, std::span<const Variant> args, std::index_sequence<I...>,
              std::tuple<A...>*) {
    using R = typename FnTraits<F>::Ret;
    if constexpr (FnTraits<F>::isMember) {
        if constexpr (std::is_void_v<R>) {
            (self->*f)(FromVariant<std::remove_cvref_t<A>>(args[I])...);
            return Variant();
        } else {
            return ToVariant((self->*f)(FromVariant<std::remove_cvref_t<A>>(args[I])...));
        }
    } else {
        if constexpr (std::is_void_v<R>) {
            f(FromVariant<std::remove_cvref_t<A>>(args[I])...);
            return Variant();
        } else {
            return ToVariant(f(FromVariant<std::remove_cvref_t<A>>(args[I])...));
        }
    }
}

[[noreturn]] void ThrowArgCount(std::string_view member, size_t want, size_t got);

// The T* behind a registry self pointer.
template <typename T>
T* SelfAs(void* self) {
    if constexpr (std::is_base_of_v<Object, T>)
        return static_cast<T*>(static_cast<Object*>(self));
    else
        return static_cast<T*>(self);
}

template <typename T>
constexpr TypeKind KindOf() {
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_void_v<D>)
        return TypeKind::Void;
    else if constexpr (std::is_same_v<D, Variant>)
        return TypeKind::Any;
    else if constexpr (std::is_same_v<D, bool> || std::is_arithmetic_v<D> ||
                       std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return TypeKind::Primitive;
    else if constexpr (std::is_enum_v<D>)
        return TypeKind::Enum;
    else if constexpr (std::is_base_of_v<Object, D>)
        return TypeKind::Object;
    else if constexpr (IsVector<D>::value)
        return TypeKind::List;
    else if constexpr (IsMap<D>::value)
        return TypeKind::Map;
    else if constexpr (IsStdFunction<D>::value || std::is_same_v<D, FunctionPtr>)
        return TypeKind::Function;
    else if constexpr (std::is_copy_constructible_v<D> && std::is_trivially_copyable_v<D>)
        return TypeKind::Value;
    else
        return TypeKind::Class;
}

template <typename T>
constexpr Primitive PrimitiveOf() {
    using D = std::remove_cv_t<T>;
    if constexpr (std::is_enum_v<D>)
        return PrimitiveOf<std::underlying_type_t<D>>();
    else if constexpr (std::is_same_v<D, bool>)
        return Primitive::Bool;
    else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>)
        return Primitive::String;
    else if constexpr (std::is_same_v<D, float>)
        return Primitive::Float;
    else if constexpr (std::is_same_v<D, double>)
        return Primitive::Double;
    else if constexpr (std::is_integral_v<D>) {
        constexpr bool s = std::is_signed_v<D>;
        if constexpr (sizeof(D) == 1)
            return s ? Primitive::Int8 : Primitive::UInt8;
        else if constexpr (sizeof(D) == 2)
            return s ? Primitive::Int16 : Primitive::UInt16;
        else if constexpr (sizeof(D) == 4)
            return s ? Primitive::Int32 : Primitive::UInt32;
        else
            return s ? Primitive::Int64 : Primitive::UInt64;
    } else
        return Primitive::None;
}

template <typename T, typename = void>
struct HasReflectMember : std::false_type {};
template <typename T>
struct HasReflectMember<
    T, std::enable_if_t<std::is_class_v<T>,
                        std::void_t<decltype(T::Reflect(std::declval<TypeBuilder<T>&>()))>>>
    : std::true_type {};
template <typename T, typename = void>
struct HasReflectSpecial : std::false_type {};
template <typename T>
struct HasReflectSpecial<
    T,
    std::enable_if_t<std::is_class_v<T> || std::is_enum_v<T>,
                     std::void_t<decltype(Reflect<T>::Describe(std::declval<TypeBuilder<T>&>()))>>>
    : std::true_type {};

void DescribeBuiltin(TypeInfo& info, std::type_index t);
std::string BuiltinName(std::type_index t);

}  // namespace reflect

// ---------- the builder ----------

template <typename T>
class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : m_Info(info) {}
    TypeInfo& Info() { return m_Info; }

    TypeBuilder& Name(std::string name, std::string nameSpace = {}) {
        m_Info.name = std::move(name);
        m_Info.nameSpace = std::move(nameSpace);
        m_Info.fullName =
            m_Info.nameSpace.empty() ? m_Info.name : m_Info.nameSpace + "." + m_Info.name;
        TypeRegistry::Instance().Index(m_Info);
        return *this;
    }
    template <typename B>
    TypeBuilder& Base() {
        static_assert(std::is_base_of_v<B, T>);
        m_Info.base = &TypeRegistry::Get<B>();
        return *this;
    }
    template <typename... A>
    TypeBuilder& Constructor() {
        ConstructorInfo c;
        c.params = {&TypeRegistry::Get<std::remove_cvref_t<A>>()...};
        c.create = [](std::span<const Variant> args) -> Variant {
            if (args.size() != sizeof...(A))
                reflect::ThrowArgCount("New", sizeof...(A), args.size());
            return Construct(args, std::index_sequence_for<A...>{},
                             static_cast<std::tuple<A...>*>(nullptr));
        };
        m_Info.constructors.push_back(std::move(c));
        return *this;
    }
    // Instance methods from member pointers; static ones from functions or lambdas.
    template <typename F>
    TypeBuilder& Method(std::string name, F f, bool isPublic = true) {
        using Tr = reflect::FnTraits<F>;
        MethodInfo m;
        m.name = std::move(name);
        m.isStatic = !Tr::isMember;
        m.isPublic = isPublic;
        m.params = reflect::ParamTypes<typename Tr::Args>::Get();
        m.returnType = &TypeRegistry::Get<std::remove_cvref_t<typename Tr::Ret>>();
        constexpr size_t N = std::tuple_size_v<typename Tr::Args>;
        std::string memberName = m_Info.name + "." + m.name;
        m.invoke = [f, memberName](void* self, std::span<const Variant> args) mutable -> Variant {
            if (args.size() != N) reflect::ThrowArgCount(memberName, N, args.size());
            T* obj = Tr::isMember ? reflect::SelfAs<T>(self) : nullptr;
            return reflect::Apply(f, obj, args, std::make_index_sequence<N>{},
                                  static_cast<typename Tr::Args*>(nullptr));
        };
        m_Info.methods.push_back(std::move(m));
        return *this;
    }
    // An instance method written as a callable taking T& first.
    template <typename F>
    TypeBuilder& MethodOf(std::string name, F f, bool isPublic = true) {
        using Tr = reflect::FnTraits<F>;
        using All = typename Tr::Args;
        return MethodOfImpl(std::move(name), std::move(f), isPublic, static_cast<All*>(nullptr));
    }
    template <typename M, typename C = T>
    requires std::is_class_v<C> TypeBuilder& Field(std::string name, M C::*member,
                                                   bool isPublic = true) {
        FieldInfo fi;
        fi.name = std::move(name);
        fi.isPublic = isPublic;
        fi.type = &TypeRegistry::Get<std::remove_cv_t<M>>();
        fi.get = [member](void* self) {
            return reflect::ToVariant(reflect::SelfAs<T>(self)->*member);
        };
        if constexpr (!std::is_const_v<M>)
            fi.set = [member](void* self, const Variant& v) {
                reflect::SelfAs<T>(self)->*member = reflect::FromVariant<M>(v);
            };
        m_Info.fields.push_back(std::move(fi));
        return *this;
    }
    template <typename M>
    TypeBuilder& StaticField(std::string name, M* var, bool isPublic = true) {
        FieldInfo fi;
        fi.name = std::move(name);
        fi.isStatic = true;
        fi.isPublic = isPublic;
        fi.type = &TypeRegistry::Get<std::remove_cv_t<M>>();
        fi.get = [var](void*) { return reflect::ToVariant(*var); };
        if constexpr (!std::is_const_v<M>)
            fi.set = [var](void*, const Variant& v) {
                *var = reflect::FromVariant<std::remove_cv_t<M>>(v);
            };
        m_Info.fields.push_back(std::move(fi));
        return *this;
    }
    // Instance property: getter (member function or callable taking const T&) and optional setter.
    template <typename G, typename S = std::nullptr_t>
    TypeBuilder& Property(std::string name, G getter, S setter = nullptr) {
        FieldInfo fi;
        fi.name = std::move(name);
        fi.isProperty = true;
        using GR = std::remove_cvref_t<decltype(CallGet(getter, std::declval<T*>()))>;
        fi.type = &TypeRegistry::Get<GR>();
        fi.get = [getter](void* self) {
            return reflect::ToVariant(CallGet(getter, reflect::SelfAs<T>(self)));
        };
        if constexpr (!std::is_same_v<S, std::nullptr_t>)
            fi.set = [setter](void* self, const Variant& v) {
                CallSet(setter, reflect::SelfAs<T>(self), reflect::FromVariant<GR>(v));
            };
        m_Info.fields.push_back(std::move(fi));
        return *this;
    }
    template <typename G, typename S = std::nullptr_t>
    TypeBuilder& StaticProperty(std::string name, G getter, S setter = nullptr) {
        FieldInfo fi;
        fi.name = std::move(name);
        fi.isStatic = true;
        fi.isProperty = true;
        using GR = std::remove_cvref_t<decltype(getter())>;
        fi.type = &TypeRegistry::Get<GR>();
        fi.get = [getter](void*) { return reflect::ToVariant(getter()); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>)
            fi.set = [setter](void*, const Variant& v) { setter(reflect::FromVariant<GR>(v)); };
        m_Info.fields.push_back(std::move(fi));
        return *this;
    }
    TypeBuilder& Value(std::string name, T v) {
        static_assert(std::is_enum_v<T>);
        m_Info.enumValues.emplace_back(std::move(name), static_cast<int64_t>(v));
        return *this;
    }
    // Events: an engine::Event member (instance) or variable (static).
    template <typename... A, typename C = T>
    requires std::is_class_v<C> TypeBuilder& Event(std::string name, engine::Event<A...> C::*member,
                                                   bool isPublic = true) {
        EventInfo ei = MakeEvent<A...>(std::move(name), isPublic);
        ei.add = [member](void* self, const FunctionPtr& h) {
            return (reflect::SelfAs<T>(self)->*member).Add(EventForwarder<A...>(h));
        };
        ei.remove = [member](void* self, int id) {
            (reflect::SelfAs<T>(self)->*member).Remove(id);
        };
        m_Info.events.push_back(std::move(ei));
        return *this;
    }
    template <typename... A>
    TypeBuilder& StaticEvent(std::string name, engine::Event<A...>* ev, bool isPublic = true) {
        EventInfo ei = MakeEvent<A...>(std::move(name), isPublic);
        ei.isStatic = true;
        ei.add = [ev](void*, const FunctionPtr& h) { return ev->Add(EventForwarder<A...>(h)); };
        ei.remove = [ev](void*, int id) { ev->Remove(id); };
        m_Info.events.push_back(std::move(ei));
        return *this;
    }

private:
    template <typename... A>
    static EventInfo MakeEvent(std::string name, bool isPublic) {
        EventInfo ei;
        ei.name = std::move(name);
        ei.isPublic = isPublic;
        ei.handlerType = &TypeRegistry::Get<std::function<void(std::remove_cvref_t<A>...)>>();
        return ei;
    }
    template <typename... A>
    static std::function<void(A...)> EventForwarder(const FunctionPtr& h) {
        return [h](A... args) {
            if (!h) return;
            Variant argv[] = {Variant(), reflect::ToVariant(args)...};
            h->Invoke(std::span<const Variant>(argv + 1, sizeof...(A)));
        };
    }
    template <typename... A, size_t... I>
    static Variant Construct(std::span<const Variant> args, std::index_sequence<I...>,
                             std::tuple<A...>*) {
        if constexpr (std::is_base_of_v<Object, T>) {
            static_assert(!std::is_base_of_v<Component, T>, "components are added to nodes");
            // Engine objects made from scripts are owned by the scene they join.
            T* obj = new T(reflect::FromVariant<std::remove_cvref_t<A>>(args[I])...);
            return Variant(static_cast<Object*>(obj));
        } else if constexpr (reflect::KindOf<T>() == TypeKind::Value) {
            return reflect::Box(T{reflect::FromVariant<std::remove_cvref_t<A>>(args[I])...});
        } else {
            auto p = std::make_shared<T>(reflect::FromVariant<std::remove_cvref_t<A>>(args[I])...);
            return Variant(Boxed{p, &TypeRegistry::Get<T>()});
        }
    }
    template <typename G>
    static decltype(auto) CallGet(G& g, T* self) {
        if constexpr (std::is_member_function_pointer_v<G>)
            return (self->*g)();
        else
            return g(*self);
    }
    template <typename S, typename V>
    static void CallSet(S& s, T* self, V&& v) {
        if constexpr (std::is_member_function_pointer_v<S>)
            (self->*s)(std::forward<V>(v));
        else
            s(*self, std::forward<V>(v));
    }
    template <typename F, typename Self, typename... A>
    TypeBuilder& MethodOfImpl(std::string name, F f, bool isPublic, std::tuple<Self, A...>*) {
        using R = typename reflect::FnTraits<F>::Ret;
        MethodInfo m;
        m.name = std::move(name);
        m.isPublic = isPublic;
        m.params = {&TypeRegistry::Get<std::remove_cvref_t<A>>()...};
        m.returnType = &TypeRegistry::Get<std::remove_cvref_t<R>>();
        std::string memberName = m_Info.name + "." + m.name;
        m.invoke = [f, memberName](void* self, std::span<const Variant> args) mutable -> Variant {
            if (args.size() != sizeof...(A))
                reflect::ThrowArgCount(memberName, sizeof...(A), args.size());
            T* obj = reflect::SelfAs<T>(self);
            return CallOf<R>(f, *obj, args, std::index_sequence_for<A...>{},
                             static_cast<std::tuple<A...>*>(nullptr));
        };
        m_Info.methods.push_back(std::move(m));
        return *this;
    }
    template <typename R, typename F, typename... A, size_t... I>
    static Variant CallOf(F& f, T& obj, std::span<const Variant> args, std::index_sequence<I...>,
                          std::tuple<A...>*) {
        if constexpr (std::is_void_v<R>) {
            f(obj, reflect::FromVariant<std::remove_cvref_t<A>>(args[I])...);
            return Variant();
        } else {
            return reflect::ToVariant(
                f(obj, reflect::FromVariant<std::remove_cvref_t<A>>(args[I])...));
        }
    }

    TypeInfo& m_Info;
};

// The engine's value types describe their fields and constructors.
template <>
struct Reflect<Vector2> {
    static void Describe(TypeBuilder<Vector2>& t);
};
template <>
struct Reflect<Vector3> {
    static void Describe(TypeBuilder<Vector3>& t);
};
template <>
struct Reflect<Vector4> {
    static void Describe(TypeBuilder<Vector4>& t);
};
template <>
struct Reflect<Quaternion> {
    static void Describe(TypeBuilder<Quaternion>& t);
};
template <>
struct Reflect<Rect> {
    static void Describe(TypeBuilder<Rect>& t);
};
template <>
struct Reflect<Color> {
    static void Describe(TypeBuilder<Color>& t);
};
template <>
struct Reflect<Object> {
    static void Describe(TypeBuilder<Object>& t);
};
template <>
struct Reflect<Node> {
    static void Describe(TypeBuilder<Node>& t);
};
template <>
struct Reflect<Component> {
    static void Describe(TypeBuilder<Component>& t);
};

template <typename T>
const TypeInfo& TypeRegistry::Get() {
    using D = std::remove_cv_t<T>;
    static TypeInfo* cached = nullptr;
    if (cached) return *cached;
    auto& reg = Instance();
    bool isNew = false;
    TypeInfo& info = reg.Entry(typeid(D), isNew);
    cached = &info;
    if (!isNew) return info;
    info.kind = reflect::KindOf<D>();
    info.primitive = reflect::PrimitiveOf<D>();
    if constexpr (reflect::IsVector<D>::value) {
        info.element = &Get<typename D::value_type>();
        info.name = info.fullName = "List<" + info.element->fullName + ">";
    } else if constexpr (reflect::IsMap<D>::value) {
        info.key = &Get<typename D::key_type>();
        info.element = &Get<typename D::mapped_type>();
        info.name = info.fullName =
            "Map<" + info.key->fullName + "," + info.element->fullName + ">";
    } else if constexpr (reflect::IsOptional<D>::value) {
        // An optional value has its value's type.
        const TypeInfo& inner = Get<typename D::value_type>();
        reg.m_ByCpp[typeid(D)] = const_cast<TypeInfo*>(&inner);
        cached = const_cast<TypeInfo*>(&inner);
        return inner;
    } else if constexpr (reflect::IsSharedPtr<D>::value && !std::is_same_v<D, FunctionPtr>) {
        const TypeInfo& inner = Get<std::remove_cv_t<typename D::element_type>>();
        reg.m_ByCpp[typeid(D)] = const_cast<TypeInfo*>(&inner);
        cached = const_cast<TypeInfo*>(&inner);
        return inner;
    } else if constexpr (reflect::IsRef<D>::value) {
        using P = std::remove_pointer_t<decltype(std::declval<D>().Get())>;
        const TypeInfo& inner = Get<P>();
        reg.m_ByCpp[typeid(D)] = const_cast<TypeInfo*>(&inner);
        cached = const_cast<TypeInfo*>(&inner);
        return inner;
    } else if constexpr (std::is_pointer_v<D>) {
        const TypeInfo& inner = Get<std::remove_cv_t<std::remove_pointer_t<D>>>();
        reg.m_ByCpp[typeid(D)] = const_cast<TypeInfo*>(&inner);
        cached = const_cast<TypeInfo*>(&inner);
        return inner;
    }
    reflect::DescribeBuiltin(info, typeid(D));
    if (!info.name.empty()) reg.Index(info);  // builtins answer to their names too
    if constexpr (std::is_default_constructible_v<D> && (reflect::KindOf<D>() == TypeKind::Value ||
                                                         reflect::KindOf<D>() == TypeKind::Class)) {
        info.makeDefault = [] {
            if constexpr (reflect::KindOf<D>() == TypeKind::Value)
                return reflect::Box(D{});
            else
                return Variant(Boxed{std::make_shared<D>(), &Get<D>()});
        };
    }
    if constexpr (std::is_base_of_v<Component, D> && std::is_default_constructible_v<D> &&
                  !std::is_abstract_v<D>) {
        info.isComponent = true;
        info.addComponent = [](Node* n) -> Component* { return n->template AddComponent<D>(); };
    }
    if constexpr (reflect::HasReflectMember<D>::value) {
        TypeBuilder<D> b(info);
        D::Reflect(b);
    } else if constexpr (reflect::HasReflectSpecial<D>::value) {
        TypeBuilder<D> b(info);
        Reflect<D>::Describe(b);
    }
    if (info.name.empty()) {
        info.name = info.fullName = reflect::BuiltinName(typeid(D));
        reg.Index(info);
    }
    return info;
}

}  // namespace engine
