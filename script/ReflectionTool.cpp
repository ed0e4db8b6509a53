/*
 * Finds registry types, methods, fields, properties and events by name and acts on them for
 * scripts. The Need helpers turn a type name, a handle or a value into a TypeInfo and throw
 * ReflectionError when there is none. The Find helpers then walk that type and its bases, and the
 * descriptor they return does the work through its invoke, get or set. Instance access also takes
 * a self pointer from the Variant, while static access passes null. No state is kept here:
 * descriptors stay in the registry, and the handles given out merely point at them.
 */
#include "script/ReflectionTool.h"

#include "engine/Component.h"
#include "engine/Debug.h"
#include "engine/Format.h"
#include "engine/Node.h"
#include "engine/Text.h"

namespace Custom {

using engine::FieldInfo;
using engine::MethodInfo;
using engine::TypeInfo;
using engine::TypeRegistry;
using engine::Variant;
using engine::VariantKind;
using engine::VariantList;

namespace {

// Wraps a registry pointer in a shared_ptr that owns nothing: the aliasing constructor takes an
// empty owner, so dropping the last copy deletes nothing. The handle is therefore good only as
// long as the registry keeps the object where it is. The const is cast away because script handles
// are to non-const descriptors.
template <typename T>
std::shared_ptr<T> Alias(const T* p) {
    if (!p) return nullptr;
    return std::shared_ptr<T>(std::shared_ptr<void>(), const_cast<T*>(p));
}

// Throws with the name that failed. The by-name overloads below resolve through this before they
// forward, since the TypeRef version can only report that the type is none.
const TypeInfo* NeedType(std::string_view name) {
    const TypeInfo* t = ReflectionTool::FindType(name);
    if (!t) throw ReflectionError(engine::Format("ReflectionTool: no type is named '{0}'", name));
    return t;
}

const TypeInfo* NeedType(const TypeRef& type) {
    if (!type) throw ReflectionError("ReflectionTool: the type is none");
    return type.get();
}

// Any is for descriptor look-ups that take a static or an instance member alike; calls and value
// access ask for one of the other two.
enum class Scope { Static, Instance, Any };

// The comparison of two bools covers both remaining scopes: for Instance and a non-static member
// it is false == false, so the member is taken; for Static and the same member it is true ==
// false, so it is passed over.
bool InScope(bool isStatic, Scope s) {
    return s == Scope::Any || (s == Scope::Static) == isStatic;
}

// The member of one name in the nearest type of the chain that has one.
const MethodInfo* FindMethod(const TypeInfo* t, std::string_view name, Scope scope, bool required) {
    // Going from derived to base lets a derived method hide base methods of the same name. A type
    // whose only method of that name is in the other scope does not stop the walk.
    for (const TypeInfo* tt = t; tt; tt = tt->base) {
        const MethodInfo* found = nullptr;
        int count = 0;
        for (auto& m : tt->methods) {
            if (m.name != name || !InScope(m.isStatic, scope)) continue;
            found = &m;
            ++count;
        }
        // Overloads cannot be told apart by name alone, so two matches in one type throw instead
        // of one being picked. This holds even when required is false; that flag covers only the
        // case of no match. Matches in different types of the chain are not counted together,
        // because the count starts again for each type.
        if (count > 1)
            throw ReflectionError(engine::Format("ReflectionTool: {0}.{1} matches {2} methods",
                                                 tt->fullName, name, count));
        if (found) return found;
    }
    if (required)
        throw ReflectionError(
            engine::Format("ReflectionTool: {0} has no method '{1}'", t->fullName, name));
    return nullptr;
}

// Fields and properties sit in the same list, and isProperty tells them apart, so asking for a
// field never gives a property of that name. The first match from the derived type upwards wins. A
// miss throws, so callers use the result without a null test.
const FieldInfo* FindMember(const TypeInfo* t, std::string_view name, bool property, Scope scope) {
    for (const TypeInfo* tt = t; tt; tt = tt->base)
        for (auto& f : tt->fields)
            if (f.name == name && f.isProperty == property && InScope(f.isStatic, scope)) return &f;
    // The wording knows two scopes only, which fits the callers here: they pass Static or
    // Instance, not Any.
    throw ReflectionError(engine::Format("ReflectionTool: {0} has no {1} {2} '{3}'", t->fullName,
                                         scope == Scope::Static ? "static" : "instance",
                                         property ? "property" : "field", name));
}

// An empty getter marks a member that cannot be read. The type is used for the message alone; it
// is the type the search began at, which may be derived from the one that declares the member.
Variant Read(const FieldInfo* f, void* self, const TypeInfo* t) {
    if (!f->get)
        throw ReflectionError(
            engine::Format("ReflectionTool: {0}.{1} cannot be read", t->fullName, f->name));
    return f->get(self);
}

// Counterpart of Read: an empty setter marks a read-only member, and the throw comes before
// anything has been changed.
void Write(const FieldInfo* f, void* self, const TypeInfo* t, const Variant& v) {
    if (!f->set)
        throw ReflectionError(
            engine::Format("ReflectionTool: {0}.{1} cannot be written", t->fullName, f->name));
    f->set(self, v);
}

// Values that are neither objects nor boxed, such as an Int, end here too: they have a registry
// type but SelfOf gives null for them.
void* NeedSelf(const Variant& instance) {
    void* self = ReflectionTool::SelfOf(instance);
    if (!self) throw ReflectionError("ReflectionTool: the instance is none (or destroyed)");
    return self;
}

// Called ahead of the member look-up, so a null object is reported as having no registered type
// before its self pointer is asked for.
const TypeInfo* NeedInstanceType(const Variant& instance) {
    const TypeInfo* t = ReflectionTool::TypeOfValue(instance);
    if (!t) throw ReflectionError("ReflectionTool: the instance has no registered type");
    return t;
}

}  // namespace

// The one place here where a name becomes a type, so name look-ups in this class share its search
// order.
const TypeInfo* ReflectionTool::FindType(std::string_view typeName) {
    return TypeRegistry::Instance().FindByName(typeName);
}

// A null pointer gives an empty handle, which is how the base of a root type reaches scripts.
TypeRef ReflectionTool::TypeOf(const TypeInfo* t) {
    return Alias(t);
}

// An unknown name gives an empty handle rather than an error, so scripts can test for a type. The
// empty handle makes the calls and value access below throw, while the event and method look-ups
// answer none.
TypeRef ReflectionTool::GetType(const std::string& typeName) {
    return Alias(FindType(typeName));
}

const TypeInfo* ReflectionTool::TypeOfValue(const Variant& v) {
    switch (v.Kind()) {
        case VariantKind::Object: {
            engine::Object* o = v.AsObject();
            if (!o) return nullptr;
            // The object's own registered type comes first. Failing that, the casts below settle
            // for the nearest engine class, so an object of an unregistered Component subclass is
            // still usable through Component's members. The plain Object type has to come last, as
            // it would fit every object.
            if (const TypeInfo* t = TypeRegistry::Instance().FindByObject(*o)) return t;
            if (dynamic_cast<engine::Component*>(o)) return &TypeRegistry::Get<engine::Component>();
            if (dynamic_cast<engine::Node*>(o)) return &TypeRegistry::Get<engine::Node>();
            return &TypeRegistry::Get<engine::Object>();
        }
        case VariantKind::Boxed:
            // A boxed value carries its type with it, so nothing is looked up.
            return v.AsBoxed().type;
        case VariantKind::Bool:
            return &TypeRegistry::Get<bool>();
        case VariantKind::Int:
            return &TypeRegistry::Get<int64_t>();
        case VariantKind::Float:
            return &TypeRegistry::Get<double>();
        case VariantKind::String:
            return &TypeRegistry::Get<std::string>();
        case VariantKind::Function:
            return &TypeRegistry::Get<engine::FunctionPtr>();
        case VariantKind::List:
            return &TypeRegistry::Get<VariantList>();
        // Kinds without a case have no registry type here; NeedInstanceType turns this null into
        // an error.
        default:
            return nullptr;
    }
}

// The pointer carries no ownership, so the Variant, or whatever else keeps the object alive, must
// outlast its use. For an object it is the address of the engine::Object part, untyped from here
// on, and it has to be paired with the type from TypeOfValue for the same Variant.
void* ReflectionTool::SelfOf(const Variant& v) {
    if (v.Kind() == VariantKind::Object) return v.AsObject();
    if (v.Kind() == VariantKind::Boxed) return v.AsBoxed().ptr.get();
    return nullptr;
}

Variant ReflectionTool::CreateInstance(const std::string& typeName,
                                       const VariantList& functionParam) {
    const TypeInfo* t = NeedType(typeName);
    // Arguments are refused rather than dropped, so a script that expects them to reach a
    // constructor learns of it at once.
    if (!functionParam.empty())
        throw ReflectionError(
            engine::Format("ReflectionTool.CreateInstance: {0} is made with its parameterless "
                           "constructor; {1} arguments were given",
                           t->fullName, functionParam.size()));
    // A registered constructor without parameters is preferred; makeDefault is the fallback for
    // types that list none.
    for (auto& c : t->constructors)
        if (c.params.empty()) return c.create({});
    if (t->makeDefault) return t->makeDefault();
    throw ReflectionError(engine::Format(
        "ReflectionTool.CreateInstance: {0} has no parameterless constructor", t->fullName));
}

Variant ReflectionTool::CallStaticFunction(const std::string& strType,
                                           const std::string& functionName,
                                           const VariantList& functionParam) {
    // The temporary handle owns nothing, so forwarding costs no clean-up and the two overloads
    // behave alike after this point.
    return CallStaticFunction(Alias(NeedType(strType)), functionName, functionParam);
}

Variant ReflectionTool::CallStaticFunction(const TypeRef& type, const std::string& functionName,
                                           const VariantList& functionParam) {
    // Unlike CallInstanceFunction, errors from the look-up and from the invoked method go on to
    // the caller.
    const TypeInfo* t = NeedType(type);
    const MethodInfo* m = FindMethod(t, functionName, Scope::Static, true);
    return m->invoke(nullptr, functionParam);
}

Variant ReflectionTool::CallInstanceFunction(const Variant& instance,
                                             const std::string& functionName,
                                             const VariantList& functionParam) {
    // Look-up failures and std::exceptions thrown by the method itself are both logged and
    // answered with an empty Variant. A caller cannot tell that from a method that returned
    // nothing, except by the log.
    try {
        const TypeInfo* t = NeedInstanceType(instance);
        void* self = NeedSelf(instance);
        const MethodInfo* m = FindMethod(t, functionName, Scope::Instance, true);
        return m->invoke(self, functionParam);
    } catch (const std::exception& e) {
        engine::Debug::LogException(e);
        return Variant();
    }
}

Variant ReflectionTool::GetStaticFieldValue(const std::string& typeName,
                                            const std::string& fieldName) {
    return GetStaticFieldValue(Alias(NeedType(typeName)), fieldName);
}
// The null passed as self stands for "no instance"; the Static scope guarantees that the getter
// belongs to a static member.
Variant ReflectionTool::GetStaticFieldValue(const TypeRef& type, const std::string& fieldName) {
    const TypeInfo* t = NeedType(type);
    return Read(FindMember(t, fieldName, false, Scope::Static), nullptr, t);
}
void ReflectionTool::SetStaticFieldValue(const std::string& typeName, const std::string& fieldName,
                                         const Variant& value) {
    SetStaticFieldValue(Alias(NeedType(typeName)), fieldName, value);
}
void ReflectionTool::SetStaticFieldValue(const TypeRef& type, const std::string& fieldName,
                                         const Variant& value) {
    const TypeInfo* t = NeedType(type);
    Write(FindMember(t, fieldName, false, Scope::Static), nullptr, t, value);
}
Variant ReflectionTool::GetInstanceFieldValue(const Variant& instance,
                                              const std::string& fieldName) {
    const TypeInfo* t = NeedInstanceType(instance);
    // The look-up and NeedSelf are arguments of one call, so their order is unspecified: when the
    // member is missing and the instance has no self, either error may be the one thrown.
    return Read(FindMember(t, fieldName, false, Scope::Instance), NeedSelf(instance), t);
}
void ReflectionTool::SetInstanceFieldValue(const Variant& instance, const std::string& fieldName,
                                           const Variant& value) {
    const TypeInfo* t = NeedInstanceType(instance);
    Write(FindMember(t, fieldName, false, Scope::Instance), NeedSelf(instance), t, value);
}

Variant ReflectionTool::GetStaticPropertyValue(const std::string& typeName,
                                               const std::string& propertyName) {
    return GetStaticPropertyValue(Alias(NeedType(typeName)), propertyName);
}
// Same path as the static field read, with the property flag set to true.
Variant ReflectionTool::GetStaticPropertyValue(const TypeRef& type,
                                               const std::string& propertyName) {
    const TypeInfo* t = NeedType(type);
    return Read(FindMember(t, propertyName, true, Scope::Static), nullptr, t);
}
void ReflectionTool::SetStaticPropertyValue(const std::string& typeName,
                                            const std::string& propertyName, const Variant& value) {
    SetStaticPropertyValue(Alias(NeedType(typeName)), propertyName, value);
}
void ReflectionTool::SetStaticPropertyValue(const TypeRef& type, const std::string& propertyName,
                                            const Variant& value) {
    const TypeInfo* t = NeedType(type);
    Write(FindMember(t, propertyName, true, Scope::Static), nullptr, t, value);
}
Variant ReflectionTool::GetInstancePropertyValue(const Variant& instance,
                                                 const std::string& propertyName) {
    const TypeInfo* t = NeedInstanceType(instance);
    return Read(FindMember(t, propertyName, true, Scope::Instance), NeedSelf(instance), t);
}
void ReflectionTool::SetInstancePropertyValue(const Variant& instance,
                                              const std::string& propertyName,
                                              const Variant& value) {
    const TypeInfo* t = NeedInstanceType(instance);
    Write(FindMember(t, propertyName, true, Scope::Instance), NeedSelf(instance), t, value);
}

namespace {
std::shared_ptr<engine::EventInfo> FindEventIn(const TypeRef& type, const std::string& name,
                                               Scope scope) {
    // An empty type or a missing event gives null here, where the member look-ups above throw.
    if (!type) return nullptr;
    // The first match wins and no ambiguity is checked: "onclick" finds "OnClick", and if one type
    // has two events that differ in letter case only, the earlier in its list is returned. The
    // handle points at the entry inside that list.
    for (const TypeInfo* t = type.get(); t; t = t->base)
        for (auto& e : t->events)
            if (InScope(e.isStatic, scope) && engine::EqualsIgnoreCase(e.name, name))
                return Alias(&e);
    return nullptr;
}
}  // namespace

std::shared_ptr<engine::EventInfo> ReflectionTool::GetEventInfo(const TypeRef& type,
                                                                const std::string& eventName) {
    return FindEventIn(type, eventName, Scope::Any);
}
std::shared_ptr<engine::EventInfo> ReflectionTool::GetInstanceEventInfo(
    const TypeRef& type, const std::string& eventName) {
    return FindEventIn(type, eventName, Scope::Instance);
}
std::shared_ptr<engine::EventInfo> ReflectionTool::GetStaticEventInfo(
    const TypeRef& type, const std::string& eventName) {
    return FindEventIn(type, eventName, Scope::Static);
}

std::shared_ptr<MethodInfo> ReflectionTool::GetMethodInfo(const TypeRef& type,
                                                          const std::string& methodName) {
    if (!type) return nullptr;
    // With Scope::Any a static and an instance method of one name in the same type count as two
    // matches, so this throws instead of returning none.
    return Alias(FindMethod(type.get(), methodName, Scope::Any, false));
}

Variant ReflectionTool::UtilCreateInstance(const std::string& typeName) {
    // Tested first so that an unknown name is logged and gives an empty Variant. CreateInstance
    // would throw for it, and still does when the type exists but cannot be made without
    // arguments.
    if (!FindType(typeName)) {
        engine::Debug::LogErrorFormat("LuaDynamicImportTool.CreateInstance:获取Type {0}失败",
                                      typeName);
        return Variant();
    }
    return CreateInstance(typeName, {});
}

bool ReflectionTool::UtilIsTypeAction(const TypeRef& type) {
    if (!type) return false;
    // The kind settles it for function types; the name test below is for types registered under
    // another kind.
    if (type->kind == engine::TypeKind::Function) return true;
    // A fragment counts anywhere in the full name, with exact letter case: "std::function<void()>"
    // matches through "function<".
    for (const char* family :
         {"Action", "Func", "Predicate", "Comparison", "EventCallback", "function<"})
        if (type->fullName.find(family) != std::string::npos) return true;
    return false;
}

// The short aliases spell the overload signatures in the casts below. A cast is needed wherever a
// name has two overloads, as its address alone is ambiguous, and it must match the declared
// signature exactly. Giving a second overload to a method listed without a cast stops this from
// compiling.
void ReflectionTool::Reflect(engine::TypeBuilder<ReflectionTool>& t) {
    using S = const std::string&;
    using V = const Variant&;
    using L = const VariantList&;
    using R = const TypeRef&;
    t.Name("ReflectionTool")
        .Method("CreateInstance", &ReflectionTool::CreateInstance)
        .Method("CallStaticFunction",
                static_cast<Variant (*)(S, S, L)>(&ReflectionTool::CallStaticFunction))
        .Method("CallStaticFunction",
                static_cast<Variant (*)(R, S, L)>(&ReflectionTool::CallStaticFunction))
        .Method("CallInstanceFunction", &ReflectionTool::CallInstanceFunction)
        .Method("GetStaticFieldValue",
                static_cast<Variant (*)(S, S)>(&ReflectionTool::GetStaticFieldValue))
        .Method("GetStaticFieldValue",
                static_cast<Variant (*)(R, S)>(&ReflectionTool::GetStaticFieldValue))
        .Method("SetStaticFieldValue",
                static_cast<void (*)(S, S, V)>(&ReflectionTool::SetStaticFieldValue))
        .Method("SetStaticFieldValue",
                static_cast<void (*)(R, S, V)>(&ReflectionTool::SetStaticFieldValue))
        .Method("GetInstanceFieldValue", &ReflectionTool::GetInstanceFieldValue)
        .Method("SetInstanceFieldValue", &ReflectionTool::SetInstanceFieldValue)
        .Method("GetStaticPropertyValue",
                static_cast<Variant (*)(S, S)>(&ReflectionTool::GetStaticPropertyValue))
        .Method("GetStaticPropertyValue",
                static_cast<Variant (*)(R, S)>(&ReflectionTool::GetStaticPropertyValue))
        .Method("SetStaticPropertyValue",
                static_cast<void (*)(S, S, V)>(&ReflectionTool::SetStaticPropertyValue))
        .Method("SetStaticPropertyValue",
                static_cast<void (*)(R, S, V)>(&ReflectionTool::SetStaticPropertyValue))
        .Method("GetInstancePropertyValue", &ReflectionTool::GetInstancePropertyValue)
        .Method("SetInstancePropertyValue", &ReflectionTool::SetInstancePropertyValue)
        .Method("GetEventInfo", &ReflectionTool::GetEventInfo)
        .Method("GetInstanceEventInfo", &ReflectionTool::GetInstanceEventInfo)
        .Method("GetStaticEventInfo", &ReflectionTool::GetStaticEventInfo)
        .Method("GetMethodInfo", &ReflectionTool::GetMethodInfo)
        .Method("GetType", &ReflectionTool::GetType);
}

}  // namespace Custom
