#pragma once
// Reaches members of the program's classes by name at run time, over the type
// registry: create an object of a named type, call static and instance
// methods, read and write static and instance fields and properties, and look
// up events and methods. Member look-ups start at the given type (or the
// object's own type), take public and non-public members, and go on up the
// base chain; names match exactly except in the event look-ups, which ignore
// letter case. Values cross as engine::Variant; a call's arguments come as a
// list in parameter order.
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/TypeRegistry.h"
#include "engine/Variant.h"

namespace Custom {

// A registry type as scripts hold it (the registry owns it).
using TypeRef = std::shared_ptr<engine::TypeInfo>;

class ReflectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ReflectionTool {
public:
    // By name: the program's types first, then every registered type; null when none.
    static const engine::TypeInfo* FindType(std::string_view typeName);
    static TypeRef GetType(const std::string& typeName);
    static TypeRef TypeOf(const engine::TypeInfo* t);

    static engine::Variant CreateInstance(const std::string& typeName,
                                          const engine::VariantList& functionParam);

    static engine::Variant CallStaticFunction(const std::string& strType,
                                              const std::string& functionName,
                                              const engine::VariantList& functionParam);
    static engine::Variant CallStaticFunction(const TypeRef& type, const std::string& functionName,
                                              const engine::VariantList& functionParam);
    // Errors are logged as error records and give none.
    static engine::Variant CallInstanceFunction(const engine::Variant& instance,
                                                const std::string& functionName,
                                                const engine::VariantList& functionParam);

    static engine::Variant GetStaticFieldValue(const std::string& typeName,
                                               const std::string& fieldName);
    static engine::Variant GetStaticFieldValue(const TypeRef& type, const std::string& fieldName);
    static void SetStaticFieldValue(const std::string& typeName, const std::string& fieldName,
                                    const engine::Variant& value);
    static void SetStaticFieldValue(const TypeRef& type, const std::string& fieldName,
                                    const engine::Variant& value);
    static engine::Variant GetInstanceFieldValue(const engine::Variant& instance,
                                                 const std::string& fieldName);
    static void SetInstanceFieldValue(const engine::Variant& instance, const std::string& fieldName,
                                      const engine::Variant& value);

    static engine::Variant GetStaticPropertyValue(const std::string& typeName,
                                                  const std::string& propertyName);
    static engine::Variant GetStaticPropertyValue(const TypeRef& type,
                                                  const std::string& propertyName);
    static void SetStaticPropertyValue(const std::string& typeName, const std::string& propertyName,
                                       const engine::Variant& value);
    static void SetStaticPropertyValue(const TypeRef& type, const std::string& propertyName,
                                       const engine::Variant& value);
    static engine::Variant GetInstancePropertyValue(const engine::Variant& instance,
                                                    const std::string& propertyName);
    static void SetInstancePropertyValue(const engine::Variant& instance,
                                         const std::string& propertyName,
                                         const engine::Variant& value);

    // Descriptors; none when the chain has no such member.
    static std::shared_ptr<engine::EventInfo> GetEventInfo(const TypeRef& type,
                                                           const std::string& eventName);
    static std::shared_ptr<engine::EventInfo> GetInstanceEventInfo(const TypeRef& type,
                                                                   const std::string& eventName);
    static std::shared_ptr<engine::EventInfo> GetStaticEventInfo(const TypeRef& type,
                                                                 const std::string& eventName);
    static std::shared_ptr<engine::MethodInfo> GetMethodInfo(const TypeRef& type,
                                                             const std::string& methodName);

    // The registry type of a value (its run-time type for objects).
    static const engine::TypeInfo* TypeOfValue(const engine::Variant& v);
    // The registry self pointer of an object or boxed value.
    static void* SelfOf(const engine::Variant& v);

    // Util.CreateInstance and Util.IsTypeAction.
    static engine::Variant UtilCreateInstance(const std::string& typeName);
    static bool UtilIsTypeAction(const TypeRef& type);

    static void Reflect(engine::TypeBuilder<ReflectionTool>& t);
};

}  // namespace Custom
