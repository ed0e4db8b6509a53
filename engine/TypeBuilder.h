#pragma once
// The builder a type describes itself with, the engine's own descriptions, and
// the registration of a type on first use. Included through
// engine/TypeRegistry.h.
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/Event.h"
#include "engine/Math.h"
#include "engine/Node.h"
#include "engine/Object.h"
#include "engine/TypeInfo.h"
#include "engine/ValueConversion.h"
#include "engine/Variant.h"

namespace engine {

namespace reflect {

// A parameter or result a DirectCall carries: a number, boolean or enum, by
// value or const reference.
template <typename A>
constexpr bool kScalar =
    (std::is_arithmetic_v<std::remove_cvref_t<A>> ||
     std::is_enum_v<std::remove_cvref_t<A>>)&&(!std::is_reference_v<A> ||
                                               std::is_const_v<std::remove_reference_t<A>>);

// The conversions FromVariant and ToVariant make, on a Scalar.
template <typename D>
D FromScalar(const Scalar& s) {
    if constexpr (std::is_same_v<D, bool>)
        return s.b;
    else if constexpr (std::is_floating_point_v<D>)
        return static_cast<D>(s.f);
    else
        return static_cast<D>(s.i);
}
template <typename D>
Scalar ToScalar(const D& v) {
    Scalar s;
    if constexpr (std::is_same_v<D, bool>)
        s.b = v;
    else if constexpr (std::is_floating_point_v<D>)
        s.f = static_cast<double>(v);
    else
        s.i = static_cast<int64_t>(v);  // NOLINT(bugprone-signed-char-misuse): int8_t is a number
    return s;
}

// Whether a callable fits inside a DirectCall.
template <typename F>
constexpr bool kStorable = std::is_trivially_copyable_v<F> &&
                           sizeof(F) <= sizeof(DirectCall::target) && alignof(F) <= alignof(void*);

enum class CallForm { Member, SelfFirst, Free };

template <typename T, typename F, CallForm Form, typename R, typename... A>
struct Direct {
    static constexpr bool kFits =
        kStorable<F> && (kScalar<A> && ...) && (std::is_void_v<R> || kScalar<R>);

