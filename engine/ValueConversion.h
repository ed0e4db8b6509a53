#pragma once
// Conversions between C++ values and engine::Variant, and the traits the
// builder reads (kinds, primitives, function signatures). Included through
// engine/TypeRegistry.h.
#include <atomic>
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

#include "engine/Object.h"
#include "engine/TypeInfo.h"
#include "engine/Variant.h"

namespace engine {

namespace reflect {

template <typename T>
struct IsOptional : std::false_type {};
template <typename U>
struct IsOptional<std::optional<U>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename U, typename A>
struct IsVector<std::vector<U, A>> : std::true_type {};
template <>
struct IsVector<VariantMap> : std::false_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename K, typename V, typename C, typename A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <typename K, typename V, typename H, typename E, typename A>
struct IsMap<std::unordered_map<K, V, H, E, A>> : std::true_type {};
template <>
struct IsMap<VariantMap> : std::true_type {};
// Key and value types of a map (VariantMap: any to any).
template <typename M>
struct MapTypes {
    using Key = typename M::key_type;
    using Value = typename M::mapped_type;
};
template <>
struct MapTypes<VariantMap> {
    using Key = Variant;
    using Value = Variant;
};
template <typename T>
struct IsAtomic : std::false_type {};
template <typename U>
struct IsAtomic<std::atomic<U>> : std::true_type {};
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
struct IsStdFunction<std::function<R(A...)>> : std::true_type {
    using Ret = R;
    using Args = std::tuple<A...>;
};

// Types registered as another: optional values, shared and raw pointers and
// handles have their pointee's type.
template <typename T>
struct IsAliasType : std::false_type {};
template <typename U>
struct IsAliasType<std::optional<U>> : std::true_type {
    using Inner = U;
};
template <typename U>
requires(!std::is_same_v<std::shared_ptr<U>, FunctionPtr>) struct IsAliasType<std::shared_ptr<U>>
    : std::true_type {
    using Inner = std::remove_cv_t<U>;
};
template <typename U>
struct IsAliasType<Ref<U>> : std::true_type {
    using Inner = U;
};
template <typename U>
struct IsAliasType<U*> : std::true_type {
    using Inner = std::remove_cv_t<U>;
};

// A plain struct that scripts hold by reference (a field of it read from its
// owner is the owner's member, not a copy) declares
//     static constexpr bool kReflectByReference = true;
template <typename T, typename = void>
struct IsReflectedByReference : std::false_type {};
template <typename T>
struct IsReflectedByReference<
    T, std::enable_if_t<std::is_class_v<T>, std::void_t<decltype(T::kReflectByReference)>>>
    : std::bool_constant<T::kReflectByReference> {};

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
    else if constexpr (!IsReflectedByReference<D>::value && std::is_copy_constructible_v<D> &&
                       std::is_trivially_copyable_v<D>)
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
// A script value converted for a receiver of type `want`.
Variant ConvertScript(const Variant& v, const TypeInfo& want);

template <typename R, typename... A>
std::function<R(A...)> ToStdFunction(const Variant& v) {
    if (v.IsNil()) return {};
    return [f = v.AsFunction()](A... args) -> R {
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
    } else if constexpr (std::is_same_v<D, bool> || std::is_arithmetic_v<D> || std::is_enum_v<D> ||
                         std::is_same_v<D, FunctionPtr>) {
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
    } else if constexpr (std::is_same_v<D, VariantMap>) {
        return Variant::Map(v);
    } else if constexpr (IsMap<D>::value) {
        VariantMap map;
        for (const auto& [k, e] : v) map.emplace_back(ToVariant(k), ToVariant(e));
        return Variant::Map(std::move(map));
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

template <typename D>
D FromTyped(const Variant& v);

template <typename T>
T FromVariant(const Variant& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, Variant>) {
        return v;
    } else if constexpr (IsOptional<D>::value) {
        if (v.IsNil()) return std::nullopt;
        return FromVariant<typename D::value_type>(v);
    } else if constexpr (KindOf<D>() == TypeKind::List || KindOf<D>() == TypeKind::Map ||
                         KindOf<D>() == TypeKind::Value || KindOf<D>() == TypeKind::Class) {
        // A script's table reaches a typed receiver converted.
        if (v.Kind() == VariantKind::Script)
            return FromVariant<D>(ConvertScript(v, TypeRegistry::Get<D>()));
        return FromTyped<D>(v);
    } else {
        return FromTyped<D>(v);
    }
}

template <typename D>
D FromTyped(const Variant& v) {
    if constexpr (std::is_same_v<D, bool>) {
        return v.AsBool();
    } else if constexpr (std::is_enum_v<D> || std::is_integral_v<D>) {
        return static_cast<D>(v.AsInt());
    } else if constexpr (std::is_floating_point_v<D>) {
        return static_cast<D>(v.AsFloat());
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        return v.AsString();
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
        // Containers cannot be absent: nil is the empty one.
        D out;
        if (v.IsNil()) return out;
        if constexpr (std::is_same_v<D, VariantList>) {
            return v.AsList();
        } else {
            for (const auto& e : v.AsList()) out.push_back(FromVariant<typename D::value_type>(e));
            return out;
        }
    } else if constexpr (std::is_same_v<D, VariantMap>) {
        if (v.IsNil()) return D();
        return v.AsMap();
    } else if constexpr (IsMap<D>::value) {
        D out;
        if (v.IsNil()) return out;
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

}  // namespace engine
