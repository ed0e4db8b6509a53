#pragma once
// What the type registry knows of a class: its name and namespace, base,
// constructors, methods (with overloads), fields, properties, events and enum
// values, each static or instance, public or not; and the registry itself.
// Included through engine/TypeRegistry.h.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "engine/Object.h"
#include "engine/Variant.h"

namespace engine {

class Component;
class Node;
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

// A number, boolean or enum as a direct call carries it: integers and enums in
// `i`, floating point in `f`.
union Scalar {
    int64_t i;
    double f;
    bool b;
};

// A call that takes and gives scalars without Variants, for a member whose
// parameters and result are all numbers, booleans or enums (or no result). It
// holds the callable's own bytes (a function or member pointer, a lambda with
// no or trivially copied captures). Empty for any other member. `self` is as
// for `invoke`; a field's getter takes no argument, its setter one.
struct DirectCall {
    using Fn = void (*)(const void* target, void* self, const Scalar* args, Scalar* result);
    Fn call = nullptr;
    alignas(void*) unsigned char target[2 * sizeof(void*)] = {};
    // The target type of the function it stands in for when made (code may
    // replace a member's `set` afterwards: the direct call then no longer holds).
    const std::type_info* mirrors = nullptr;
    // It only reads or writes a data member or variable: no other code runs.
    bool plain = false;

    explicit operator bool() const { return call != nullptr; }
    template <typename F>
    bool Mirrors(const std::function<F>& f) const {
        return call && mirrors && f && f.target_type() == *mirrors;
    }
    void operator()(void* self, const Scalar* args, Scalar* result) const {
        call(target, self, args, result);
    }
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
    DirectCall direct;

    bool SameSignature(const MethodInfo& o) const {
        return isStatic == o.isStatic && params == o.params;
    }
};

struct FieldInfo {
    std::string name;
    bool isStatic = false;
    bool isPublic = true;
    bool isProperty = false;
    const TypeInfo* type = nullptr;
    std::function<Variant(void* self)> get;               // null: write-only
    std::function<void(void* self, const Variant&)> set;  // null: read-only
    // A member of a plain class type inside a shared owner: the member itself,
    // sharing the owner's life, so writes through it stick. Null otherwise.
    std::function<Variant(const std::shared_ptr<void>& owner)> getShared;
    // `get` and `set` without Variants, for a number, boolean or enum.
    DirectCall directGet;
    DirectCall directSet;

    // The value read from `owner` (an object or boxed value; nil when static):
    // the member itself where it can be shared, else what `get` gives.
    Variant Read(const Variant& owner) const;
};

struct ConstructorInfo {
    std::vector<const TypeInfo*> params;
    std::function<Variant(std::span<const Variant> args)> create;
    // A value type's constructor from scalars (numbers, booleans, enums): the
    // new value, without Variants. Null for any other constructor.
    std::shared_ptr<void> (*directCreate)(const Scalar* args) = nullptr;
    const std::type_info* directMirrors = nullptr;  // create's target type then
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
    const TypeInfo* element = nullptr;    // list element, map value, function result
    const TypeInfo* key = nullptr;        // map key
    std::vector<const TypeInfo*> params;  // a function type's parameters
    std::optional<std::type_index> cppType;
    std::vector<std::pair<std::string, int64_t>> enumValues;
    std::vector<ConstructorInfo> constructors;
    std::vector<MethodInfo> methods;
    std::vector<FieldInfo> fields;  // fields and properties
    std::vector<EventInfo> events;
    // Adds a new component of this type to a node (component types only).
    std::function<Component*(Node*)> addComponent;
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

// Thrown at start-up for a type whose members contradict each other (one name
// used for a field and a method, one signature declared twice).
class TypeDefinitionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// Thread-safe: a type is described once, by whichever thread asks first.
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
    // Every registered type in registration order (a snapshot).
    std::vector<TypeInfo*> All() const;

    // Checks every type's own members: a name is one kind of member (field or
    // property, or method and event), a field name appears once, and no method
    // signature twice. Throws TypeDefinitionError naming the first conflict.
    void Validate() const;
    static void Validate(const TypeInfo& t);

    // Low level: makes (or returns) the entry for a C++ type.
    TypeInfo& Entry(std::type_index t, bool& isNew);
    void Index(TypeInfo& info);
    // An alias: lookups of `t` give `info` (optional, pointer and handle types).
    void Alias(std::type_index t, const TypeInfo& info);

private:
    template <typename D>
    const TypeInfo& Build();

    mutable std::recursive_mutex m_Mutex;
    std::vector<TypeInfo*> m_Types;
    std::unordered_map<std::type_index, TypeInfo*> m_ByCpp;
    std::map<std::string, TypeInfo*, std::less<>> m_ByName;
};

}  // namespace engine
