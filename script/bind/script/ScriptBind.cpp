// Lua exposure of the script host's own classes and of the registry's
// descriptors (Type, MethodInfo, FieldInfo, EventInfo) that reflection hands out.
#include <memory>

#include "engine/TypeRegistry.h"
#include "script/ComponentDriver.h"
#include "script/LuaBinding.h"
#include "script/LuaConst.h"
#include "script/LuaDebugTool.h"
#include "script/LuaLooper.h"
#include "script/LuaValueInfo.h"
#include "script/MyLuaResLoader.h"
#include "script/ReflectionTool.h"

namespace brio::lua {

using engine::TypeBuilder;
using engine::TypeInfo;
using engine::TypeRegistry;
using engine::Variant;

namespace {

template <typename T>
TypeBuilder<T> Extend() {
    return TypeBuilder<T>(const_cast<TypeInfo&>(TypeRegistry::Get<T>()));
}

const char* KindName(engine::TypeKind k) {
    switch (k) {
        case engine::TypeKind::Void:
            return "Void";
        case engine::TypeKind::Primitive:
            return "Primitive";
        case engine::TypeKind::Any:
            return "Any";
        case engine::TypeKind::Enum:
            return "Enum";
        case engine::TypeKind::Value:
            return "Value";
        case engine::TypeKind::Class:
            return "Class";
        case engine::TypeKind::Object:
            return "Object";
        case engine::TypeKind::List:
            return "List";
        case engine::TypeKind::Map:
            return "Map";
        case engine::TypeKind::Function:
            return "Function";
    }
    return "?";
}

// Stands in for the UI layer's Util until that class is registered.
struct UtilReflection {};

void BindDescriptors() {
    using Custom::TypeRef;
    Extend<TypeInfo>()
        .Name("Type")
        .Property("Name", [](const TypeInfo& t) { return t.name; })
        .Property("Namespace", [](const TypeInfo& t) { return t.nameSpace; })
        .Property("FullName", [](const TypeInfo& t) { return t.fullName; })
        .Property("Kind", [](const TypeInfo& t) { return std::string(KindName(t.kind)); })
        .Property("BaseType",
                  [](const TypeInfo& t) { return Custom::ReflectionTool::TypeOf(t.base); })
        .Property("ElementType",
                  [](const TypeInfo& t) { return Custom::ReflectionTool::TypeOf(t.element); })
        .Property("IsEnum", [](const TypeInfo& t) { return t.kind == engine::TypeKind::Enum; })
        .Property("IsComponent", [](const TypeInfo& t) { return t.isComponent; })
        .MethodOf("IsA",
                  [](TypeInfo& t, const TypeRef& other) { return other && t.IsA(other.get()); })
        .MethodOf("ToString", [](TypeInfo& t) { return t.fullName; });
    Extend<engine::MethodInfo>()
        .Name("MethodInfo")
        .Property("Name", [](const engine::MethodInfo& m) { return m.name; })
        .Property("IsStatic", [](const engine::MethodInfo& m) { return m.isStatic; })
        .Property("IsPublic", [](const engine::MethodInfo& m) { return m.isPublic; })
        .Property("ParameterCount",
                  [](const engine::MethodInfo& m) { return static_cast<int>(m.params.size()); })
        .MethodOf("Invoke",
                  [](engine::MethodInfo& m, const Variant& instance, engine::VariantList args) {
                      void* self = m.isStatic ? nullptr : Custom::ReflectionTool::SelfOf(instance);
                      if (!m.isStatic && !self)
                          throw Custom::ReflectionError("MethodInfo.Invoke: the instance is none");
                      return m.invoke(self, args);
                  });
    Extend<engine::EventInfo>()
        .Name("EventInfo")
        .Property("Name", [](const engine::EventInfo& e) { return e.name; })
        .Property("IsStatic", [](const engine::EventInfo& e) { return e.isStatic; })
        .Property("IsPublic", [](const engine::EventInfo& e) { return e.isPublic; })
        .MethodOf(
            "AddEventHandler",
            [](engine::EventInfo& e, const Variant& instance, const engine::FunctionPtr& handler) {
                void* self = e.isStatic ? nullptr : Custom::ReflectionTool::SelfOf(instance);
                if (!e.isStatic && !self)
                    throw Custom::ReflectionError("EventInfo: the instance is none");
                return e.add(self, handler);
            })
        .MethodOf("RemoveEventHandler", [](engine::EventInfo& e, const Variant& instance, int id) {
            void* self = e.isStatic ? nullptr : Custom::ReflectionTool::SelfOf(instance);
            if (!e.isStatic && !self)
                throw Custom::ReflectionError("EventInfo: the instance is none");
            e.remove(self, id);
        });
}

}  // namespace

void BindScriptHost() {
    BindDescriptors();
    TypeRegistry::EnsureRegistered<Custom::ComponentDriver>();
    TypeRegistry::EnsureRegistered<Custom::ReflectionTool>();
    TypeRegistry::EnsureRegistered<Custom::LuaValueInfo>();
    TypeRegistry::EnsureRegistered<Custom::LuaDebugTool>();
    TypeRegistry::EnsureRegistered<Custom::LuaConst>();
    TypeRegistry::EnsureRegistered<Custom::MyLuaResLoader>();
    TypeRegistry::EnsureRegistered<LuaLooper>();
}

// Util.CreateInstance and Util.IsTypeAction join the UI layer's Util when it
// is registered, else a stand-in class of that name.
void BindUtilReflection() {
    auto* util = const_cast<TypeInfo*>(TypeRegistry::Instance().FindByName("Custom.Util"));
    if (!util) {
        Extend<UtilReflection>().Name("Util", "Custom");
        util = const_cast<TypeInfo*>(&TypeRegistry::Get<UtilReflection>());
    }
    for (auto& m : util->methods)
        if (m.name == "CreateInstance" || m.name == "IsTypeAction") return;
    TypeBuilder<UtilReflection> b(*util);
    b.Method("CreateInstance", &Custom::ReflectionTool::UtilCreateInstance)
        .Method("IsTypeAction", &Custom::ReflectionTool::UtilIsTypeAction);
}

}  // namespace brio::lua