    template <size_t... I>
    static void Call(const void* target, void* self, const Scalar* args, Scalar* result,
                     std::index_sequence<I...>) {
        // The bytes Make copied in are an F (trivially copyable).
        F f = *std::launder(static_cast<const F*>(target));
        auto run = [&]() -> decltype(auto) {
            if constexpr (Form == CallForm::Member)
                return (SelfAs<T>(self)->*f)(FromScalar<std::remove_cvref_t<A>>(args[I])...);
            else if constexpr (Form == CallForm::SelfFirst)
                return f(*SelfAs<T>(self), FromScalar<std::remove_cvref_t<A>>(args[I])...);
            else
                return f(FromScalar<std::remove_cvref_t<A>>(args[I])...);
        };
        if constexpr (std::is_void_v<R>)
            run();
        else
            *result = ToScalar<std::remove_cvref_t<R>>(run());
    }
    static void Entry(const void* target, void* self, const Scalar* args, Scalar* result) {
        Call(target, self, args, result, std::index_sequence_for<A...>{});
    }
    static DirectCall Make(const F& f) {
        DirectCall d;
        if constexpr (kFits) {
            std::memcpy(d.target, static_cast<const void*>(&f), sizeof(F));
            d.call = &Entry;
        }
        return d;
    }
};

template <typename T, typename F, CallForm Form, typename R, typename Tuple>
struct DirectOf;
template <typename T, typename F, CallForm Form, typename R, typename... A>
struct DirectOf<T, F, Form, R, std::tuple<A...>> : Direct<T, F, Form, R, A...> {};

}  // namespace reflect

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
        if constexpr (reflect::KindOf<T>() == TypeKind::Value && (reflect::kScalar<A> && ...)) {
            c.directCreate = [](const Scalar* args) -> std::shared_ptr<void> {
                return MakeValue<A...>(args, std::index_sequence_for<A...>{});
            };
            c.directMirrors = &c.create.target_type();
        }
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
        m.direct = reflect::DirectOf < T, F,
        Tr::isMember ? reflect::CallForm::Member : reflect::CallForm::Free, typename Tr::Ret,
        typename Tr::Args > ::Make(f);
        m.invoke = [f, memberName](void* self, std::span<const Variant> args) mutable -> Variant {
            if (args.size() != N) reflect::ThrowArgCount(memberName, N, args.size());
            T* obj = Tr::isMember ? reflect::SelfAs<T>(self) : nullptr;
            return reflect::Apply(f, obj, args, std::make_index_sequence<N>{},
                                  static_cast<typename Tr::Args*>(nullptr));
        };
        m.direct.mirrors = &m.invoke.target_type();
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
        if constexpr (reflect::IsAtomic<std::remove_cv_t<M>>::value) {
            // Shared with other threads: read and written whole.
            using U = typename std::remove_cv_t<M>::value_type;
            fi.type = &TypeRegistry::Get<U>();
            fi.get = [member](void* self) {
                return reflect::ToVariant((reflect::SelfAs<T>(self)->*member).load());
            };
            fi.set = [member](void* self, const Variant& v) {
                (reflect::SelfAs<T>(self)->*member).store(reflect::FromVariant<U>(v));
            };
        } else {
            fi.type = &TypeRegistry::Get<std::remove_cv_t<M>>();
            fi.get = [member](void* self) {
                return reflect::ToVariant(reflect::SelfAs<T>(self)->*member);
            };
            if constexpr (!std::is_const_v<M>)
                fi.set = [member](void* self, const Variant& v) {
                    reflect::SelfAs<T>(self)->*member = reflect::FromVariant<M>(v);
                };
            if constexpr (reflect::kScalar<M>) {
                auto get = [member](T& self) { return self.*member; };
                fi.directGet =
                    reflect::Direct<T, decltype(get), reflect::CallForm::SelfFirst, M>::Make(get);
                fi.directGet.plain = true;
                if constexpr (!std::is_const_v<M>) {
                    auto set = [member](T& self, M v) { self.*member = v; };
                    fi.directSet = reflect::Direct<T, decltype(set), reflect::CallForm::SelfFirst,
                                                   void, M>::Make(set);
                    fi.directSet.plain = true;
                }
            }
            if constexpr (IsSharedMember<M>())
                fi.getShared = [member](const std::shared_ptr<void>& owner) {
                    auto* m = &(reflect::SelfAs<T>(owner.get())->*member);
                    using P = std::remove_cv_t<M>;
                    return Variant(Boxed{std::shared_ptr<void>(owner, const_cast<P*>(m)),
                                         &TypeRegistry::Get<P>()});
                };
        }
        Mirror(fi);
        m_Info.fields.push_back(std::move(fi));
        return *this;
    }
    // A property over a data member: read and written as the member itself,
    // listed as a property (reflection and the inspector tell the two apart).
    template <typename M, typename C = T>
    requires std::is_class_v<C> TypeBuilder& MemberProperty(std::string name, M C::*member,
                                                            bool isPublic = true) {
        Field(std::move(name), member, isPublic);
        m_Info.fields.back().isProperty = true;
        return *this;
    }
    // A field read and written through accessors (a guarded or computed value
    // that reflection sees as a field): getter taking const T&, optional setter
    // taking T& and the value.
    template <typename G, typename S = std::nullptr_t>
    TypeBuilder& FieldOf(std::string name, G getter, S setter = nullptr, bool isPublic = true) {
        Property(std::move(name), std::move(getter), std::move(setter), isPublic);
        m_Info.fields.back().isProperty = false;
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
        if constexpr (reflect::kScalar<M>) {
            using D = std::remove_cv_t<M>;
            auto get = [var] { return static_cast<D>(*var); };
            fi.directGet = reflect::Direct<T, decltype(get), reflect::CallForm::Free, D>::Make(get);
            fi.directGet.plain = true;
            if constexpr (!std::is_const_v<M>) {
                auto set = [var](D v) { *var = v; };
                fi.directSet =
                    reflect::Direct<T, decltype(set), reflect::CallForm::Free, void, D>::Make(set);
                fi.directSet.plain = true;
            }
        }
        Mirror(fi);
        m_Info.fields.push_back(std::move(fi));
        return *this;
    }
    // Instance property: getter (member function or callable taking const T&) and optional setter.
    template <typename G, typename S = std::nullptr_t>
    TypeBuilder& Property(std::string name, G getter, S setter = nullptr, bool isPublic = true) {
        FieldInfo fi;
        fi.name = std::move(name);
        fi.isProperty = true;
        fi.isPublic = isPublic;
        using GR = std::remove_cvref_t<decltype(CallGet(getter, std::declval<T*>()))>;
        fi.type = &TypeRegistry::Get<GR>();
        fi.get = [getter](void* self) {
            return reflect::ToVariant(CallGet(getter, reflect::SelfAs<T>(self)));
        };
        if constexpr (!std::is_same_v<S, std::nullptr_t>)
            fi.set = [setter](void* self, const Variant& v) {
                CallSet(setter, reflect::SelfAs<T>(self), reflect::FromVariant<GR>(v));
            };
        if constexpr (reflect::kScalar<GR>) {
            if constexpr (reflect::kStorable<G>) {
                auto get = [getter](T& self) -> GR { return CallGet(getter, &self); };
                fi.directGet =
                    reflect::Direct<T, decltype(get), reflect::CallForm::SelfFirst, GR>::Make(get);
            }
            if constexpr (!std::is_same_v<S, std::nullptr_t> && reflect::kStorable<S>) {
                auto set = [setter](T& self, GR v) { CallSet(setter, &self, v); };
                fi.directSet =
                    reflect::Direct<T, decltype(set), reflect::CallForm::SelfFirst, void, GR>::Make(
                        set);
            }
        }
        Mirror(fi);
        m_Info.fields.push_back(std::move(fi));
        return *this;
    }
    template <typename G, typename S = std::nullptr_t>
    TypeBuilder& StaticProperty(std::string name, G getter, S setter = nullptr,
                                bool isPublic = true) {
        FieldInfo fi;
        fi.name = std::move(name);
        fi.isStatic = true;
        fi.isProperty = true;
        fi.isPublic = isPublic;
        using GR = std::remove_cvref_t<decltype(getter())>;
        fi.type = &TypeRegistry::Get<GR>();
        fi.get = [getter](void*) { return reflect::ToVariant(getter()); };
        if constexpr (!std::is_same_v<S, std::nullptr_t>)
            fi.set = [setter](void*, const Variant& v) { setter(reflect::FromVariant<GR>(v)); };
        if constexpr (reflect::kScalar<GR>) {
            if constexpr (reflect::kStorable<G>) {
                auto get = [getter]() -> GR { return getter(); };
                fi.directGet =
                    reflect::Direct<T, decltype(get), reflect::CallForm::Free, GR>::Make(get);
            }
            if constexpr (!std::is_same_v<S, std::nullptr_t> && reflect::kStorable<S>) {
                auto set = [setter](GR v) { setter(v); };
                fi.directSet =
                    reflect::Direct<T, decltype(set), reflect::CallForm::Free, void, GR>::Make(set);
            }
        }
        Mirror(fi);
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

    // A static field read and written through accessors.
    template <typename G, typename S = std::nullptr_t>
    TypeBuilder& StaticFieldOf(std::string name, G getter, S setter = nullptr,
                               bool isPublic = true) {
        StaticProperty(std::move(name), std::move(getter), std::move(setter), isPublic);
        m_Info.fields.back().isProperty = false;
        return *this;
    }

private:
    static void Mirror(FieldInfo& fi) {
        if (fi.directGet) fi.directGet.mirrors = &fi.get.target_type();
        if (fi.directSet) fi.directSet.mirrors = &fi.set.target_type();
    }
    template <typename... A, size_t... I>
    static std::shared_ptr<void> MakeValue(const Scalar* args, std::index_sequence<I...>) {
        return std::make_shared<T>(T{reflect::FromScalar<std::remove_cvref_t<A>>(args[I])...});
    }
    // A member that a shared owner can lend out by reference: a plain class
    // object inside a plain (non-engine) object.
    template <typename M>
    static constexpr bool IsSharedMember() {
        using P = std::remove_cv_t<M>;
        return !std::is_base_of_v<Object, T> && reflect::KindOf<P>() == TypeKind::Class &&
               std::is_class_v<P> && !reflect::IsSharedPtr<P>::value &&
               !reflect::IsOptional<P>::value && !reflect::IsRef<P>::value &&
               !std::is_same_v<P, std::string>;
    }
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
        m.direct = reflect::Direct<T, F, reflect::CallForm::SelfFirst, R, A...>::Make(f);
        m.invoke = [f, memberName](void* self, std::span<const Variant> args) mutable -> Variant {
            if (args.size() != sizeof...(A))
                reflect::ThrowArgCount(memberName, sizeof...(A), args.size());
            T* obj = reflect::SelfAs<T>(self);
            return CallOf<R>(f, *obj, args, std::index_sequence_for<A...>{},
                             static_cast<std::tuple<A...>*>(nullptr));
        };
        m.direct.mirrors = &m.invoke.target_type();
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
    static std::atomic<const TypeInfo*> cached{nullptr};
    if (const TypeInfo* c = cached.load(std::memory_order_acquire)) return *c;
    TypeRegistry& reg = Instance();
    // Recursive: describing a type registers the types it mentions (itself too).
    std::lock_guard<std::recursive_mutex> lock(reg.m_Mutex);
    if (const TypeInfo* c = cached.load(std::memory_order_relaxed)) return *c;
    if constexpr (reflect::IsAliasType<D>::value) {
        // An optional value, a shared or raw pointer, a handle: the pointee's type.
        const TypeInfo& inner = Get<typename reflect::IsAliasType<D>::Inner>();
        reg.Alias(typeid(D), inner);
        cached.store(&inner, std::memory_order_release);
        return inner;
    }
    bool isNew = false;
    TypeInfo& entry = reg.Entry(typeid(D), isNew);
    if (!isNew) return entry;  // being described further up this thread's stack
    const TypeInfo& info = reg.template Build<D>();
    cached.store(&info, std::memory_order_release);
    return info;
}

template <typename D>
const TypeInfo& TypeRegistry::Build() {
    TypeInfo& info = *m_ByCpp.at(typeid(D));
    info.kind = reflect::KindOf<D>();
    info.primitive = reflect::PrimitiveOf<D>();
    if constexpr (reflect::IsVector<D>::value) {
        info.element = &Get<typename D::value_type>();
        info.name = info.fullName = "List<" + info.element->fullName + ">";
    } else if constexpr (reflect::IsMap<D>::value) {
        info.key = &Get<typename reflect::MapTypes<D>::Key>();
        info.element = &Get<typename reflect::MapTypes<D>::Value>();
        info.name = info.fullName =
            "Map<" + info.key->fullName + "," + info.element->fullName + ">";
    } else if constexpr (reflect::IsStdFunction<D>::value) {
        // The signature callbacks of this type have (the API reference shows it).
        using F = reflect::IsStdFunction<D>;
        info.element = &Get<std::remove_cvref_t<typename F::Ret>>();
        info.params = reflect::ParamTypes<typename F::Args>::Get();
    }
    reflect::DescribeBuiltin(info, typeid(D));
    if (!info.name.empty()) Index(info);  // builtins answer to their names too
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
        Index(info);
    }
    return info;
}

}  // namespace engine
